// The real window on an mbtcp:// entry: every panel through a pymodbus gateway in front of the
// simulated module.
#include "PyPeer.h"
#include "RemoteCases.h"

class MbtcpWindowE2E : public RemoteCases {
protected:
    MbtcpWindowE2E() : RemoteCases(true) {}
    void SetUp() override {
        StartBehind([&] {
            gateway = std::make_unique<PyPeer>(
                std::vector<std::string>{"serve", "--forward", module.SlavePath()});
            return gateway->Port() > 0 ? gateway->Entry() : std::string();
        });
    }
    std::unique_ptr<PyPeer> gateway;
};

TEST_F(MbtcpWindowE2E, EveryPanelReadsAndWritesThroughAGateway) {
    ReadsAndWrites();
}
