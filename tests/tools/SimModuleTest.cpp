// The simulated module on its pseudo-terminal, judged by libmodbus as the master.
#include "SimModule.h"

#include <fcntl.h>
#include <modbus.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <thread>

#include "ModbusMaster.h"
#include "Module1.h"
#include "Pty.h"
#include "Registers.h"

namespace {

using peers::ModbusMaster;

// A terminal opened the way the console opens it, for traffic libmodbus cannot show us.
class RawLine {
public:
    RawLine(const std::string& path, speed_t speed) {
        fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        termios t{};
        tcgetattr(fd_, &t);
        cfmakeraw(&t);
        cfsetspeed(&t, speed);
        tcsetattr(fd_, TCSANOW, &t);
    }
    ~RawLine() {
        if (fd_ >= 0)
            close(fd_);
    }
    bool ok() const { return fd_ >= 0; }
    void Send(std::string_view command) { SendBytes(*Module1::BuildFrame(command)); }
    void SendBytes(const ByteArray& bytes) {
        ASSERT_EQ(write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // Writes all of bytes, waiting while the terminal is full.
    bool SendAll(const ByteArray& bytes) {
        std::size_t at = 0;
        while (at < bytes.size()) {
            const ssize_t n = write(fd_, bytes.data() + at, bytes.size() - at);
            if (n > 0) {
                at += static_cast<std::size_t>(n);
            } else if (n < 0 && errno == EAGAIN) {
                pollfd p{fd_, POLLOUT, 0};
                if (poll(&p, 1, 2000) <= 0)
                    return false;
            } else if (n < 0 && errno != EINTR) {
                return false;
            }
        }
        return true;
    }
    // Bytes until a silence of quietMs after the first, or nothing within waitMs.
    ByteArray Receive(int waitMs, int quietMs = 60) {
        ByteArray got;
        int timeout = waitMs;
        for (;;) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, timeout) <= 0)
                return got;
            std::uint8_t buf[256];
            const ssize_t n = read(fd_, buf, sizeof buf);
            if (n > 0)
                got.insert(got.end(), buf, buf + n);
            timeout = quietMs;
        }
    }

private:
    int fd_ = -1;
};

class SimModuleTest : public testing::Test {
protected:
    void SetUp() override { Restart(false); }
    void Restart(bool instant) {
        module.reset();
        sim::SimConfig c;
        c.randomId = 4321;
        c.clock = [this] { return now.load(); };
        c.instant = instant;
        module = std::make_unique<sim::SimModule>(c);
        std::string error;
        ASSERT_TRUE(module->Start(&error)) << error;
    }
    std::unique_ptr<ModbusMaster> Master(int baud = 9600, int stopBits = 1, int station = 1) {
        auto m = std::make_unique<ModbusMaster>(module->SlavePath(), baud, 'N', stopBits, station);
        EXPECT_TRUE(m->Connected()) << m->LastErrorText();
        m->SetTimeoutMs(300);
        return m;
    }
    std::atomic<std::uint64_t> now{1000};
    std::unique_ptr<sim::SimModule> module;
};

// A client killed while it held the terminal exclusive leaves the flag behind, the module's
// own descriptor keeping the terminal open; the module clears it once nobody holds the lock,
// never while a client does.
TEST_F(SimModuleTest, AnExclusiveFlagLeftByAClientThatWentIsCleared) {
    const auto exclusive = [&] {
        const int fd = open(module->SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        int e = -1;
        if (fd >= 0) {
            ioctl(fd, TIOCGEXCL, &e);
            close(fd);
        }
        return e;
    };
    const int held = open(module->SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    ASSERT_EQ(ioctl(held, TIOCEXCL), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    int e = -1;
    ASSERT_EQ(ioctl(held, TIOCGEXCL, &e), 0);
    EXPECT_EQ(e, 1) << "cleared under a client that holds the lock";
    close(held);  // as a kill closes it, the flag left on the terminal
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (exclusive() != 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(exclusive(), 0);
}

TEST_F(SimModuleTest, LibmodbusReadsEveryRegister) {
    auto m = Master();
    struct Row {
        std::uint16_t reg, value;
    };
    const Row rows[] = {{0x0000, 250}, {0x0001, 1}, {0x0002, 1}, {0x0003, 5}, {0x0004, 0},
                        {0x0005, 0},   {0x0006, 1}, {0x0007, 1}, {0x0008, 0}, {0x0009, 0},
                        {0x000B, 500}, {0x000E, 0}, {0x000F, 0}, {0x0010, 0}, {0x0021, 4321}};
    for (const auto& r : rows) {
        std::uint16_t v = 0xEEEE;
        ASSERT_TRUE(m->Read(r.reg, v)) << r.reg << ": " << m->LastErrorText();
        EXPECT_EQ(v, r.value) << r.reg;
    }
    std::vector<std::uint16_t> probe;
    ASSERT_TRUE(m->ReadMany(0, 5, probe)) << m->LastErrorText();
    EXPECT_EQ(probe, (std::vector<std::uint16_t>{250, 1, 1, 5, 0}));
    module->SetTemperature(-123);
    std::uint16_t t = 0;
    ASSERT_TRUE(m->Read(0, t));
    EXPECT_EQ(static_cast<std::int16_t>(t), -123);
}

TEST_F(SimModuleTest, ExceptionsAsLibmodbusDecodesThem) {
    auto m = Master();
    std::uint16_t v = 0;
    EXPECT_FALSE(m->Read(0x000A, v));
    EXPECT_EQ(m->LastError(), EMBXILADD);
    EXPECT_FALSE(m->Write(Registers::TemperatureOffset, 128));
    EXPECT_EQ(m->LastError(), EMBXILVAL);
    EXPECT_FALSE(m->ReadInput(0, v));
    EXPECT_EQ(m->LastError(), EMBXILFUN);
    // Nothing was lost to the exceptions: the next request is answered as usual.
    EXPECT_TRUE(m->Write(Registers::TemperatureOffset, 0xFFF6));
    EXPECT_TRUE(m->Read(Registers::TemperatureOffset, v));
    EXPECT_EQ(v, 0xFFF6);
}

TEST_F(SimModuleTest, SettingsApplyAtRestartAndResetOnlyInItsWindow) {
    {
        auto m = Master();
        EXPECT_TRUE(m->Write(Registers::StationAddress, 9)) << m->LastErrorText();
        EXPECT_TRUE(m->Write(Registers::BaudCode, 6)) << m->LastErrorText();
        EXPECT_TRUE(m->Write(Registers::StopBitsCode, 1)) << m->LastErrorText();
        std::uint16_t v = 0;
        EXPECT_TRUE(m->Read(Registers::BaudCode, v));  // still on the old settings
        EXPECT_EQ(v, 6);
        EXPECT_TRUE(m->Write(Registers::Restart, Registers::RestartCode)) << m->LastErrorText();
        EXPECT_FALSE(m->Read(Registers::BaudCode, v));
        EXPECT_EQ(m->LastError(), ETIMEDOUT);
    }
    {
        auto m = Master(19200, 2, 9);
        std::uint16_t v = 0;
        ASSERT_TRUE(m->Read(Registers::StationAddress, v)) << m->LastErrorText();
        EXPECT_EQ(v, 9);
        now += Registers::ResetWindowMs + 1;
        EXPECT_FALSE(m->Write(Registers::ResetComm, Registers::ResetCode));
        EXPECT_EQ(m->LastError(), EMBXILVAL);
        module->PowerCycle();
        now += Registers::ResetWindowMs - 1;
        EXPECT_TRUE(m->Write(Registers::ResetComm, Registers::ResetCode)) << m->LastErrorText();
    }
    auto m = Master();
    std::uint16_t v = 0;
    ASSERT_TRUE(m->Read(Registers::StationAddress, v)) << m->LastErrorText();
    EXPECT_EQ(v, 1);
    ASSERT_TRUE(m->Read(Registers::StopBitsCode, v));
    EXPECT_EQ(v, 0);
}

TEST_F(SimModuleTest, SilentOnAMismatchedLine) {
    struct Row {
        int baud, stopBits;
    };
    for (Row r : {Row{19200, 1}, Row{4800, 1}, Row{9600, 2}}) {
        auto m = Master(r.baud, r.stopBits);
        std::uint16_t v = 0;
        EXPECT_FALSE(m->Read(0, v)) << r.baud << '/' << r.stopBits;
        EXPECT_EQ(m->LastError(), ETIMEDOUT) << m->LastErrorText();
    }
    // It heard every one of them and said nothing.
    EXPECT_EQ(module->FramesReceived(), 3);
}

TEST_F(SimModuleTest, NoiseOnAMismatchedLineWhenAskedFor) {
    module->SetNoiseOnMismatch(true);
    RawLine line(module->SlavePath(), B19200);
    ASSERT_TRUE(line.ok());
    line.Send("01 03 00 00 00 01");
    const ByteArray got = line.Receive(500);
    ASSERT_FALSE(got.empty());
    EXPECT_FALSE(Module1::CheckCRC(got, static_cast<int>(got.size())) && got.size() == 7);
}

TEST_F(SimModuleTest, RepliesAddressZeroAndIgnoresOtherStationsAndBadCrc) {
    RawLine line(module->SlavePath(), B9600);
    line.Send("00 03 00 00 00 01");
    EXPECT_EQ(line.Receive(500), Module1::BuildFrame("00 03 02 00 FA"));
    line.Send("02 03 00 00 00 01");
    EXPECT_TRUE(line.Receive(150).empty());
    line.SendBytes(Module1::GetByteArrForHexString("01 03 00 00 00 01 84 0B", " ").value());
    EXPECT_TRUE(line.Receive(150).empty());
    // A frame of another length ends at the silence and still gets its answer.
    line.Send("01 11");
    EXPECT_EQ(line.Receive(500), Module1::BuildFrame("01 91 01"));
    // Garbage then silence does not poison the next request.
    line.Send("01 03 00 00 00 01");
    EXPECT_EQ(Module1::GetHEXString(line.Receive(500)), "01 03 02 00 FA 38 07");
}

TEST_F(SimModuleTest, FaultsOnRequest) {
    auto m = Master();
    std::uint16_t v = 0;
    sim::FaultPlan plan;

    plan.kind = sim::Fault::BadCrc;
    plan.times = 1;
    module->SetFault(plan);
    EXPECT_FALSE(m->Read(0, v));
    EXPECT_EQ(m->LastError(), EMBBADCRC);
    EXPECT_TRUE(m->Read(0, v)) << "the plan ends after one reply";

    plan.kind = sim::Fault::Exception;
    plan.exceptionCode = MODBUS_EXCEPTION_SLAVE_OR_SERVER_BUSY;
    module->SetFault(plan);
    EXPECT_FALSE(m->Read(0, v));
    EXPECT_EQ(m->LastError(), EMBXSBUSY);

    plan.kind = sim::Fault::NoAnswer;
    plan.times = 2;
    module->SetFault(plan);
    EXPECT_FALSE(m->Read(0, v));
    EXPECT_FALSE(m->Read(0, v));
    EXPECT_EQ(m->LastError(), ETIMEDOUT);
    EXPECT_TRUE(m->Read(0, v));

    // libmodbus waits between bytes, so a split reply under its byte time-out still arrives.
    plan = {};
    plan.kind = sim::Fault::Split;
    plan.pieces = 3;
    plan.gapMs = 80;
    plan.times = 1;
    module->SetFault(plan);
    EXPECT_TRUE(m->Read(0, v)) << m->LastErrorText();
    EXPECT_EQ(v, 250);

    plan = {};
    plan.delayMs = 200;
    module->SetFault(plan);
    m->SetTimeoutMs(100);
    EXPECT_FALSE(m->Read(0, v));
    EXPECT_EQ(m->LastError(), ETIMEDOUT);
    module->SetFault({});
}

// The modules of a bus answer on their own: one module's delayed reply takes the line only
// when it comes, and a request to another is answered meanwhile; the delayed module itself
// stays deaf until its reply is out.
TEST(SimBus, ADelayedModuleLetsTheOthersAnswerMeanwhile) {
    sim::SimConfig c;
    c.stations = {1, 2};
    c.instant = true;
    sim::SimModule bus(c);
    std::string error;
    ASSERT_TRUE(bus.Start(&error)) << error;
    sim::FaultPlan slow;
    slow.delayMs = 1000;
    bus.SetFault(slow, 1);
    RawLine line(bus.SlavePath(), B9600);
    ASSERT_TRUE(line.ok());
    const auto start = std::chrono::steady_clock::now();
    line.Send("01 03 00 00 00 01");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    line.Send("02 03 00 00 00 01");
    const ByteArray second = line.Receive(300, 30);
    ASSERT_GE(second.size(), 7u);
    EXPECT_EQ(second[0], 2) << "the other module answers while the first waits";
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(800));
    line.Send("01 03 00 21 00 01");  // the delayed module has not sent yet: unheard
    const ByteArray first = line.Receive(2000, 30);
    ASSERT_EQ(first.size(), 7u);
    EXPECT_EQ(first[0], 1);
    EXPECT_EQ(first[4], *bus.Register(Registers::Temperature, 1) & 0xFF);
    EXPECT_TRUE(line.Receive(500).empty());
    EXPECT_EQ(bus.RequestsDropped(), 1);
}

TEST_F(SimModuleTest, SplitReplyComesInPiecesWithGaps) {
    RawLine line(module->SlavePath(), B9600);
    // From one piece's start to the next, or as silence after a piece's last byte.
    for (const auto& [gapMs, silenceUs] : {std::pair{150, -1}, {0, 150000}}) {
        sim::FaultPlan plan;
        plan.kind = sim::Fault::Split;
        plan.pieces = 2;
        plan.gapMs = gapMs;
        plan.silenceUs = silenceUs;
        module->SetFault(plan);
        line.Send("01 03 00 00 00 01");
        // A reader whose frame ends at a 60 ms silence sees the two halves as two frames.
        EXPECT_EQ(Module1::GetHEXString(line.Receive(500)), "01 03 02 00");
        EXPECT_EQ(Module1::GetHEXString(line.Receive(500)), "FA 38 07");
    }
}

TEST_F(SimModuleTest, AutoSendAndBurstsComeUnasked) {
    RawLine line(module->SlavePath(), B9600);
    {
        auto m = Master();
        ASSERT_TRUE(m->Write(Registers::AutoSendInterval, 1));
        ASSERT_TRUE(m->Write(Registers::AutoSendSwitch, 1));
    }
    line.Receive(50);  // the echoes, which both descriptors competed for
    EXPECT_EQ(Module1::GetHEXString(line.Receive(1500, 30)), "01 03 02 00 FA 38 07");
    EXPECT_EQ(Module1::GetHEXString(line.Receive(1500, 30)), "01 03 02 00 FA 38 07");
    {
        auto m = Master();
        ASSERT_TRUE(m->Write(Registers::AutoSendSwitch, 0));
    }
    line.Receive(50);
    EXPECT_TRUE(line.Receive(1300).empty());

    module->SendBurst(3, 0);
    const ByteArray burst = line.Receive(500);
    EXPECT_EQ(Module1::GetHEXString(burst),
              "01 03 02 00 FA 38 07 01 03 02 00 FA 38 07 01 03 02 00 FA 38 07");
}

TEST_F(SimModuleTest, OneRequestAtATime) {
    sim::FaultPlan plan;
    plan.delayMs = 200;
    plan.times = 1;
    module->SetFault(plan);
    RawLine line(module->SlavePath(), B9600);
    line.Send("01 03 00 00 00 01");
    line.Receive(50);                // nothing yet: the reply is held back
    line.Send("01 03 00 01 00 01");  // arrives while the first reply is still to go
    EXPECT_EQ(Module1::GetHEXString(line.Receive(500)), "01 03 02 00 FA 38 07");
    EXPECT_TRUE(line.Receive(300).empty());
    EXPECT_EQ(module->RequestsDropped(), 1);
    // Once the reply is out, the next request is heard again.
    line.Send("01 03 00 01 00 01");
    EXPECT_EQ(line.Receive(500), Module1::BuildFrame("01 03 02 00 01"));
}

TEST_F(SimModuleTest, APeerThatNeverReadsLeavesNoBacklog) {
    Restart(true);  // 20000 requests would take minutes of line time
    RawLine line(module->SlavePath(), B9600);
    // Far more replies than the terminal can hold.
    ByteArray requests;
    const ByteArray one = *Module1::BuildFrame("01 03 00 00 00 01");
    for (int i = 0; i < 20000; ++i) requests.insert(requests.end(), one.begin(), one.end());
    ASSERT_TRUE(line.SendAll(requests));
    for (int i = 0; i < 200 && module->FramesReceived() < 20000; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(module->FramesReceived(), 20000);
    EXPECT_GT(module->RequestsDropped(), 0);
    EXPECT_LE(module->QueuedBytes(), 256u);

    // What the terminal held comes out; then a request is answered at once, alone.
    const ByteArray held = line.Receive(500, 200);
    EXPECT_FALSE(held.empty());
    EXPECT_LT(held.size(), 20000u * 7);
    line.Send("01 03 00 01 00 01");
    EXPECT_EQ(line.Receive(500), Module1::BuildFrame("01 03 02 00 01"));
}

// The time of a read at 9600: never less than its bytes' line time, whatever the machine.
TEST_F(SimModuleTest, AReadTakesAtLeastItsLineTime) {
    RawLine line(module->SlavePath(), B9600);
    const auto start = std::chrono::steady_clock::now();
    line.Send("01 03 00 00 00 01");
    ByteArray got;
    while (got.size() < 7) {
        const ByteArray part = line.Receive(500, 0);
        if (part.empty())
            break;
        got.insert(got.end(), part.begin(), part.end());
    }
    const auto took = std::chrono::duration_cast<std::chrono::microseconds>(
                          std::chrono::steady_clock::now() - start)
                          .count();
    EXPECT_EQ(got, Module1::BuildFrame("01 03 02 00 FA"));
    // 8 bytes in, 3.5 characters of silence, 2 ms of turnaround, 7 bytes out.
    EXPECT_GE(took, (8 + 7) * 1042 + 3646 + 2000);
}

TEST_F(SimModuleTest, BytesThatArriveWhileItSendsAreLost) {
    RawLine line(module->SlavePath(), B9600);
    line.Send("01 03 00 00 00 0A");  // a reply of 25 bytes, 26 ms on the line
    // The reply has begun: the next request meets the rest of it on the line.
    ByteArray got = line.Receive(500, 0);
    ASSERT_FALSE(got.empty());
    line.Send("01 03 00 01 00 01");
    for (ByteArray part; !(part = line.Receive(300, 0)).empty();)
        got.insert(got.end(), part.begin(), part.end());
    ASSERT_EQ(got.size(), 25u) << "the first reply whole, and no answer to the second";
    EXPECT_TRUE(Module1::CheckCRC(got, 25));
    EXPECT_GT(module->BytesLost(), 0);
    line.Send("01 03 00 01 00 01");
    EXPECT_EQ(line.Receive(500), Module1::BuildFrame("01 03 02 00 01"));
}

// Three modules on one terminal, as on an RS-485 bus.
class SimBusTest : public testing::Test {
protected:
    void SetUp() override {
        sim::SimConfig c;
        c.stations = {1, 5, 9};
        c.randomId = 100;
        module = std::make_unique<sim::SimModule>(c);
        std::string error;
        ASSERT_TRUE(module->Start(&error)) << error;
    }
    std::unique_ptr<ModbusMaster> Master(int station) {
        auto m = std::make_unique<ModbusMaster>(module->SlavePath(), 9600, 'N', 1, station);
        EXPECT_TRUE(m->Connected()) << m->LastErrorText();
        m->SetTimeoutMs(200);
        return m;
    }
    std::unique_ptr<sim::SimModule> module;
};

TEST_F(SimBusTest, EachModuleHasItsOwnRegisters) {
    struct Row {
        int station;
        std::uint16_t temperature, id;
    };
    for (Row r : {Row{1, 250, 100}, Row{5, 260, 101}, Row{9, 270, 102}}) {
        auto m = Master(r.station);
        std::uint16_t v = 0;
        ASSERT_TRUE(m->Read(Registers::Temperature, v)) << r.station << ": " << m->LastErrorText();
        EXPECT_EQ(v, r.temperature) << r.station;
        ASSERT_TRUE(m->Read(Registers::RandomId, v)) << r.station;
        EXPECT_EQ(v, r.id) << r.station;
        ASSERT_TRUE(m->Read(Registers::StationAddress, v)) << r.station;
        EXPECT_EQ(v, r.station);
    }
    std::uint16_t v = 0;
    EXPECT_FALSE(Master(2)->Read(0, v)) << "no module at station 2";
    EXPECT_EQ(module->Stations(), (std::vector<std::uint8_t>{1, 5, 9}));
}

TEST_F(SimBusTest, AWriteChangesOnlyItsModuleAndABroadcastAllOfThemUnanswered) {
    ASSERT_TRUE(Master(5)->Write(Registers::TemperatureOffset, 7));
    EXPECT_EQ(module->Register(Registers::TemperatureOffset, 1), 0);
    EXPECT_EQ(module->Register(Registers::TemperatureOffset, 5), 7);
    EXPECT_EQ(module->Register(Registers::TemperatureOffset, 9), 0);

    RawLine line(module->SlavePath(), B9600);
    line.Send("00 06 00 06 00 00");  // LED off, everywhere
    EXPECT_TRUE(line.Receive(200).empty());
    for (std::uint8_t s : {1, 5, 9}) EXPECT_EQ(module->Register(Registers::LedSwitch, s), 0) << +s;
    EXPECT_EQ(module->FramesReceived(), 2);
}

TEST_F(SimBusTest, AReadOfStationZeroCollides) {
    RawLine line(module->SlavePath(), B9600);
    struct Case {
        const char* name;
        const char* request;
        std::vector<const char*> replies;  // what each module would have said alone
    };
    const Case cases[] = {
        {"temperatures differ",
         "00 03 00 00 00 01",
         {"00 03 02 00 FA", "00 03 02 01 04", "00 03 02 01 0E"}},
        // Even the same words from every module must not come through as a frame.
        {"replies agree", "00 03 00 03 00 01", {"00 03 02 00 05"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        line.Send(c.request);
        const ByteArray got = line.Receive(500);
        ByteArray expected(7, 0xFF);
        for (const char* r : c.replies) {
            const ByteArray f = *Module1::BuildFrame(r);
            for (std::size_t i = 0; i < f.size(); ++i) expected[i] &= f[i];
        }
        ASSERT_EQ(got.size(), 7u) << Module1::GetHEXString(got);
        EXPECT_FALSE(Module1::CheckCRC(got, 7)) << Module1::GetHEXString(got);
        // The bitwise AND, but for the agreeing replies' last byte, made wrong on purpose.
        EXPECT_EQ(Module1::GetHEXString(ByteArray(got.begin(), got.end() - 1)),
                  Module1::GetHEXString(ByteArray(expected.begin(), expected.end() - 1)));
    }

    // With only one module left to answer, its reply is whole.
    sim::FaultPlan silent;
    silent.kind = sim::Fault::NoAnswer;
    module->SetFault(silent, 1);
    module->SetFault(silent, 9);
    line.Send("00 03 00 00 00 01");
    EXPECT_EQ(line.Receive(500), Module1::BuildFrame("00 03 02 01 04"));
}

TEST_F(SimBusTest, FaultsAndControlsPerModule) {
    sim::FaultPlan plan;
    plan.kind = sim::Fault::BadCrc;
    module->SetFault(plan, 5);
    module->SetTemperature(-40, 9);
    std::uint16_t v = 0;
    EXPECT_TRUE(Master(1)->Read(0, v));
    EXPECT_EQ(v, 250);
    auto five = Master(5);
    EXPECT_FALSE(five->Read(0, v));
    EXPECT_EQ(five->LastError(), EMBBADCRC);
    EXPECT_TRUE(Master(9)->Read(0, v));
    EXPECT_EQ(static_cast<std::int16_t>(v), -40);
}

TEST(SimModuleLink, MakesAndRemovesItsSymlink) {
    const std::string link = testing::TempDir() + "velta-sim-link-" + std::to_string(getpid());
    unlink(link.c_str());
    {
        sim::SimConfig c;
        c.linkPath = link;
        sim::SimModule module(c);
        std::string error;
        ASSERT_TRUE(module.Start(&error)) << error;
        char target[256] = {};
        ASSERT_GT(readlink(link.c_str(), target, sizeof target - 1), 0);
        EXPECT_EQ(module.SlavePath(), target);
        ModbusMaster m(link, 9600);
        std::uint16_t v = 0;
        EXPECT_TRUE(m.Read(0, v)) << m.LastErrorText();
    }
    struct stat st {};
    EXPECT_NE(lstat(link.c_str(), &st), 0);
}

std::string LinkTarget(const std::string& link) {
    char target[PATH_MAX] = {};
    const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
}

// What may already be at the link's path: only a link to a terminal that is gone is replaced.
TEST(SimModuleLink, ReplacesOnlyALinkToAVanishedTerminal) {
    Pty live;
    ASSERT_TRUE(live.Ok()) << live.Error();
    const std::string file = testing::TempDir() + "velta-sim-own-" + std::to_string(getpid());
    close(open(file.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));

    struct Case {
        const char* name;
        std::string target;  // empty: a regular file at the path
        bool replaced;
    };
    const Case cases[] = {
        {"stale terminal", "/dev/pts/999999", true},
        {"live terminal", live.SlavePath(), false},
        {"existing file", file, false},
        {"vanished non-terminal", "/nonexistent/velta-module", false},
        {"regular file", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = testing::TempDir() + "velta-sim-at-" + std::to_string(getpid());
        unlink(path.c_str());
        if (c.target.empty())
            close(open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
        else
            ASSERT_EQ(symlink(c.target.c_str(), path.c_str()), 0);
        {
            sim::SimConfig config;
            config.linkPath = path;
            sim::SimModule module(config);
            std::string why;
            ASSERT_EQ(module.Start(&why), c.replaced) << why;
            if (c.replaced) {
                EXPECT_EQ(LinkTarget(path), module.SlavePath());
            } else {
                EXPECT_NE(why.find(path), std::string::npos) << why;
                EXPECT_EQ(LinkTarget(path), c.target);
            }
        }
        struct stat st {};
        EXPECT_EQ(lstat(path.c_str(), &st) == 0, !c.replaced) << "left as it was found";
        unlink(path.c_str());
    }
    unlink(file.c_str());
}

// A link put in its place while the module ran is not the module's, even to the same terminal.
TEST(SimModuleLink, LeavesALinkItDidNotMake) {
    const std::string path = testing::TempDir() + "velta-sim-swap-" + std::to_string(getpid());
    unlink(path.c_str());
    std::string target;
    {
        sim::SimConfig config;
        config.linkPath = path;
        sim::SimModule module(config);
        std::string error;
        ASSERT_TRUE(module.Start(&error)) << error;
        target = module.SlavePath();
        ASSERT_EQ(unlink(path.c_str()), 0);
        ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
    }
    EXPECT_EQ(LinkTarget(path), target);
    unlink(path.c_str());
}

}  // namespace
