#pragma once
// The trend's readings, without widgets: a read of the live temperature every interval through
// the window's own request cycle, sent only while no other request of the window waits, and
// every frame the cycle shows as the live temperature (the answers, and a module's auto-send
// frames, which need no read). Each reading, or a gap and why, comes out as a sample.

#include <QObject>
#include <cstdint>
#include <functional>

#include "Module1.h"
#include "TrendSeries.h"

class RequestCycle;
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

    // What a read attempt did: sent (Ok), or why not; station is the one asked.
    struct Attempt {
        TrendSample::Status status = TrendSample::Status::Ok;
        int station = 0;
    };
    using ReadFn = std::function<Attempt()>;

    // requestKind is the window's: only frames it shows as the live temperature are readings.
    TrendFeed(RequestCycle* cycle, const std::int32_t& requestKind, ReadFn read,
              QObject* parent = nullptr);

    // Clamped to kMinIntervalMs .. kMaxIntervalMs; a running trend starts a fresh interval.
    void SetInterval(int ms);
    int Interval() const { return intervalMs_; }
    // The first read goes at once (or as soon as the cycle is free).
    void Start();
    void Stop();
    bool Running() const { return running_; }

    // The trend's clock, ms: the tick counter, carried across its wrap.
    std::int64_t Now();

signals:
    void sample(const TrendSample& s);

private:
    void Due();
    void TrySend();
    void WaitOver();
    void OnAccepted(const ByteArray& reply);
    // The answer to the trend's read while a button has already set another kind.
    void OnReceived(const ByteArray& reply);
    void Answered(int station, std::uint16_t raw);
    void OnSent();
    void Emit(TrendSample::Status status, int station, std::uint16_t raw = 0);

    RequestCycle* cycle_;
    const std::int32_t& requestKind_;
    ReadFn read_;
    toolkit::Timer* interval_;
    toolkit::Timer* retry_;
    toolkit::Timer* wait_;
    int intervalMs_ = kDefaultIntervalMs;
    bool running_ = false;
    bool due_ = false;
    bool sending_ = false;
    // The read sent last and not answered yet.
    bool pending_ = false;
    int pendingStation_ = 0;
    int waitExtensions_ = 0;

    std::uint32_t lastTick_ = 0;
    std::int64_t elapsed_ = 0;
    bool clockStarted_ = false;
};
