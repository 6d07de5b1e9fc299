/*
 * Keeps samples sorted by time, so that a span is found by binary search and handed out as an
 * index range. Add maintains the order and trims the old end; StatsWithin walks the range Within
 * returns. A range is good only until the next Add or Clear.
 */
#include "TrendSeries.h"

#include <algorithm>

void TrendSeries::Add(const TrendSample& sample) {
    // A clock never runs back; a sample out of order goes where it belongs.
    if (!samples_.empty() && sample.ms < samples_.back().ms) {
        // Equal times keep their order of arrival: the new sample goes after them.
        const auto at =
            std::upper_bound(samples_.begin(), samples_.end(), sample.ms,
                             [](std::int64_t ms, const TrendSample& s) { return ms < s.ms; });
        samples_.insert(at, sample);
    } else {
        samples_.push_back(sample);
    }
    // Counted from the newest sample, so a late one older than the limit is dropped at once.
    const std::int64_t oldest = samples_.back().ms - kKeepMs;
    while (!samples_.empty() && (samples_.front().ms < oldest || samples_.size() > kMaxSamples))
        samples_.pop_front();
}

TrendSeries::Range TrendSeries::Within(std::int64_t fromMs, std::int64_t toMs) const {
    const auto lo =
        std::lower_bound(samples_.begin(), samples_.end(), fromMs,
                         [](const TrendSample& s, std::int64_t ms) { return s.ms < ms; });
    // Searching from lo gives count 0 when toMs is before fromMs.
    const auto hi = std::upper_bound(
        lo, samples_.end(), toMs, [](std::int64_t ms, const TrendSample& s) { return ms < s.ms; });
    return {static_cast<std::size_t>(lo - samples_.begin()), static_cast<std::size_t>(hi - lo)};
}

TrendSeries::Stats TrendSeries::StatsWithin(std::int64_t fromMs, std::int64_t toMs) const {
    Stats st;
    const Range r = Within(fromMs, toMs);
    double sum = 0;
    for (std::size_t i = r.first; i < r.first + r.count; ++i) {
        const TrendSample& s = samples_[i];
        if (!s.HasValue())
            continue;
        const std::int16_t v = s.Tenths();
        // The first value replaces the initial 0; otherwise 215 and 220 would give a minimum of 0.
        if (st.values == 0 || v < st.min)
            st.min = v;
        if (st.values == 0 || v > st.max)
            st.max = v;
        sum += v;
        ++st.values;
    }
    if (st.values)
        st.mean = sum / static_cast<double>(st.values);
    return st;
}
