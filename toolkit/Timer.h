#pragma once
// A window timer: while enabled a Tick comes every Interval ms; disabling and enabling again
// (or changing the interval while enabled) starts a fresh full interval.
// In manual mode (tests) no real timer runs: the timer only records when its next tick is due
// on the tick counter, and a test delivers ticks with Fire() or a driver that advances time.

#include <QObject>
#include <QTimer>
#include <cstdint>
#include <vector>

namespace toolkit {

class Timer : public QObject {
    Q_OBJECT
public:
    explicit Timer(QObject* parent = nullptr);
    ~Timer() override;

    bool Enabled() const { return enabled_; }
    void setEnabled(bool on);
    int Interval() const { return interval_; }
    void setInterval(int ms);

    // Test seam. Set before creating timers; affects every timer.
    static void SetManual(bool manual);
    static bool Manual();
    // Timers alive now, in creation order.
    static const std::vector<Timer*>& All();
    // Manual mode: the tick count at which the next tick is due (valid while enabled).
    std::uint32_t DueTick() const { return due_; }
    // Delivers one tick now when enabled, as if the interval had run out; returns whether it did.
    bool Fire();

signals:
    void Tick();

private:
    void Restart();
    void OnQtTimeout();

    QTimer qtimer_;
    bool enabled_ = false;
    int interval_ = 0;
    std::uint32_t due_ = 0;
};

}  // namespace toolkit
