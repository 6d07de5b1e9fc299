#pragma once
// The start-up window: a borderless picture with an information strip and the maker's link.
// It counts 100 ms ticks, shows the main window at the 15th and closes itself at the 20th.

#include <QGroupBox>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <memory>

#include "PComm.h"
#include "Timer.h"
#include "Widgets.h"

class frmMain;

class frmSplash : public toolkit::Form {
    Q_OBJECT
public:
    // ports: the port layer handed to the main window (nullptr: the running program's).
    explicit frmSplash(QWidget* parent = nullptr,
                       std::shared_ptr<serial::PCommApi> ports = nullptr);

    toolkit::Timer* Timer1;
    QGroupBox* Frame1;
    QLabel* Label1;
    toolkit::Label* labURL;

    // Ticks counted so far; back to 0 once the splash has closed itself.
    std::int32_t SplashTicks = 0;

    // The window this splash handed over to; null before that, or once it has closed.
    frmMain* MainWindow() const;

    void Form_Load() override;
    void Form_Activate() override;
    void Form_Click() override;
    void Form_Unload() override;
    void Timer1_Timer();
    void Frame1_MouseMove();
    void labURL_MouseMove();
    void labURL_Click();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ShowMainWindow();

    std::shared_ptr<serial::PCommApi> ports_;
    QPixmap picture_;
    QPointer<QWidget> main_;
    bool handedOver_ = false;
    bool mainHadFocus_ = false;
    // Depth of ticks in progress: the main window's load may wait inside one.
    int tickDepth_ = 0;
    bool deleteAfterTick_ = false;
};
