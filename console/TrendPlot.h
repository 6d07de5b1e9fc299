#pragma once
// The curve of the trend window, drawn with QPainter: time on the x axis ending at now,
// degrees on the y axis, a line broken wherever a reading is missing.

#include <QDateTime>
#include <QWidget>
#include <cstdint>
#include <optional>

#include "TrendSeries.h"

class TrendPlot : public QWidget {
    Q_OBJECT
public:
    explicit TrendPlot(const TrendSeries& series, QWidget* parent = nullptr);

    // The span shown, ending at nowMs on the trend's clock, whose wall time is nowWall.
    void SetWindow(std::int64_t nowMs, std::int64_t spanMs, const QDateTime& nowWall);
    std::int64_t FromMs() const { return nowMs_ - spanMs_; }
    std::int64_t ToMs() const { return nowMs_; }
    // The wall time of the right edge.
    QDateTime ToWall() const { return nowWall_; }

    // Degrees; empty for the automatic range of what is shown.
    void SetFixedRange(std::optional<std::pair<double, double>> range);
    // The y range the next picture uses, degrees.
    std::pair<double, double> YRange() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const TrendSeries& series_;
    std::int64_t nowMs_ = 0;
    std::int64_t spanMs_ = 10 * 60 * 1000;
    QDateTime nowWall_;
    std::optional<std::pair<double, double>> fixed_;
};
