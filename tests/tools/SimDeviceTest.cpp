// The module's register rules, exact to the millisecond with a manual clock.
#include "SimDevice.h"

#include <gtest/gtest.h>

#include "Module1.h"
#include "Parameters.h"
#include "Registers.h"
#include "ReplyDecoder.h"

namespace {

using sim::SimDevice;

std::string Answer(SimDevice& dev, std::string_view request) {
    auto frame = Module1::BuildFrame(request);
    EXPECT_TRUE(frame.has_value()) << request;
    auto reply = dev.Handle(*frame);
    return reply ? Module1::GetHEXString(*reply) : "(silent)";
}

// The reply without its CRC, which the golden frames of the codec tests already cover.
std::string Body(SimDevice& dev, std::string_view request) {
    const std::string reply = Answer(dev, request);
    return reply.size() > 6 && reply != "(silent)" ? reply.substr(0, reply.size() - 6) : reply;
}

class SimDeviceTest : public testing::Test {
protected:
    SimDeviceTest() : dev(Config(), [this] { return now; }) {}
    static sim::SimConfig Config() {
        sim::SimConfig c;
        c.randomId = 0xABCD;
        return c;
    }
    std::uint64_t now = 1000;
    SimDevice dev;
};

TEST_F(SimDeviceTest, ReadsEveryRegisterOfTheMap) {
    struct Row {
        const char* request;
        const char* body;
    };
    const Row rows[] = {
        {"01 03 00 00 00 01", "01 03 02 00 FA"},  // 25.0 degrees
        {"01 03 00 01 00 01", "01 03 02 00 01"},
        {"01 03 00 02 00 01", "01 03 02 00 01"},
        {"01 03 00 03 00 01", "01 03 02 00 05"},  // 9600
        {"01 03 00 04 00 01", "01 03 02 00 00"},
        {"01 03 00 05 00 01", "01 03 02 00 00"},
        {"01 03 00 06 00 01", "01 03 02 00 01"},
        {"01 03 00 07 00 01", "01 03 02 00 01"},
        {"01 03 00 08 00 01", "01 03 02 00 00"},
        {"01 03 00 09 00 01", "01 03 02 00 00"},
        {"01 03 00 0B 00 01", "01 03 02 01 F4"},
        {"01 03 00 0E 00 01", "01 03 02 00 00"},
        {"01 03 00 0F 00 01", "01 03 02 00 00"},
        {"01 03 00 10 00 01", "01 03 02 00 00"},
        {"01 03 00 21 00 01", "01 03 02 AB CD"},
        // The scan probe: five registers from 0, to broadcast address 0.
        {"00 03 00 00 00 05", "00 03 0A 00 FA 00 01 00 01 00 05 00 00"},
    };
    for (const auto& r : rows) EXPECT_EQ(Body(dev, r.request), r.body) << r.request;
}

// Every row of the catalogue, through the decoder the console and the command line use: each
// parameter reads, each write the module takes is echoed, the first value beyond is refused.
TEST_F(SimDeviceTest, AnswersEveryRowOfTheCatalogue) {
    using namespace ReplyDecoder;
    using namespace Requests;
    const auto exchange = [&](const Parameters::Row& row, const Request& req) {
        const auto reply = dev.Handle(Frame(req));
        return reply ? Decode(row, req, *reply) : Result{};
    };
    for (const Parameters::Row& row : Parameters::All()) {
        SCOPED_TRACE(std::string(row.key));
        const Result read = exchange(row, ReadOf(row, 1));
        EXPECT_TRUE(read.Ok()) << FaultText(read.fault);
        if (row.write == Parameters::Write::None) {
            EXPECT_EQ(exchange(row, WriteOf(row, 1, 0)).exception, Registers::ExIllegalDataAddress);
            continue;
        }
        for (std::int32_t v = row.min - 1; v <= row.max + 1; ++v) {
            const auto raw = static_cast<std::uint16_t>(v);
            // A station write moves the module off station 1, so it is asked at broadcast.
            const Result r = exchange(row, WriteOf(row, 0, raw));
            if (Parameters::ModuleAccepts(row, raw)) {
                ASSERT_TRUE(r.Ok()) << v << ": " << FaultText(r.fault);
                EXPECT_EQ(dev.Read(row.reg), raw) << v;
            } else {
                EXPECT_EQ(r.fault, Fault::Exception) << v;
                EXPECT_EQ(r.exception, Registers::ExIllegalDataValue) << v;
            }
        }
    }
    for (const Parameters::Row* row : {&Parameters::Reset(), &Parameters::Restart()}) {
        EXPECT_TRUE(exchange(*row, CommandOf(*row, 0)).Ok()) << row->key;
        EXPECT_EQ(exchange(*row, WriteOf(*row, 0, 0)).exception, Registers::ExIllegalDataValue);
    }
}

TEST_F(SimDeviceTest, ExceptionReplies) {
    struct Row {
        const char* request;
        const char* body;
    };
    const Row rows[] = {
        {"01 03 00 0A 00 01", "01 83 02"},  // unmapped
        {"01 03 00 25 00 01", "01 83 02"},  // restart is write-only
        {"01 03 01 09 00 01", "01 83 02"},
        {"01 03 00 08 00 04", "01 83 02"},  // runs into the gap at 0x000A
        {"01 03 00 0B 00 02", "01 83 02"},  // and the one at 0x000C
        {"01 03 FF FF 00 02", "01 83 02"},  // past the end of the address space
        {"01 03 00 00 00 00", "01 83 03"},  // no register asked for
        {"01 03 00 00 00 7E", "01 83 03"},  // more than one frame can carry
        {"01 06 00 00 00 01", "01 86 02"},  // temperature is read-only
        {"01 06 00 21 00 01", "01 86 02"},
        {"01 06 00 30 00 01", "01 86 02"},
        {"01 04 00 00 00 01", "01 84 01"},  // unknown function
        {"01 10 00 00 00 01", "01 90 01"},
    };
    for (const auto& r : rows) EXPECT_EQ(Body(dev, r.request), r.body) << r.request;
}

TEST_F(SimDeviceTest, WritesWithinRangeAreEchoedAndOthersRefused) {
    struct Row {
        std::uint16_t reg;
        std::vector<std::int32_t> ok;   // edge values it takes
        std::vector<std::int32_t> bad;  // the values just outside (none for a whole register)
    };
    const Row rows[] = {
        {Registers::StationAddress, {1, 247}, {0, 248}},
        {Registers::UpdateTime, {0, 65535}, {}},
        {Registers::BaudCode, {2, 11}, {8, 12}},
        {Registers::TemperatureOffset, {-128, 127}, {-129, 128}},
        {Registers::HumidityOffset, {-128, 127}, {-129, 128}},
        {Registers::LedSwitch, {0, 1}, {2, 0xFFFF}},
        {Registers::LedFlashMode, {0, 2}, {3, 3}},
        {Registers::StopBitsCode, {0, 1}, {2, 2}},
        {Registers::ParityCode, {0, 4}, {5, 5}},
        {Registers::AutoSendSwitch, {0, 1}, {2, 2}},
        {Registers::AutoSendInterval, {0, 65535}, {}},
        {Registers::AutoSendProtocol, {0, 1}, {2, 2}},
    };
    for (const auto& r : rows) {
        for (std::int32_t v : r.ok) {
            const std::string req = "01 06 " +
                                    Module1::EncodeWord(static_cast<std::int16_t>(r.reg)) + " " +
                                    Module1::EncodeWord(static_cast<std::int16_t>(v));
            auto frame = *Module1::BuildFrame(req);
            EXPECT_EQ(Answer(dev, req), Module1::GetHEXString(frame)) << req;
            EXPECT_EQ(dev.Read(r.reg), static_cast<std::uint16_t>(v)) << req;
        }
        const auto kept = dev.Read(r.reg);
        for (std::int32_t v : r.bad) {
            const std::string req = "01 06 " +
                                    Module1::EncodeWord(static_cast<std::int16_t>(r.reg)) + " " +
                                    Module1::EncodeWord(static_cast<std::int16_t>(v));
            EXPECT_EQ(Body(dev, req), "01 86 03") << req;
            EXPECT_EQ(dev.Read(r.reg), kept) << req;
        }
    }
}

TEST_F(SimDeviceTest, AnswersItsStationAndBroadcastOnly) {
    EXPECT_EQ(Body(dev, "01 03 00 00 00 01"), "01 03 02 00 FA");
    EXPECT_EQ(Body(dev, "00 03 00 00 00 01"), "00 03 02 00 FA");
    EXPECT_EQ(Answer(dev, "02 03 00 00 00 01"), "(silent)");
    EXPECT_EQ(Answer(dev, "F8 03 00 00 00 01"), "(silent)");
    // Requests of the wrong length for their function are not Modbus: no reply at all.
    EXPECT_EQ(Answer(dev, "01 03 00 00 00"), "(silent)");
    EXPECT_EQ(Answer(dev, "01 06 00 04 00 01 00"), "(silent)");
}

TEST_F(SimDeviceTest, LineSettingsTakeEffectAtRestart) {
    Answer(dev, "01 06 00 01 00 05");
    Answer(dev, "01 06 00 03 00 06");
    Answer(dev, "01 06 00 08 00 01");
    Answer(dev, "01 06 00 09 00 02");
    // Stored at once, but the line runs on until the restart.
    EXPECT_EQ(dev.Read(Registers::StationAddress), 5);
    EXPECT_EQ(dev.Station(), 1);
    EXPECT_EQ(dev.BaudRate(), 9600);
    EXPECT_EQ(dev.StopBits(), 1);

    // The restart is answered on the old address, then the new settings hold.
    EXPECT_EQ(Body(dev, "01 06 00 25 55 AA"), "01 06 00 25 55 AA");
    EXPECT_EQ(dev.Station(), 5);
    EXPECT_EQ(dev.BaudRate(), 19200);
    EXPECT_EQ(dev.StopBits(), 2);
    EXPECT_EQ(Answer(dev, "01 03 00 00 00 01"), "(silent)");
    EXPECT_EQ(Body(dev, "05 03 00 09 00 01"), "05 03 02 00 02");
    // Any other value at the restart register is refused and restarts nothing.
    EXPECT_EQ(Body(dev, "05 06 00 25 00 00"), "05 86 03");
}

TEST_F(SimDeviceTest, ResetOnlyWithinTwoSecondsOfPowerUpOrRestart) {
    Answer(dev, "01 06 00 01 00 07");
    Answer(dev, "01 06 00 03 00 0B");
    Answer(dev, "01 06 00 08 00 01");
    Answer(dev, "01 06 00 09 00 01");
    Answer(dev, "01 06 00 25 55 AA");  // restart at now = 1000
    ASSERT_EQ(dev.Station(), 7);

    now = 1000 + Registers::ResetWindowMs + 1;
    EXPECT_EQ(Body(dev, "07 06 01 09 A5 5A"), "07 86 03");
    EXPECT_EQ(dev.BaudRate(), 115200);

    Answer(dev, "07 06 00 25 55 AA");  // the window opens again
    now += Registers::ResetWindowMs;   // its last millisecond
    EXPECT_EQ(Body(dev, "07 06 01 09 A5 5A"), "07 06 01 09 A5 5A");
    // In force at once: the echo was the last frame on the old settings.
    EXPECT_EQ(dev.Station(), 1);
    EXPECT_EQ(dev.BaudRate(), 9600);
    EXPECT_EQ(dev.StopBits(), 1);
    EXPECT_EQ(Body(dev, "01 03 00 09 00 01"), "01 03 02 00 00");
    EXPECT_EQ(Body(dev, "01 03 00 03 00 01"), "01 03 02 00 05");
    // A wrong code is refused even inside the window.
    EXPECT_EQ(Body(dev, "01 06 01 09 00 01"), "01 86 03");
}

TEST_F(SimDeviceTest, ReadingsCarryOffsetAndErrorValue) {
    dev.SetTemperature(-200);
    Answer(dev, "01 06 00 04 FF F6");                             // -1.0
    EXPECT_EQ(Body(dev, "01 03 00 00 00 01"), "01 03 02 FF 2E");  // -21.0
    dev.SetSensorError(true);
    // The error value passes unchanged: an offset must not disguise a failed sensor.
    EXPECT_EQ(Body(dev, "01 03 00 00 00 01"), "01 03 02 F8 00");
    EXPECT_EQ(Body(dev, "01 03 00 0B 00 01"), "01 03 02 F8 00");
    dev.SetSensorError(false);
    // A healthy reading that would land on the error value is kept off it.
    dev.SetTemperature(-2038);
    EXPECT_NE(Body(dev, "01 03 00 00 00 01"), "01 03 02 F8 00");
    // Readings saturate rather than wrap.
    dev.SetTemperature(32767);
    Answer(dev, "01 06 00 04 00 7F");
    EXPECT_EQ(Body(dev, "01 03 00 00 00 01"), "01 03 02 7F FF");
}

TEST_F(SimDeviceTest, DriftSwingsSlowlyAroundTheSetValue) {
    dev.SetDrift(50);
    now = 60000 * 5;
    EXPECT_EQ(dev.Read(Registers::Temperature), 250);
    now += 15000;
    EXPECT_EQ(dev.Read(Registers::Temperature), 300);
    now += 30000;
    EXPECT_EQ(dev.Read(Registers::Temperature), 200);
}

TEST_F(SimDeviceTest, AutoSendFrames) {
    EXPECT_EQ(dev.AutoSendIntervalS(), 0);
    Answer(dev, "01 06 00 0F 00 03");
    EXPECT_EQ(dev.AutoSendIntervalS(), 0);  // the switch is still off
    Answer(dev, "01 06 00 0E 00 01");
    EXPECT_EQ(dev.AutoSendIntervalS(), 3);
    EXPECT_EQ(Module1::GetHEXString(dev.AutoSendFrame()), "01 03 02 00 FA 38 07");
    Answer(dev, "01 06 00 10 00 01");
    const ByteArray both = dev.AutoSendFrame();
    EXPECT_EQ(Module1::GetHEXString(both).substr(0, 20), "01 03 04 00 FA 01 F4");
    EXPECT_TRUE(Module1::CheckCRC(both, static_cast<int>(both.size())));
    Answer(dev, "01 06 00 0F 00 00");
    EXPECT_EQ(dev.AutoSendIntervalS(), 0);
}

TEST(SimConfigCheck, RefusesSettingsTheModuleCannotHave) {
    sim::SimConfig ok;
    EXPECT_EQ(SimDevice::Validate(ok), "");
    for (int rate : {0, 300, 7200, 43000, 128000}) {
        sim::SimConfig c;
        c.baudRate = rate;
        EXPECT_NE(SimDevice::Validate(c), "") << rate;
    }
    sim::SimConfig c;
    c.station = 0;
    EXPECT_NE(SimDevice::Validate(c), "");
    c = {};
    c.station = 248;
    EXPECT_NE(SimDevice::Validate(c), "");
    c = {};
    c.stopBits = 3;
    EXPECT_NE(SimDevice::Validate(c), "");
    c = {};
    c.parityCode = 5;
    EXPECT_NE(SimDevice::Validate(c), "");
}

}  // namespace
