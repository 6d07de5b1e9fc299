// read and watch of several keys: each run of neighbouring registers in one request, and a run
// the module refuses read key by key for the rest of the run, on the fake bus.
#include <gtest/gtest.h>

#include "FakeBus.h"
#include "Parameters.h"
#include "Registers.h"
#include "ReplyDecoder.h"

namespace {

using Requests::Frame;
using Requests::ReadRunOf;

class BlockReadTest : public testing::Test {
protected:
    BlockReadTest() {
        FakeBus::Module m;
        m.strict = true;
        std::uint16_t v = 100;
        for (const auto& row : Parameters::All()) m.registers[row.reg] = v++;
        bus->modules[1] = m;
    }

    std::string Run(std::vector<std::string> args, int* code = nullptr) {
        const BusRun r = RunOnBus(bus, args);
        if (code)
            *code = r.code;
        return r.out + r.err;
    }

    std::vector<ByteArray> Sent() const {
        std::vector<ByteArray> out;
        for (const auto& w : bus->writes) out.push_back(w.bytes);
        return out;
    }

    std::shared_ptr<FakeBus> bus = std::make_shared<FakeBus>();
};

TEST_F(BlockReadTest, AllKeysInOneRequestPerRunWithTheValuesOfSingleReads) {
    int code = -1;
    const std::string all = Run({"read", "--json"}, &code);
    EXPECT_EQ(code, 0) << all;
    EXPECT_EQ(Sent(),
              (std::vector<ByteArray>{Frame(ReadRunOf(0x00, 10, 1)), Frame(ReadRunOf(0x0B, 1, 1)),
                                      Frame(ReadRunOf(0x0E, 3, 1)), Frame(ReadRunOf(0x21, 1, 1))}));
    // Every key has the value it has when read alone.
    for (const auto& row : Parameters::All()) {
        const std::string one = Run({"read", std::string(row.key), "--json"});
        const std::string value = one.substr(one.find("\"key\""));
        EXPECT_NE(all.find(value.substr(0, value.find('}'))), std::string::npos) << row.key;
    }

    // Only the keys asked, in the order given; a run is what they make together.
    bus->writes.clear();
    const std::string some = Run({"read", "random_id", "update_time", "temperature", "station"});
    EXPECT_EQ(Sent(),
              (std::vector<ByteArray>{Frame(ReadRunOf(0x21, 1, 1)), Frame(ReadRunOf(0x00, 3, 1))}));
    EXPECT_EQ(some,
              "random_id    114\n"
              "update_time  106 s\n"
              "temperature  10 °C\n"
              "station      102\n");
}

TEST_F(BlockReadTest, ARefusedRunIsReadKeyByKeyForTheRestOfTheRunAtThatStation) {
    // Station 1 has no humidity offset and refuses every read across it; station 2 has all.
    bus->modules[2] = bus->modules[1];
    bus->modules[1].registers.erase(Registers::HumidityOffset);
    const std::string out = Run({"watch", "temperature", "station", "humidity_offset", "led",
                                 "--stations", "1,2", "--count", "2", "--interval", "0"});
    // Two runs: 0x00-0x01 and 0x05-0x06. The second is refused at station 1 and read key by
    // key there, at once and in the second reading; station 2 keeps its runs.
    const std::vector<ByteArray> second = {
        Frame(ReadRunOf(0x00, 2, 1)), Frame(ReadRunOf(0x05, 1, 1)), Frame(ReadRunOf(0x06, 1, 1)),
        Frame(ReadRunOf(0x00, 2, 2)), Frame(ReadRunOf(0x05, 2, 2))};
    std::vector<ByteArray> expected = second;
    expected.insert(expected.begin() + 1, Frame(ReadRunOf(0x05, 2, 1)));
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(Sent(), expected) << out;
    EXPECT_NE(out.find("refused"), std::string::npos) << out;
}

}  // namespace
