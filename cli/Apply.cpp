#include "Apply.h"

#include <algorithm>

#include "Registers.h"

namespace cli {

bool Checked::Same() const {
    return ex.outcome == Outcome::Answered && ex.result.raw == expected;
}

Target TargetOf(const LineSettings& line, int station, const std::vector<Change>& changes) {
    Target t{line, station};
    for (const Change& c : changes) {
        switch (c.row->reg) {
            case Registers::BaudCode:
                t.line.baud = Parameters::RateOfCode(c.raw);
                break;
            case Registers::ParityCode:
                t.line.parity = c.raw;
                break;
            case Registers::StopBitsCode:
                t.line.stopBits = c.raw + 1;
                break;
            case Registers::StationAddress:
                // Checked where the module now lives, also when it was reached through 0.
                t.station = c.raw;
                break;
            default:
                break;
        }
    }
    return t;
}

Applied ApplyChanges(Session& s, const Context& ctx, int station,
                     const std::vector<Change>& changes, const ApplySteps& steps) {
    Applied a;
    a.target = TargetOf(s.Line(), station, changes);
    Transaction t = s.MakeTransaction(ctx);
    const auto at = static_cast<std::uint8_t>(station);
    a.allSet = true;
    for (const Change& c : changes) {
        const Exchange ex = t.Run(*c.row, Requests::WriteOf(*c.row, at, c.raw));
        a.writes.push_back(ex);
        const bool set =
            steps.afterWrite ? steps.afterWrite(c, ex) : ex.outcome == Outcome::Answered;
        a.allSet = a.allSet && set;
        if (ex.outcome == Outcome::PortError || (!set && !steps.keepGoing))
            break;
    }
    a.allSet = a.allSet && a.writes.size() == changes.size();
    if (!steps.restart || !a.allSet || Interrupted())
        return a;

    a.restartSent = true;
    a.restart = t.Run(Parameters::Restart(), Requests::CommandOf(Parameters::Restart(), at));
    if (!a.Restarted())
        return a;
    if (!s.Reconfigure(a.target.line, &a.reconnectError))
        return a;
    // The module takes a moment to come back: a silent first attempt is no failure.
    Transaction v = s.MakeTransaction(ctx);
    v.SetRetries(std::max(ctx.opt.retries, 2));
    std::vector<Change> checks = changes;
    checks.insert(checks.end(), steps.alsoCheck.begin(), steps.alsoCheck.end());
    const auto there = static_cast<std::uint8_t>(a.target.station);
    for (const Change& c : checks) {
        Checked k{c.row, c.raw, v.Run(*c.row, Requests::ReadOf(*c.row, there))};
        a.verified.push_back(k);
        if (k.ex.outcome == Outcome::PortError || k.ex.interrupted)
            break;
    }
    return a;
}

}  // namespace cli
