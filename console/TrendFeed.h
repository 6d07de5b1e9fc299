#pragma once
// The trend's readings, without widgets: a read of the live temperature every interval, asked
// of the window's request cycle with its own answer handler and sent only while nothing else of
// the window waits; and every frame the window shows as the live temperature (a panel's Read,
// a module's auto-send frames, which need no read). Each reading, or a gap and why, comes out
// as a sample.

#include <QObject>
#include <QPointer>
#include <array>
#include <cstdint>
#include <functional>

#include "Module1.h"
#include "RequestCycle.h"
#include "TrendSeries.h"

namespace toolkit {
class Timer;
}

class TrendFeed : public QObject {
    Q_OBJECT
public:
    static constexpr int kMinIntervalMs = 1000;
    static constexpr int kMaxIntervalMs = 60 * 60 * 1000;
    static constexpr int kDefaultIntervalMs = 2000;
    // How often a due read looks again whether the cycle is free.
    static constexpr int kRetryMs = 100;

    // The station to read (status Ok), or why there is none.
    struct Attempt {
        TrendSample::Status status = TrendSample::Status::Ok;
        int station = 0;
    };
    using StationFn = std::function<Attempt()>;
    // Closes the port and opens it again as the user opened it; false while that fails.
    using ReopenFn = std::function<bool()>;
    // After a port failure, the waits before each attempt to open it again, the last one
    // repeated: the back-off of velta watch.
    static constexpr std::array<int, 5> kReopenMs = {500, 1000, 2000, 4000, 5000};

    TrendFeed(RequestCycle* cycle, StationFn station, ReopenFn reopen = {},
              QObject* parent = nullptr);
    ~TrendFeed() override;

    // Clamped to kMinIntervalMs .. kMaxIntervalMs; a running trend starts a fresh interval.
    void SetInterval(int ms);
    int Interval() const { return intervalMs_; }
    // The first read goes at once (or as soon as the cycle is free).
    void Start();
    // Stops reading; a read still out is dropped: its answer goes to nobody.
    void Stop();
    bool Running() const { return running_; }

    // The trend's clock, ms: the tick counter, carried across its wrap.
    std::int64_t Now();

    // Whether the port is being opened again after a failure.
    bool Reopening() const { return reopenStep_ >= 0; }

signals:
    void sample(const TrendSample& s);
    // The port failed, or is still not back: the next attempt comes in ms.
    void reopening(int ms);
    // The port works again.
    void reopened();

private:
    void Due();
    void TrySend();
    void OnAnswer(int station, const RequestCycle::Answer& answer);
    // A frame the window shows, by the kind it shows it under.
    void OnShown(const ByteArray& reply, std::int32_t kind);
    // A reading from a frame that carries one; false when it carries none.
    bool Reading(const ByteArray& reply);
    void Emit(TrendSample::Status status, int station, std::uint16_t raw = 0);
    void PortFailed();
    void TryReopen();
    void Reopened();

    QPointer<RequestCycle> cycle_;
    StationFn station_;
    ReopenFn reopen_;
    toolkit::Timer* interval_;
    toolkit::Timer* retry_;
    toolkit::Timer* reopenTimer_;
    int reopenStep_ = -1;  // index in kReopenMs of the wait running; -1: the port works
    int intervalMs_ = kDefaultIntervalMs;
    bool running_ = false;
    bool due_ = false;

    std::uint32_t lastTick_ = 0;
    std::int64_t elapsed_ = 0;
    bool clockStarted_ = false;
};
