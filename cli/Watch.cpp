// watch: timestamped readings of one or more stations to the terminal and to CSV, each row kept
// as soon as it is taken, through a port that drops out and comes back.

#include <algorithm>
#include <set>

#include "Command.h"
#include "EventLog.h"
#include "PublishOutput.h"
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
    // The spool is opened (and locked) before the port, so that a second run on the same
    // spool stops before it sends anything.
    EventLog events(ctx.io.err, false);
    std::unique_ptr<Publisher> publisher;
    if (!ctx.opt.publish.empty()) {
        publisher = WatchPublisher(ctx, s->Name(), events);
        outputs.push_back(std::make_unique<PublishOutput>(*publisher, rows));
    }
    // However the watch ends, what is in flight gets a moment; the rest stays in the spool.
    struct Stopper {
        Publisher* p;
        ~Stopper() {
            if (p)
                p->Stop(1000);
        }
    } stopper{publisher.get()};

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
    WatchSchedule schedule(ctx, *s, rows, StationsOf(ctx.opt), to);
    if (!publisher)
        return schedule.Run();
    if (ctx.opt.haDiscovery)
        schedule.ReadIds();
    // The broker's work goes on through the pauses.
    while (!Interrupted() && schedule.Round()) {
        if (ctx.env.sleep) {
            publisher->Poll(0);
            const std::int64_t left = schedule.DueUs() - ctx.env.clock();
            if (left > 0)
                ctx.Sleep(static_cast<int>((left + 999) / 1000));
            continue;
        }
        for (std::int64_t now = ctx.env.clock(); now < schedule.DueUs() && !Interrupted();
             now = ctx.env.clock())
            publisher->Poll(static_cast<int>(
                std::min<std::int64_t>(schedule.DueUs() - now, 100'000) / 1000 + 1));
    }
    return schedule.Code();
}

}  // namespace cli
