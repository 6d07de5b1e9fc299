#pragma once
// The trend's readings, without widgets: a read of the live temperature every interval, asked
// of the window's request cycle with its own answer handler and sent only while nothing else of
// the window waits; and every frame the window shows as the live temperature (a panel's Read,
// a module's auto-send frames, which need no read). Each reading, or a gap and why, comes out
// as a sample.

#include <QObject>
#include <QPointer>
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

    TrendFeed(RequestCycle* cycle, StationFn station, QObject* parent = nullptr);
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

signals:
    void sample(const TrendSample& s);

private:
    void Due();
    void TrySend();
    void OnAnswer(int station, const RequestCycle::Answer& answer);
    // A frame the window shows, by the kind it shows it under.
    void OnShown(const ByteArray& reply, std::int32_t kind);
    // A reading from a frame that carries one; false when it carries none.
    bool Reading(const ByteArray& reply);
    void Emit(TrendSample::Status status, int station, std::uint16_t raw = 0);

    QPointer<RequestCycle> cycle_;
    StationFn station_;
    toolkit::Timer* interval_;
    toolkit::Timer* retry_;
    int intervalMs_ = kDefaultIntervalMs;
    bool running_ = false;
    bool due_ = false;

    std::uint32_t lastTick_ = 0;
    std::int64_t elapsed_ = 0;
    bool clockStarted_ = false;
};
