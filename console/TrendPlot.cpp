#include "TrendPlot.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <array>
#include <cmath>

namespace {

constexpr int kLeft = 56, kRight = 14, kTop = 12, kBottom = 30;

// A step of 1, 2 or 5 times a power of ten that cuts the range into about `parts` pieces.
double NiceStep(double range, int parts) {
    const double raw = range / parts;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0})
        if (raw <= m * power)
            return m * power;
    return 10 * power;
}

// Time steps a technician reads at a glance.
std::int64_t TimeStep(std::int64_t spanMs) {
    static constexpr std::array<std::int64_t, 13> kSteps = {
        10'000,  15'000,    30'000,    60'000,    120'000,    300'000,   600'000,
        900'000, 1'800'000, 3'600'000, 7'200'000, 10'800'000, 21'600'000};
    for (std::int64_t step : kSteps)
        if (spanMs / step <= 6)
            return step;
    return kSteps.back();
}

QString DegreesText(double v, double step) {
    return QString::number(v, 'f', step < 1 ? 1 : 0);
}

}  // namespace

TrendPlot::TrendPlot(const TrendSeries& series, QWidget* parent)
    : QWidget(parent), series_(series) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TrendPlot::SetWindow(std::int64_t nowMs, std::int64_t spanMs, const QDateTime& nowWall) {
    nowMs_ = nowMs;
    spanMs_ = std::max<std::int64_t>(spanMs, 1000);
    nowWall_ = nowWall;
    update();
}

void TrendPlot::SetFixedRange(std::optional<std::pair<double, double>> range) {
    fixed_ = range;
    update();
}

std::pair<double, double> TrendPlot::YRange() const {
    if (fixed_)
        return *fixed_;
    const TrendSeries::Stats st = series_.StatsWithin(FromMs(), ToMs());
    if (st.values == 0)
        return {0.0, 50.0};
    const double lo = st.min / 10.0, hi = st.max / 10.0;
    // A steady reading still gets a readable band around it.
    const double pad = std::max(0.5, (hi - lo) * 0.1);
    return {lo - pad, hi + pad};
}

void TrendPlot::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Window));
    const QRectF area(kLeft, kTop, std::max(10, width() - kLeft - kRight),
                      std::max(10, height() - kTop - kBottom));
    p.fillRect(area, Qt::white);

    // Named copies, not a structured binding: clang 14 cannot capture those in a lambda.
    const auto range = YRange();
    const double ylo = range.first, yhi = range.second;
    const double yspan = std::max(yhi - ylo, 1e-6);
    const auto xOf = [&](std::int64_t ms) {
        return area.left() + area.width() * static_cast<double>(ms - FromMs()) / spanMs_;
    };
    const auto yOf = [&](double deg) {
        return area.bottom() - area.height() * (deg - ylo) / yspan;
    };

    // Grid and labels.
    QFont small = font();
    small.setPointSizeF(9);
    p.setFont(small);
    const QPen grid(QColor(220, 220, 220), 1);
    const QPen text(palette().color(QPalette::WindowText));
    const double ystep = NiceStep(yspan, 5);
    for (double v = std::ceil(ylo / ystep) * ystep; v <= yhi + 1e-9; v += ystep) {
        const double y = yOf(v);
        p.setPen(grid);
        p.drawLine(QPointF(area.left(), y), QPointF(area.right(), y));
        p.setPen(text);
        p.drawText(QRectF(0, y - 8, kLeft - 6, 16), Qt::AlignRight | Qt::AlignVCenter,
                   DegreesText(std::abs(v) < 1e-9 ? 0.0 : v, ystep));
    }
    const std::int64_t tstep = TimeStep(spanMs_);
    // Labels by wall time, on whole steps of it, so they do not wander as the curve scrolls.
    const std::int64_t wallNow = nowWall_.isValid() ? nowWall_.toMSecsSinceEpoch() : nowMs_;
    const std::int64_t offset = nowWall_.isValid() ? nowWall_.offsetFromUtc() * 1000LL : 0;
    const std::int64_t wallFrom = wallNow - spanMs_;
    const QString format = tstep < 60'000 ? QStringLiteral("HH:mm:ss") : QStringLiteral("HH:mm");
    for (std::int64_t t = ((wallFrom + offset) / tstep + 1) * tstep - offset; t <= wallNow;
         t += tstep) {
        const double x = xOf(nowMs_ - (wallNow - t));
        p.setPen(grid);
        p.drawLine(QPointF(x, area.top()), QPointF(x, area.bottom()));
        // A label that would not fit beside the plot is left out; its line stays.
        if (x + 40 > width() || x - 40 < 0)
            continue;
        p.setPen(text);
        const QString label = nowWall_.isValid()
                                  ? QDateTime::fromMSecsSinceEpoch(t).toString(format)
                                  : QString::number((t - wallNow) / 1000) + QStringLiteral("s");
        p.drawText(QRectF(x - 40, area.bottom() + 4, 80, kBottom - 6),
                   Qt::AlignHCenter | Qt::AlignTop, label);
    }
    p.setPen(QPen(palette().color(QPalette::Mid), 1));
    p.drawRect(area);

    // The curve: a line through consecutive readings, broken at every gap.
    const TrendSeries::Range r = series_.Within(FromMs(), ToMs());
    const auto& samples = series_.Samples();
    p.setRenderHint(QPainter::Antialiasing);
    p.setClipRect(area);
    QPainterPath path;
    bool inLine = false;
    std::vector<QPointF> lone;
    std::vector<double> gaps;
    for (std::size_t i = r.first; i < r.first + r.count; ++i) {
        const TrendSample& s = samples[i];
        if (!s.HasValue()) {
            gaps.push_back(xOf(s.ms));
            inLine = false;
            continue;
        }
        const QPointF pt(xOf(s.ms), yOf(s.Tenths() / 10.0));
        const bool nextJoins = i + 1 < r.first + r.count && samples[i + 1].HasValue();
        if (!inLine) {
            path.moveTo(pt);
            if (!nextJoins)
                lone.push_back(pt);
        } else {
            path.lineTo(pt);
        }
        inLine = true;
    }
    p.setPen(QPen(QColor(0, 70, 170), 2));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    p.setBrush(QColor(0, 70, 170));
    for (const QPointF& pt : lone) p.drawEllipse(pt, 2.5, 2.5);
    // A missing reading is marked on the time axis, never drawn as a value.
    p.setPen(QPen(QColor(200, 30, 30), 2));
    for (double x : gaps) p.drawLine(QPointF(x, area.bottom()), QPointF(x, area.bottom() - 8));
}
