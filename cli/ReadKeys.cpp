/*
 * Groups a station's registers into runs, reads each run with one request and spreads the single
 * reply over the rows that asked for it. A run the module refuses is noted in the state t holds,
 * so later calls with that state go straight to single keys. Silence or a port error ends the
 * whole read.
 */
#include "ReadKeys.h"

#include <algorithm>
#include <set>

#include "ReadRuns.h"

namespace cli {

bool Silent(const Exchange& ex) {
    // A gateway that says its station did not respond tells what silence would.
    return ex.outcome == Outcome::NoAnswer && (ex.reply.empty() || ex.gatewayException != 0) &&
           !ex.interrupted;
}

std::vector<std::optional<Exchange>> ReadKeys(Transaction& t,
                                              const std::vector<const Parameters::Row*>& rows,
                                              int station) {
    const auto address = static_cast<std::uint8_t>(station);
    std::vector<std::uint16_t> registers;
    for (const Parameters::Row* row : rows) registers.push_back(row->reg);

    std::vector<std::optional<Exchange>> out(rows.size());
    const auto ended = [](const Exchange& ex) {
        return Silent(ex) || ex.outcome == Outcome::PortError;
    };
    std::set<std::pair<int, std::uint16_t>>& refused = t.State().refusedRuns;
    for (const ReadRuns::Run& run : ReadRuns::Group(registers)) {
        // Positions in rows, not registers: a key given twice has two positions here, and results
        // land in the order of the caller's rows.
        const std::vector<std::size_t>& at = run.asked;
        if (run.count > 1 && !refused.count({station, run.first})) {
            const Requests::Request request = Requests::ReadRunOf(run.first, run.count, address);
            Exchange ex = t.Run(*rows[at.front()], request);
            if (ended(ex)) {
                out[at.front()] = ex;
                return out;
            }
            if (ex.outcome != Outcome::Refused) {
                std::vector<const Parameters::Row*> runRows;
                for (std::size_t i : at) runRows.push_back(rows[i]);
                std::vector<ReplyDecoder::Result> results;
                // With any other outcome results stays empty and each row of the run gets the same
                // exchange, so the failure shows at each key.
                if (ex.outcome == Outcome::Answered)
                    results = ReplyDecoder::DecodeRun(runRows, request, ex.reply);
                for (std::size_t k = 0; k < at.size(); ++k) {
                    out[at[k]] = ex;
                    if (!results.empty())
                        out[at[k]]->result = results[k];
                }
                continue;
            }
            // This module does not take the run in one: key by key, now and from now on.
            refused.insert({station, run.first});
        }
        for (std::size_t i : at) {
            // A key given twice is asked once.
            const auto same = std::find_if(at.begin(), at.end(), [&](std::size_t j) {
                // Only earlier positions count, and out[j] makes sure that one was asked: if
                // positions 0 and 1 hold the same register, the second copies the first.
                return j < i && rows[j]->reg == rows[i]->reg && out[j];
            });
            if (same != at.end()) {
                out[i] = out[*same];
                continue;
            }
            out[i] = t.Run(*rows[i], Requests::ReadOf(*rows[i], address));
            if (ended(*out[i]))
                return out;
        }
    }
    return out;
}

}  // namespace cli
