#pragma once
// The readings of the trend window on its own clock: what is shown for a span of time ending
// now, with its lowest, highest and mean value. Plain C++, so it is tested without a window.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

struct TrendSample {
    // Why a sample carries no value, or Ok.
    enum class Status { Ok, SensorError, NoAnswer, NotOpen, BadStation, WriteFailed };

    std::int64_t ms = 0;    // on the trend's clock
    int station = 0;        // the module that answered; for a gap, the station asked
    std::uint16_t raw = 0;  // the register as read (Ok and SensorError)
    Status status = Status::Ok;

    bool HasValue() const { return status == Status::Ok; }
    std::int16_t Tenths() const { return static_cast<std::int16_t>(raw); }
};

class TrendSeries {
public:
    // What is kept: the longest span the window shows, and a bound on the count (a reading a
    // second for a day, with room for auto-send frames).
    static constexpr std::int64_t kKeepMs = 24LL * 60 * 60 * 1000;
    static constexpr std::size_t kMaxSamples = 200000;

    void Add(const TrendSample& sample);
    void Clear() { samples_.clear(); }
    const std::deque<TrendSample>& Samples() const { return samples_; }

    // The samples within [fromMs, toMs]: first index and count.
    struct Range {
        std::size_t first = 0;
        std::size_t count = 0;
    };
    Range Within(std::int64_t fromMs, std::int64_t toMs) const;

    struct Stats {
        std::int16_t min = 0;
        std::int16_t max = 0;
        double mean = 0;         // tenths
        std::size_t values = 0;  // 0: no value in the span, the rest is undefined
    };
    Stats StatsWithin(std::int64_t fromMs, std::int64_t toMs) const;

private:
    std::deque<TrendSample> samples_;  // in time order
};
