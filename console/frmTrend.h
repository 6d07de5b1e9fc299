#pragma once
// The trend window "温度曲线": the live temperature as a curve over time, read periodically
// through the main window's request cycle, logged to CSV and saved as a picture.

#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QWidget>
#include <functional>

#include "TrendFeed.h"
#include "TrendLog.h"
#include "TrendPlot.h"
#include "TrendSeries.h"

class RequestCycle;
namespace toolkit {
class Timer;
}

class frmTrend : public QWidget {
    Q_OBJECT
public:
    // The spans the time axis offers; the default is 10 minutes.
    static constexpr int kDefaultSpan = 2;

    // What the trend needs of the main window: the station to read, reopening the port after
    // it failed, and the port's name for the picture.
    struct Host {
        TrendFeed::StationFn station;
        TrendFeed::ReopenFn reopen;
        std::function<QString()> port;
    };

    frmTrend(RequestCycle* cycle, Host host, QWidget* parent = nullptr);
    ~frmTrend() override;

    QLabel* lblInterval;
    QSpinBox* txtInterval;  // seconds
    QPushButton* cmdStart;
    QPushButton* cmdStop;
    QLabel* lblSpan;
    QComboBox* cboSpan;
    QPushButton* cmdLog;
    QPushButton* cmdSavePicture;
    QCheckBox* chkFixed;
    QLineEdit* txtYMin;
    QLabel* lblTo;
    QLineEdit* txtYMax;
    QLabel* lblCurrent;
    QLabel* lblStats;
    QLabel* lblStatus;
    TrendPlot* picTrend;

    TrendFeed* Feed() const { return feed_; }
    const TrendSeries& Series() const { return series_; }
    const TrendLog& Log() const { return log_; }
    std::int64_t SpanMs() const;
    // Moves the curve's window to now and updates the figures beside it.
    void Refresh();

    void cmdStart_Click();
    void cmdStop_Click();
    void cmdLog_Click();
    void cmdSavePicture_Click();
    void ApplyRange();
    // The saved picture: a caption line (port, station, time span, unit) above the curve.
    QImage Picture();
    QString PictureCaption() const;

protected:
    // Closing stops the reads at once, not only when the window is freed later.
    void closeEvent(QCloseEvent* event) override;

private:
    void OnSample(const TrendSample& s);
    void SetButtons();

    Host host_;
    TrendFeed* feed_;
    TrendSeries series_;
    TrendLog log_;
    toolkit::Timer* scroll_;
    QString lastProblem_;
    QString portNote_;  // the port failed and is opened again, or was
};
