// serve: every line of a config polled at once, each on its own schedule, to CSV logs and an
// MQTT broker, until the service is stopped.

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <thread>

#include "Command.h"
#include "EventLog.h"
#include "Parsing.h"
#include "Platform.h"
#include "PortLayer.h"
#include "ServeConfig.h"
#include "ServeLine.h"

namespace cli {
namespace {

// A count rather than a flag, so several threads can each compare it with the value they last saw,
// and none has to clear it for the others.
std::atomic<unsigned> gHangups{0};

// May run in signal context, so it must stay at one atomic add: no locks, allocation or output.
void OnHangup(int) {
    gHangups.fetch_add(1);
}

std::string Describe(const LineConfig& c) {
    std::string text = "line " + c.name + ": " + c.port + " at " + LineText(c.line) + ", stations";
    // The first station follows a space and later ones a comma, so 1, 2 and 3 read "stations
    // 1,2,3".
    for (std::size_t i = 0; i < c.stations.size(); ++i)
        text += (i ? "," : " ") + std::to_string(c.stations[i]);
    text += ", keys";
    for (const auto& k : c.keys) text += " " + k;
    text += ", every " + SecondsText(c.intervalS) + " s";
    if (!c.csv.empty()) {
        text += ", CSV " + c.csv;
        if (c.rotate.by == records::Rotation::By::Day)
            text += " (rotated daily)";
        else if (c.rotate.by == records::Rotation::By::Size)
            text += " (rotated at " + std::to_string(c.rotate.maxBytes) + " bytes)";
        // csvSync counts microseconds: 2500000 is shown as 2.5 s. When it is unset, the text says
        // each row is synced.
        text += c.csvSync ? ", on the disk within " +
                                SecondsText(static_cast<double>(c.csvSync->count()) / 1e6) + " s"
                          : ", each row synced";
    }
    if (!c.gateway.empty())
        text += ", Modbus TCP gateway on " + c.gateway + (c.gatewayReadOnly ? " (read-only)" : "");
    if (c.publish) {
        text += ", MQTT " + std::string(c.mqtt.broker.tls ? "mqtts://" : "mqtt://") +
                HostPort(c.mqtt.broker) + " topics " + c.mqtt.broker.prefix + "/" + c.name +
                "/..., spool " + c.mqtt.spoolDir;
        if (c.mqtt.haDiscovery)
            text += ", Home Assistant discovery";
    }
    return text;
}

}  // namespace

int CmdServe(Context& ctx) {
    if (ctx.args.size() != 1)
        throw UsageError{"give one CONFIG file: velta serve CONFIG"};
    const std::string path = ctx.args[0];
    const ServeConfig config = ReadServeConfig(path);
    // A check ends here, before the hangup handler, the MQTT library or any line is set up.
    if (ctx.opt.check) {
        ctx.io.out << path << ": " << config.lines.size()
                   << (config.lines.size() == 1 ? " line" : " lines") << "\n";
        for (const LineConfig& c : config.lines) ctx.io.out << Describe(c) << "\n";
        return kDone;
    }
    CatchHangup(OnHangup);
    mqtt::InitLibrary();
    // The backends' table is filled once, before the lines' threads read it.
    serial::HasBackend("tcp");
    EventLog log(ctx.io.err, std::getenv("JOURNAL_STREAM") != nullptr);
    // Declared after log, so on every return the lines are destroyed while the log they were given
    // still exists.
    std::vector<std::unique_ptr<ServeLine>> lines;
    for (const LineConfig& c : config.lines) {
        lines.push_back(std::make_unique<ServeLine>(c, ctx, log));
        std::string error;
        // Every line is started before the first thread exists, so a failure can simply return:
        // there is nothing to join, and the vector destroys the lines already started.
        if (!lines.back()->Start(&error)) {
            log.Say(Level::Error, c.name, error);
            return kUsage;
        }
    }
    log.Say(Level::Info, "",
            "started: " + std::to_string(lines.size()) + (lines.size() == 1 ? " line" : " lines") +
                " from " + path);
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    // Each thread borrows stop by reference and its line by raw pointer, so both must outlive the
    // joins below.
    for (auto& line : lines)
        threads.emplace_back([&stop, l = line.get()] { l->Run(stop, gHangups); });
    while (!Interrupted()) SleepSliceUs(50'000);
    // Set up to about 50 ms after the interrupt, the length of one sleep slice. The joins then
    // wait until every Run has returned.
    stop = true;
    for (auto& t : threads) t.join();
    // Safe only after the joins. Clearing here finishes the lines' destructors before "stopped" is
    // logged.
    lines.clear();
    log.Say(Level::Info, "", "stopped");
    return kDone;
}

}  // namespace cli
