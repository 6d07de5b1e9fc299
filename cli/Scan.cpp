// scan: every port and line setting, each candidate given only the time its reply takes.

#include <QJsonArray>
#include <algorithm>
#include <charconv>
#include <set>

#include "Command.h"
#include "Global.h"
#include "PortLayer.h"
#include "PortMap.h"
#include "Registers.h"

namespace cli {
namespace {

// What the module needs between the end of a request and its first reply byte, with room for
// a loaded machine; the line time of the exchange comes on top.
constexpr int kTurnaroundUs = 20000;
// The module's rates that this console opens, fast ones first: their waits are the shortest.
constexpr int kDefaultBauds[] = {115200, 57600, 38400, 19200, 9600, 4800, 2400, 1200};

std::vector<std::string> Split(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t pos = 0;
    while (true) {
        const auto comma = text.find(',', pos);
        parts.push_back(text.substr(pos, comma == std::string::npos ? comma : comma - pos));
        if (comma == std::string::npos)
            break;
        pos = comma + 1;
    }
    return parts;
}

std::optional<int> Number(const std::string& s, int lo, int hi) {
    int v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size() || v < lo || v > hi)
        return std::nullopt;
    return v;
}

std::optional<int> PortNumber(const std::string& s) {
    if (const int n = serial::PortNumberOfKey(s))
        return n;
    return Number(s, 1, serial::kMaxPort);
}

std::vector<int> PortList(const std::string& text) {
    std::vector<int> out;
    for (const std::string& part : Split(text)) {
        const auto dash = part.find('-');
        std::optional<int> lo = PortNumber(part.substr(0, dash));
        std::optional<int> hi = dash == std::string::npos ? lo : PortNumber(part.substr(dash + 1));
        if (!lo || !hi || *hi < *lo)
            throw UsageError{"--ports: '" + part +
                             "' is not a port, COM<n> or range n-m of 1..100"};
        for (int n = *lo; n <= *hi; ++n)
            if (std::find(out.begin(), out.end(), n) == out.end())
                out.push_back(n);
    }
    return out;
}

}  // namespace

int CmdScan(Context& ctx) {
    if (!ctx.args.empty())
        throw UsageError{"scan takes no arguments ('" + ctx.args[0] + "')"};
    std::vector<int> bauds(std::begin(kDefaultBauds), std::end(kDefaultBauds));
    if (!ctx.opt.bauds.empty()) {
        bauds.clear();
        for (const std::string& b : Split(ctx.opt.bauds)) {
            const auto v = Number(b, 1, 10000000);
            if (!v || Global::GetBaudCode(*v) < 0)
                throw UsageError{"--bauds: '" + b + "' is not a rate this console opens"};
            bauds.push_back(*v);
        }
    }
    std::vector<int> parities{0};
    if (!ctx.opt.parities.empty()) {
        parities.clear();
        for (const std::string& p : Split(ctx.opt.parities)) {
            int code = -1;
            for (int c = 0; c <= 4; ++c)
                if (ParityName(c) == p)
                    code = c;
            if (code < 0)
                throw UsageError{"--parity: '" + p + "': none, odd, even, mark or space"};
            parities.push_back(code);
        }
    }
    std::vector<int> stops{1};
    if (!ctx.opt.stopBits.empty()) {
        stops.clear();
        for (const std::string& s : Split(ctx.opt.stopBits)) {
            const auto v = Number(s, 1, 2);
            if (!v)
                throw UsageError{"--stop-bits: '" + s + "': 1 or 2"};
            stops.push_back(*v);
        }
    }

    std::shared_ptr<serial::PCommApi> api = ctx.env.api;
    if (!api)
        api = std::make_shared<serial::PortLayer>(serial::BuildPortMap("velta-console"));
    std::vector<int> ports;
    if (ctx.opt.ports.empty()) {
        for (int n = 1; n <= serial::kMaxPort; ++n)
            if (!api->sio_portpath(n).empty())
                ports.push_back(n);
    } else {
        ports = PortList(ctx.opt.ports);
    }

    // Station 0 reaches any module; a Modbus slave that keeps silent on 0 is asked by its own.
    const auto probeStation = static_cast<std::uint8_t>(ctx.opt.stationGiven ? ctx.opt.station : 0);
    const std::int64_t started = ctx.env.clock();
    const Parameters::Row& stationRow = *Parameters::Find("station");
    const Parameters::Row& idRow = *Parameters::Find("random_id");
    std::vector<std::vector<std::string>> table = {{"PORT", "DEVICE", "LINE", "STATION", "ID"}};
    QJsonArray found, skipped;
    int candidates = 0;
    for (int port : ports) {
        if (Interrupted())
            break;
        const std::string device = api->sio_portpath(port);
        const auto skip = [&](const std::string& why) {
            QJsonObject o;
            o["port"] = QString("COM%1").arg(port);
            o["reason"] = QString::fromStdString(why);
            skipped.append(o);
            // A port that is there but could not be tried is worth a word; absent ones are not.
            if (ctx.opt.verbose || (!device.empty() && !ctx.opt.json))
                ctx.io.err << "COM" << port << " (" << device << ") not scanned: " << why << "\n";
        };
        if (device.empty()) {
            skip("no such port");
            continue;
        }
        if (api->sio_open(port) < 0) {
            skip(FailureText(api->sio_failure(port)));
            continue;
        }
        bool done = false;
        for (int stop : stops) {
            for (int parity : parities) {
                for (int baud : bauds) {
                    if (done || Interrupted())
                        break;
                    const LineSettings line{baud, parity, stop};
                    serial::PortFailure failure;
                    ++candidates;
                    if (!SetUpLine(*api, port, line, &failure)) {
                        if (ctx.opt.verbose)
                            ctx.io.err << "COM" << port << " " << LineText(line) << ": "
                                       << FailureText(failure) << "\n";
                        continue;
                    }
                    // The request and the first reply byte on the line, and the turnaround.
                    const int turnaroundUs =
                        ctx.opt.timeoutGiven ? ctx.opt.timeoutMs * 1000 : kTurnaroundUs;
                    const int waitMs = (LineTimeUs(line, 9) + turnaroundUs + 999) / 1000;
                    Transaction probe(*api, port, line, waitMs, 0, ctx.env.clock, MakeTrace(ctx));
                    const Exchange ex =
                        probe.Run(stationRow, ReplyDecoder::ReadOf(stationRow, probeStation));
                    if (ctx.opt.verbose)
                        ctx.io.err << "COM" << port << " " << LineText(line) << ": "
                                   << (ex.outcome == Outcome::Answered ? "answered" : ex.Reason())
                                   << "\n";
                    if (ex.outcome != Outcome::Answered)
                        continue;
                    done = true;
                    const std::uint16_t station =
                        std::get<ReplyDecoder::Word>(ex.result.value).value;
                    Transaction t(*api, port, line, ctx.opt.timeoutMs, ctx.opt.retries,
                                  ctx.env.clock, MakeTrace(ctx));
                    const Exchange id = t.Run(
                        idRow, ReplyDecoder::ReadOf(idRow, static_cast<std::uint8_t>(station)));
                    QJsonObject o;
                    o["port"] = QString("COM%1").arg(port);
                    o["device"] = QString::fromStdString(device);
                    o["baud"] = baud;
                    o["parity"] = QString::fromStdString(ParityName(parity));
                    o["stop_bits"] = stop;
                    o["line"] = QString::fromStdString(LineText(line));
                    o["station"] = station;
                    std::string idText = "?";
                    if (id.outcome == Outcome::Answered) {
                        const auto v = std::get<ReplyDecoder::Word>(id.result.value).value;
                        o["id"] = v;
                        idText = std::to_string(v);
                    } else {
                        o["id"] = QJsonValue();
                    }
                    found.append(o);
                    table.push_back({"COM" + std::to_string(port), device, LineText(line),
                                     std::to_string(station), idText});
                }
            }
        }
        api->sio_close(port);
    }
    const double elapsedMs = (ctx.env.clock() - started) / 1000.0;
    if (ctx.opt.json) {
        QJsonObject doc;
        doc["command"] = "scan";
        doc["modules"] = found;
        doc["skipped"] = skipped;
        doc["candidates"] = candidates;
        doc["elapsed_ms"] = elapsedMs;
        PrintJson(ctx.io.out, doc);
    } else if (found.isEmpty()) {
        ctx.io.out << "No module answered (" << candidates << " line settings on " << ports.size()
                   << " ports).\n";
    } else {
        PrintTable(ctx.io.out, table);
    }
    return found.isEmpty() ? kNoAnswer : kDone;
}

}  // namespace cli
