#pragma once
// A bus of modules behind one fake port, on a clock of its own: each module answers the reads
// of its station after its turnaround, the reply's bytes take their line time, and the port can
// be down for spans of time (every call fails as a device that is gone, and opening it fails).

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Cli.h"
#include "Global.h"
#include "Module1.h"
#include "TimedLine.h"

class FakeBus : public TimedLine {
public:
    struct Module {
        std::map<std::uint16_t, std::uint16_t> registers;
        std::int64_t turnaroundUs = 2000;
        int baud = 9600;  // the module answers only at its own rate
        // As the module does: a read that takes in a register it does not have is refused
        // (exception 02). Otherwise such a register reads 0.
        bool strict = false;
        int deaf = 0;  // requests it misses first, as on a line that loses frames
    };
    std::map<int, Module> modules;
    // [from, until) spans in which the port is gone.
    std::vector<std::pair<std::int64_t, std::int64_t>> outages;
    std::vector<std::int64_t> openedAt;  // the time of every sio_open
    int requests = 0;                    // frames written

    std::function<std::int64_t()> Clock() {
        return [this] { return now; };
    }
    std::function<void(int)> Sleep() {
        return [this](int ms) { now += std::int64_t{ms} * 1000; };
    }

    static std::int64_t LineUs(std::size_t chars, int baud) {
        return static_cast<std::int64_t>(chars) * 10 * 1000000 / baud;
    }

    bool Down() const {
        return std::any_of(outages.begin(), outages.end(),
                           [&](const auto& o) { return o.first <= now && now < o.second; });
    }

    int sio_open(int port) override {
        openedAt.push_back(now);
        if (Fault())
            return serial::SIO_OPENFAIL;
        return FakePComm::sio_open(port);
    }
    int sio_write(int port, const std::uint8_t* buf, int len) override {
        if (const int fault = Fault())
            return fault;
        const int r = FakePComm::sio_write(port, buf, len);
        if (r == len)
            Answer(ByteArray(buf, buf + len));
        return r;
    }

protected:
    int Fault() override {
        if (!Down())
            return 0;
        failure = {serial::PortError::Gone, "No such device"};
        return serial::SIO_GONE;
    }

private:
    void Answer(const ByteArray& req) {
        ++requests;
        if (req.size() != 8 || !Module1::CheckCRC(req, 8) || req[1] != 0x03)
            return;
        const int baud = static_cast<int>(FakePComm::sio_getbaud(1));
        // Station 0 reaches a module alone on the line, which answers under 0.
        const auto it = req[0] == 0 && modules.size() == 1 ? modules.begin() : modules.find(req[0]);
        if (it == modules.end() || it->second.baud != baud)
            return;
        if (it->second.deaf > 0) {
            --it->second.deaf;
            return;
        }
        const std::uint16_t reg = static_cast<std::uint16_t>(req[2] << 8 | req[3]);
        const int count = req[4] << 8 | req[5];
        ByteArray reply = {req[0], 0x03, static_cast<std::uint8_t>(2 * count)};
        for (int i = 0; i < count; ++i) {
            const auto r = it->second.registers.find(static_cast<std::uint16_t>(reg + i));
            if (r == it->second.registers.end() && it->second.strict) {
                reply = {req[0], 0x83, 0x02};
                break;
            }
            const std::uint16_t v = r == it->second.registers.end() ? 0 : r->second;
            reply.push_back(static_cast<std::uint8_t>(v >> 8));
            reply.push_back(static_cast<std::uint8_t>(v & 0xFF));
        }
        reply = Module1::WithCRC(std::move(reply));
        // After the request's own line time and the module's turnaround, a byte per
        // character time.
        const std::int64_t start = now + LineUs(req.size(), baud) + it->second.turnaroundUs;
        for (std::size_t i = 0; i < reply.size(); ++i)
            Arrive(start + LineUs(i + 1, baud), ByteArray{reply[i]});
    }
};

// velta run on the bus, on the bus's clock: pauses pass at once. extra gives the run what it
// has besides the bus (a broker, say).
struct BusRun {
    int code;
    std::string out, err;
};

inline BusRun RunOnBus(const std::shared_ptr<FakeBus>& bus, const std::vector<std::string>& args,
                       const std::function<void(cli::Environment&)>& extra = {}) {
    std::ostringstream out, err;
    std::istringstream in;
    cli::Environment env;
    env.api = bus;
    env.clock = bus->Clock();
    env.sleep = bus->Sleep();
    if (extra)
        extra(env);
    const int code = cli::Run(args, cli::Io{out, err, in}, env);
    return {code, out.str(), err.str()};
}
