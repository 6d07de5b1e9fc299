/*
 * Turns a watch reading into the form the publisher takes, and sets up that publisher from the
 * command's options. WatchPublisher checks the options and opens the publisher; PublishOutput then
 * holds it by reference, so the publisher must outlive the output. Each reading passes through
 * ToPublished on its way there.
 */
#include "PublishOutput.h"

#include "BrokerUrl.h"
#include "LocalTime.h"
#include "Output.h"

namespace cli {

StationReading ToPublished(const std::vector<const Parameters::Row*>& rows, const Reading& r) {
    StationReading p;
    p.timeUtc = records::UtcTimestamp(r.timeMs);
    p.station = r.station;
    p.status = r.status;
    p.randomId = r.randomId;
    // rows and raw are matched by index, so both must keep the same order; with 5 rows and 3 raw
    // values, the last 2 rows are left out.
    for (std::size_t i = 0; i < rows.size() && i < r.raw.size(); ++i) {
        if (!r.raw[i])
            continue;
        const Json v = ValueJson(*rows[i], *r.raw[i]);
        // Points into v, so it is good only within this pass.
        const Json* value = v.Find("value");
        p.values.push_back({std::string(rows[i]->key), value ? JsonText(*value, false) : "null",
                            std::string(rows[i]->unit)});
        // A raw value read in this row replaces the id copied from the reading above.
        if (rows[i]->key == "random_id")
            p.randomId = *r.raw[i];
    }
    return p;
}

// An interrupted reading with at least one value is still published. The result is empty on both
// paths.
std::optional<int> PublishOutput::Take(const Reading& r) {
    // A stop in the middle of an exchange is no reading.
    if (Interrupted() && !r.anyValue)
        return std::nullopt;
    publisher_.Take(ToPublished(rows_, r));
    return std::nullopt;
}

std::unique_ptr<Publisher> WatchPublisher(const Context& ctx, const std::string& portName,
                                          EventLog& log) {
    PublishSettings p;
    std::string why;
    p.broker = *ParseBrokerUrl(ctx.opt.publish, &why);
    // The first non-empty name wins: lineName, then port, then portName.
    p.line = LineName(!ctx.opt.lineName.empty() ? ctx.opt.lineName
                      : !ctx.opt.port.empty()   ? ctx.opt.port
                                                : portName);
    if (!ctx.opt.passwordFile.empty() && p.broker.user.empty())
        throw UsageError{
            "--password-file: the broker's address names no user "
            "(mqtt://USER@HOST/...)"};
    if (!ctx.opt.caFile.empty() && !p.broker.tls)
        throw UsageError{"--ca-file: the broker is not mqtts://"};
    p.passwordFile = ctx.opt.passwordFile;
    p.caFile = ctx.opt.caFile;
    p.haDiscovery = ctx.opt.haDiscovery;
    p.mqttVersion = ctx.opt.mqttVersion;
    p.spoolDir = ctx.opt.spool.empty() ? DefaultSpoolDir(p.broker, p.line) : ctx.opt.spool;
    p.spoolMax = ctx.opt.spoolMax;
    mqtt::InitLibrary();
    auto link = ctx.env.mqtt ? ctx.env.mqtt() : mqtt::MakeMosquittoLink();
    auto publisher = std::make_unique<Publisher>(p, std::move(link), log.For(""), ctx.env.clock);
    // On failure the exception carries the reason from Open, and the publisher is destroyed as the
    // stack unwinds.
    if (!publisher->Open(&why))
        throw UsageError{why};
    return publisher;
}

}  // namespace cli
