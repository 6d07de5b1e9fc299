// The real window on an mbtcp:// entry: every panel through a pymodbus gateway in front of the
// simulated module.
#include "ConsoleCases.h"
#include "PyPeer.h"
#include "Registers.h"
#include "SimModule.h"

namespace {

sim::SimConfig Config() {
    sim::SimConfig c;
    c.temperature = -201;
    c.humidity = 456;
    c.randomId = 0xFFFF;
    c.instant = true;
    return c;
}

}  // namespace

class MbtcpWindowE2E : public ConsoleCases {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(module.Start(&error)) << error;
        gateway = std::make_unique<PyPeer>(
            std::vector<std::string>{"serve", "--forward", module.SlavePath()});
        ASSERT_GT(gateway->Port(), 0);
        Load(gateway->Entry());
    }
    sim::SimModule module{Config()};
    std::unique_ptr<PyPeer> gateway;
};

TEST_F(MbtcpWindowE2E, EveryPanelReadsAndWritesThroughAGateway) {
    RemoteReadsAndWrites(QString::fromStdString(gateway->Entry()),
                         [&](std::uint16_t reg) { return module.Register(reg); });
}
