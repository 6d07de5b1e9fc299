#pragma once
// The rounds of a watch: every station once a round, at the interval, through a port that
// drops out and comes back; each reading to every output.

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "Context.h"
#include "Parameters.h"
#include "Session.h"
#include "WatchOutput.h"

namespace cli {

class WatchSchedule {
public:
    // session at its line, open or not yet (then the first round opens it); the options give
    // the interval, the count and --give-up.
    WatchSchedule(const Context& ctx, Session& session, std::vector<const Parameters::Row*> rows,
                  std::vector<int> stations, std::vector<WatchOutput*> outputs);

    // Every round until the count, Ctrl-C, --give-up or an output ends it, pausing between;
    // the exit code.
    int Run();

    // The parts of Run, for a caller that keeps several schedules: one round (false when it
    // ended the watch, then Code says how), and when the next one is due (ctx's clock, us).
    bool Round();
    std::int64_t DueUs() const { return dueUs_; }
    int Code() const { return code_; }
    bool Done() const;
    // Each station's random ID is read once, when it first answers and again after it was
    // silent (a module may have been swapped), and given with its readings.
    void ReadIds() { readIds_ = true; }

private:
    Reading Read(int station, bool* portFailed);
    // A station that stayed silent is asked again every kAskSilentEvery rounds, and then only
    // for as long as the answering ones need (their slowest turnaround, half again and 2 ms),
    // so it costs the others at most one short wait a round; one whose late reply came is
    // given the whole time-out.
    static constexpr long kAskSilentEvery = 5;
    int ShortWaitMs() const;
    Reading Gap(int station, const std::string& reason) const;
    std::optional<std::uint16_t> IdOf(const Reading& r);

    const Context& ctx_;
    Session& session_;
    std::vector<const Parameters::Row*> rows_;
    std::vector<int> stations_;
    std::vector<WatchOutput*> outputs_;
    Transaction t_;
    bool open_ = true;
    std::string reason_;  // why the port is closed
    long rounds_ = 0;
    int code_ = 0;
    bool ended_ = false;
    std::int64_t lastReadingUs_ = 0;
    std::int64_t dueUs_ = 0;
    int retryMs_;
    bool downSaid_ = false;
    bool readIds_ = false;
    std::map<int, std::uint16_t> ids_;
    std::map<int, long> silentSince_;  // station -> the round it fell silent
    bool lastSilent_ = false;          // the last station read kept silent
};

}  // namespace cli
