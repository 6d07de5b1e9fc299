// watch: timestamped readings of one or more stations to the terminal and to CSV, each row kept
// as soon as it is taken, through a port that drops out and comes back.

#include <set>

#include "Command.h"
#include "WatchOutputs.h"
#include "WatchSchedule.h"

namespace cli {

int CmdWatch(Context& ctx) {
    std::vector<const Parameters::Row*> rows;
    std::set<std::string> seen;
    for (const auto& key : ctx.args) {
        const Parameters::Row* row = &KeyRow(key);
        if (seen.insert(key).second)
            rows.push_back(row);
    }
    if (rows.empty())
        rows.push_back(Parameters::Find("temperature"));
    std::vector<std::string> keys;
    for (const auto* row : rows) keys.emplace_back(row->key);

    std::string error;
    auto s = Session::Resolve(ctx, &error);
    if (!s)
        throw UsageError{error};

    std::vector<std::unique_ptr<WatchOutput>> outputs;
    outputs.push_back(ctx.opt.json ? JsonOutput(ctx) : TerminalOutput(ctx, keys));
    if (!ctx.opt.csv.empty())
        outputs.push_back(CsvOutput(ctx, ctx.opt.csv, keys));

    // A port that never opened is most likely the wrong one: say so at once.
    if (!s->Open(ctx.opt.line, &error)) {
        ctx.io.err << "velta: " << error << "\n";
        return kPortError;
    }
    std::vector<WatchOutput*> to;
    for (const auto& o : outputs) {
        o->Begin();
        to.push_back(o.get());
    }
    return WatchSchedule(ctx, *s, rows, StationsOf(ctx.opt), to).Run();
}

}  // namespace cli
