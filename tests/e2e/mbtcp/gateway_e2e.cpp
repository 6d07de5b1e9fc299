// velta gateway against someone else's Modbus TCP clients: pymodbus and mbpoll at once on a
// bus of ten simulated modules at line time, while other clients misbehave; libmodbus for
// writes, broadcasts and the read-only mode. Every answer is checked by the value that only
// its own station reads.
#include <modbus.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <atomic>
#include <cstdio>
#include <sstream>
#include <thread>

#include "GatewayBus.h"
#include "PyPeer.h"
#include "SimModule.h"
#include "VeltaProcess.h"

namespace {

using gateway_bus::Bus;
using gateway_bus::Connect;
using gateway_bus::TemperatureOf;
using velta_test::Ran;
using velta_test::Velta;

class Served {
public:
    Served(const sim::SimConfig& bus, std::vector<std::string> extra) : module_(bus) {
        std::string error;
        ok_ = module_.Start(&error);
        EXPECT_TRUE(ok_) << error;
        std::vector<std::string> args = {
            "gateway",  "--port",     module_.SlavePath(), "--baud", std::to_string(bus.baudRate),
            "--listen", "127.0.0.1:0"};
        args.insert(args.end(), extra.begin(), extra.end());
        gateway_ = std::make_unique<Velta>(args);
        const std::string line = gateway_->ErrLineWith("served on ");
        const auto at = line.rfind(':');
        port_ = at == std::string::npos ? 0 : std::atoi(line.c_str() + at + 1);
        EXPECT_GT(port_, 0) << line;
    }
    // Stopped as Ctrl-C stops it: a clean end.
    Ran Stop() {
        gateway_->Signal(SIGTERM);
        return gateway_->Wait();
    }
    int Port() const { return port_; }
    sim::SimModule& Module() { return module_; }

private:
    sim::SimModule module_;
    bool ok_ = false;
    std::unique_ptr<Velta> gateway_;
    int port_ = 0;
};

// mbpoll's polls of each station and the values it printed, from its output.
struct Polled {
    int polls = 0, right = 0, wrong = 0;
};
Polled ReadMbpoll(const std::string& out) {
    Polled p;
    std::istringstream in(out);
    std::string line;
    int station = 0;
    // QRegularExpression, not std::regex: GCC 12's <regex> does not build warning-free under
    // the sanitizers.
    static const QRegularExpression slave(R"(-- Polling slave (\d+))"),
        value(R"(\[0\]:\s+(-?\d+))");
    while (std::getline(in, line)) {
        const QString text = QString::fromStdString(line);
        if (const auto m = slave.match(text); m.hasMatch()) {
            station = m.captured(1).toInt();
        } else if (const auto v = value.match(text); v.hasMatch() && station > 0) {
            ++p.polls;
            (v.captured(1).toInt() == TemperatureOf(station) ? p.right : p.wrong)++;
            station = 0;
        }
    }
    return p;
}

TEST(Gateway, FourClientsAThousandRequestsEachWhileOthersMisbehave) {
    // At line time, 115200 baud: the line is the bottleneck, as in the plant.
    // A generous wait for the line: a loaded machine must not turn a late module into 0B.
    Served g(Bus(115200, false), {"--timeout", "3000"});
    ASSERT_GT(g.Port(), 0);

    // The misbehaving ones, beside the real clients.
    std::atomic<bool> stop{false};
    std::atomic<int> churned{0};
    std::atomic<bool> churnEnded{false};
    std::thread pests([&] {
        // Garbage, then a client that asks and never reads.
        const int junk = Connect(g.Port());
        const char text[] = "\x16\x03\x01 not Modbus at all";
        (void)send(junk, text, sizeof text, MSG_NOSIGNAL);
        const int deaf = Connect(g.Port());
        std::uint8_t ask[] = {0, 1, 0, 0, 0, 6, 1, 3, 0, 0, 0, 1};
        for (int i = 0; i < 8; ++i) (void)send(deaf, ask, sizeof ask, MSG_NOSIGNAL);
        // A thousand connections opened and closed, some with a request left behind. All of
        // them, however long: while the gateway is on the line its backlog fills, and a
        // connection then waits for the system's SYN retries.
        for (int i = 0; i < 1000; ++i) {
            const int fd = Connect(g.Port());
            if (fd < 0)
                continue;
            if (i % 3 == 0)
                (void)send(fd, ask, sizeof ask, MSG_NOSIGNAL);
            close(fd);
            ++churned;
        }
        churnEnded = true;
        while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        close(junk);
        close(deaf);
    });
    // mbpoll meanwhile, round the ten stations again and again.
    Polled p;
    std::string firstPoll;
    std::thread poller([&] {
        while (!stop) {
            const Ran r = Velta({"-m", "tcp", "-p", std::to_string(g.Port()), "-a", "1:10", "-0",
                                 "-r", "0", "-c", "1", "-1", "-o", "5", "127.0.0.1"},
                                "", false, "/usr/bin/mbpoll")
                              .Wait();
            const Polled once = ReadMbpoll(r.out);
            if (firstPoll.empty())
                firstPoll = r.out + r.err;
            p.polls += once.polls;
            p.right += once.right;
            p.wrong += once.wrong;
        }
    });
    PyPeer clients({"clients", "--port", std::to_string(g.Port()), "--clients", "4", "--requests",
                    "1000", "--stations", "1,2,3,4,5,6,7,8,9,10"},
                   false);
    const std::string tallies = clients.Output(240000);
    // Bounded by the system's connect time-out.
    while (!churnEnded) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    stop = true;
    poller.join();
    pests.join();

    std::istringstream lines(tallies);
    std::string line;
    int n = 0;
    while (std::getline(lines, line)) {
        const QJsonObject t = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
        EXPECT_EQ(t["ok"].toInt(), 1000) << line;
        ++n;
    }
    EXPECT_EQ(n, 4) << tallies;
    EXPECT_GE(p.polls, 10) << firstPoll;
    EXPECT_EQ(p.wrong, 0) << firstPoll;
    EXPECT_EQ(churned, 1000);

    // A station nobody answers for: the gateway's 0B, and the gateway still serves.
    const Ran silent = Velta({"-m", "tcp", "-p", std::to_string(g.Port()), "-a", "11", "-0", "-r",
                              "0", "-1", "-o", "6", "127.0.0.1"},
                             "", false, "/usr/bin/mbpoll")
                           .Wait();
    EXPECT_NE((silent.out + silent.err).find("Target device failed to respond"), std::string::npos)
        << silent.out << silent.err;
    const Ran stopped = g.Stop();
    EXPECT_EQ(stopped.code, 0) << stopped.err;
}

class LibmodbusClient {
public:
    explicit LibmodbusClient(int port) : ctx_(modbus_new_tcp("127.0.0.1", port)) {
        ok_ = ctx_ && modbus_connect(ctx_) == 0;
        if (ctx_)
            modbus_set_response_timeout(ctx_, 3, 0);
    }
    ~LibmodbusClient() {
        if (ctx_) {
            modbus_close(ctx_);
            modbus_free(ctx_);
        }
    }
    bool Ok() const { return ok_; }
    modbus_t* operator*() { return ctx_; }

private:
    modbus_t* ctx_;
    bool ok_ = false;
};

TEST(Gateway, LibmodbusReadsWritesAndBroadcasts) {
    Served g(Bus(9600, true), {});
    LibmodbusClient c(g.Port());
    ASSERT_TRUE(c.Ok()) << modbus_strerror(errno);
    std::uint16_t v[2] = {};
    modbus_set_slave(*c, 4);
    ASSERT_EQ(modbus_read_registers(*c, 0, 1, v), 1) << modbus_strerror(errno);
    EXPECT_EQ(v[0], TemperatureOf(4));
    ASSERT_EQ(modbus_write_register(*c, 0x0002, 7), 1) << modbus_strerror(errno);
    EXPECT_EQ(g.Module().Register(0x0002, 4), 7);
    // The module's own refusal comes through as the module's.
    EXPECT_EQ(modbus_read_registers(*c, 0x0200, 1, v), -1);
    EXPECT_EQ(errno, EMBXILADD);

    // A broadcast: every module takes it and nobody is answered (libmodbus would wait for an
    // answer, so raw ADUs). The read after it on the same connection is answered, and first.
    const int fd = Connect(g.Port());
    const std::uint8_t asked[] = {0, 9,  0, 0, 0, 6, 0, 6, 0, 2, 0, 5,   // broadcast
                                  0, 10, 0, 0, 0, 6, 3, 3, 0, 2, 0, 1};  // station 3 reads it
    ASSERT_EQ(send(fd, asked, sizeof asked, MSG_NOSIGNAL), ssize_t(sizeof asked));
    timeval tv{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::uint8_t got[64];
    const ssize_t n = recv(fd, got, sizeof got, 0);
    const std::vector<std::uint8_t> want = {0, 10, 0, 0, 0, 5, 3, 3, 2, 0, 5};
    EXPECT_EQ(std::vector<std::uint8_t>(got, got + std::max<ssize_t>(n, 0)), want);
    for (int s = 1; s <= 10; ++s) EXPECT_EQ(g.Module().Register(0x0002, s), 5) << s;
    close(fd);
    EXPECT_EQ(g.Stop().code, 0);
}

TEST(Gateway, ReadOnlyRefusesWritesToLibmodbus) {
    Served g(Bus(9600, true), {"--read-only"});
    LibmodbusClient c(g.Port());
    ASSERT_TRUE(c.Ok()) << modbus_strerror(errno);
    modbus_set_slave(*c, 2);
    std::uint16_t v = 0;
    ASSERT_EQ(modbus_read_registers(*c, 0, 1, &v), 1) << modbus_strerror(errno);
    EXPECT_EQ(v, TemperatureOf(2));
    EXPECT_EQ(modbus_write_register(*c, 0x0002, 9), -1);
    EXPECT_EQ(errno, EMBXILFUN);
    EXPECT_NE(g.Module().Register(0x0002, 2), 9);
    EXPECT_EQ(g.Stop().code, 0);
}

}  // namespace
