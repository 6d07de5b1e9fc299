// The router: each port's calls reach the backend of its entry's form, and the port map takes
// remote entries only for a scheme that has a backend.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "FakePComm.h"
#include "Global.h"
#include "LineCases.h"
#include "ManualTime.h"
#include "PortLayer.h"
#include "PosixError.h"
#include "Timer.h"
#include "cComm.h"

namespace {

using serial::PortError;
using serial::PortPaths;

// A backend for "test://" entries whose devices pass each call on to a FakePComm, with the
// port number, so the router's traffic can be read from the fake's record.
class FakeDevice : public serial::PortDevice {
public:
    FakeDevice(FakePComm& api, int port) : api_(api), port_(port) {}
    ~FakeDevice() override { api_.sio_close(port_); }
    int SetLine(const serial::Line& line) override {
        return api_.sio_ioctl(port_, Global::GetBaudCode(line.rate), serial::ModeOf(line));
    }
    int SetFlow(int mode) override { return api_.sio_flowctrl(port_, mode); }
    int SetDtr(int on) override { return api_.sio_DTR(port_, on); }
    int SetRts(int on) override { return api_.sio_RTS(port_, on); }
    long Rate() override { return api_.sio_getbaud(port_); }
    int Write(const std::uint8_t* buf, int len, std::uint32_t) override {
        return api_.sio_write(port_, buf, len);
    }
    int Read(std::uint8_t* buf, int len) override { return api_.sio_read(port_, buf, len); }
    int Flush(int func) override { return api_.sio_flush(port_, func); }
    int Wait(int timeoutMs) override { return api_.sio_wait(port_, timeoutMs); }
    serial::PortFailure Failure() const override { return api_.sio_failure(port_); }

private:
    FakePComm& api_;
    int port_;
};

class FakeBackend : public serial::PortBackend {
public:
    std::unique_ptr<serial::PortDevice> Open(int port, const std::string&,
                                             serial::PortFailure* failure, int* result) override {
        api.present.insert(port);
        *result = api.sio_open(port);
        if (*result == 0)
            return std::make_unique<FakeDevice>(api, port);
        *failure = api.sio_failure(port);
        return nullptr;
    }
    FakePComm api;
};

std::vector<FakeBackend*>& BuiltBackends() {
    static std::vector<FakeBackend*> built;
    return built;
}

void RegisterTestScheme() {
    serial::RegisterBackend("test", [] {
        auto backend = std::make_unique<FakeBackend>();
        backend->api.present.clear();
        BuiltBackends().push_back(backend.get());
        return backend;
    });
}

TEST(SerialPortLayer, EntrySchemeIsTheLowerCasePrefixBeforeColonSlashSlash) {
    struct Case {
        const char* entry;
        const char* scheme;
    };
    for (Case c :
         {Case{"tcp://host:502", "tcp"}, Case{"rfc2217://10.0.0.1:4001", "rfc2217"},
          Case{"/dev/ttyUSB0", ""}, Case{"/dev/odd://name", ""}, Case{"://x", ""},
          Case{"TCP://host:1", ""}, Case{"1tcp://h:1", ""}, Case{"tcp:/h", ""}, Case{"", ""}}) {
        EXPECT_EQ(serial::EntryScheme(c.entry), c.scheme) << c.entry;
    }
}

TEST(SerialPortLayer, CallsGoToTheBackendOfEachEntry) {
    RegisterTestScheme();
    BuiltBackends().clear();
    serial::PortLayer layer({{2, "/dev/null"}, {3, "test://a:1"}, {9, "test://b:2"}});
    EXPECT_EQ(layer.sio_portpath(9), "test://b:2");
    EXPECT_EQ(layer.sio_portpath(4), "");

    ASSERT_EQ(layer.sio_open(9), 0);
    // One backend for the scheme, built when its first port opened.
    ASSERT_EQ(BuiltBackends().size(), 1u);
    FakePComm& remote = BuiltBackends()[0]->api;

    const std::uint8_t byte = 0x5A;
    std::uint8_t buf[4];
    remote.QueueRead(9, {0x01});
    EXPECT_EQ(layer.sio_ioctl(9, 12, serial::mode::kData8), 0);
    EXPECT_EQ(layer.sio_write(9, &byte, 1), 1);
    EXPECT_EQ(layer.sio_wait(9, 10), 1);
    EXPECT_EQ(layer.sio_read(9, buf, 4), 1);
    EXPECT_EQ(layer.sio_flush(9, serial::flush::kInput), 0);
    remote.failure = {PortError::Busy, "held"};
    EXPECT_EQ(layer.sio_failure(9).kind, PortError::Busy);
    // A code or mode word that names no line never reaches the device: the layer refuses it.
    for (const BadLineCase& c : kBadLineCases) {
        EXPECT_EQ(layer.sio_ioctl(9, c.code, c.mode), serial::SIO_BADPARM);
        EXPECT_EQ(layer.sio_failure(9).kind, PortError::BadSetting);
        EXPECT_EQ(layer.sio_failure(9).call, serial::PortCall::Line);
    }
    // Which part: a parity the word does not define is said as such.
    EXPECT_EQ(layer.sio_ioctl(9, 12, 0x13), serial::SIO_BADPARM);
    EXPECT_EQ(layer.sio_failure(9).setting, serial::LineSetting::Parity);
    EXPECT_EQ(layer.sio_ioctl(9, 99, serial::mode::kData8), serial::SIO_BADPARM);
    EXPECT_EQ(layer.sio_failure(9).setting, serial::LineSetting::None);
    EXPECT_EQ(layer.sio_close(9), 0);
    EXPECT_EQ(remote.calls,
              (std::vector<std::string>{"sio_open(9)", "sio_ioctl(9,12,3)", "sio_write(9,1)",
                                        "sio_wait(9,10)", "sio_read(9)", "sio_flush(9,0)",
                                        "sio_close(9)"}));

    // The device path goes to the local backend: /dev/null is no terminal.
    EXPECT_EQ(layer.sio_open(2), serial::SIO_OPENFAIL);
    EXPECT_EQ(layer.sio_failure(2).kind, PortError::Other);
    EXPECT_TRUE(remote.CallsOf("sio_open(2)").empty());

    // A number without an entry is refused by the router itself.
    EXPECT_EQ(layer.sio_open(4), serial::SIO_BADPORT);
    EXPECT_EQ(layer.sio_read(4, buf, 4), serial::SIO_BADPORT);
    EXPECT_EQ(layer.sio_getbaud(4), serial::SIO_BADPORT);
    EXPECT_EQ(layer.sio_failure(4).kind, PortError::Gone);
}

TEST(SerialPortLayer, RemoteEntriesNeedARegisteredScheme) {
    RegisterTestScheme();
    const PortPaths got = serial::ConfiguredPorts({
        {"COM1", "test://host:4001"},
        {"COM2", "nobackend://host:4001"},
        {"COM3", "/dev/null"},
    });
    EXPECT_EQ(got, (PortPaths{{1, "test://host:4001"}, {3, "/dev/null"}}));

    // An entry whose scheme lost its backend before the layer was built is no port.
    serial::PortLayer layer({{5, "gone://x"}});
    EXPECT_EQ(layer.sio_open(5), serial::SIO_BADPORT);
    EXPECT_EQ(layer.sio_failure(5).kind, PortError::Other);
}

TEST(SerialPortLayer, ErrnoIsClassifiedOnceWithTheSystemsText) {
    struct Case {
        int err;
        PortError kind;
    };
    for (Case c : {Case{0, PortError::None}, Case{EACCES, PortError::Permission},
                   Case{EPERM, PortError::Permission}, Case{EBUSY, PortError::Busy},
                   Case{EWOULDBLOCK, PortError::Busy}, Case{ENOENT, PortError::Gone},
                   Case{ENODEV, PortError::Gone}, Case{ENXIO, PortError::Gone},
                   Case{EIO, PortError::Gone}, Case{EINVAL, PortError::BadSetting},
                   Case{ENOTTY, PortError::Other}, Case{ETIMEDOUT, PortError::Other}}) {
        SCOPED_TRACE(c.err);
        const serial::PortFailure f = serial::PosixFailure(c.err);
        EXPECT_EQ(f.kind, c.kind);
        EXPECT_EQ(f.text, c.err ? std::strerror(c.err) : "");
    }
}

TEST(SerialPortLayer, PortObjectUsesTheBackendItWasGiven) {
    auto own = std::make_shared<FakePComm>();
    ManualTime clock{0};
    toolkit::Timer timer;
    cComm comm(nullptr, own);
    comm.InitObject(&timer);
    ASSERT_EQ(comm.OpenComm(1, 9600, 0, 0), cComm::kOpenOk);
    comm.SendData({0x01});
    comm.CloseComm();
    EXPECT_EQ(own->CallsOf("sio_open"), std::vector<std::string>{"sio_open(1)"});
    EXPECT_EQ(own->writes.size(), 1u);
}

// The mode word's bits, decoded once for every device: each line it names, and back.
TEST(LineOf, DecodesEveryModeWordAndRefusesTheRest) {
    int lines = 0;
    for (int mode = 0; mode < 0x80; ++mode) {
        const auto line = serial::LineOf(12, mode);
        if (!line)
            continue;
        ++lines;
        EXPECT_EQ(line->rate, 9600);
        EXPECT_EQ(serial::ModeOf(*line), mode);
    }
    // 4 sizes x 2 stop bits x 5 parities; nothing beyond the word's 6 bits.
    EXPECT_EQ(lines, 40);
    const auto odd7o2 =
        serial::LineOf(16, serial::mode::kData7 | serial::mode::kStop2 | serial::mode::kParityOdd);
    ASSERT_TRUE(odd7o2);
    EXPECT_EQ(odd7o2->rate, 115200);
    EXPECT_EQ(odd7o2->dataBits, 7);
    EXPECT_EQ(odd7o2->stopBits, 2);
    EXPECT_EQ(odd7o2->parity, serial::Parity::Odd);
    EXPECT_EQ(serial::LineOf(12, serial::mode::kParityMark)->parity, serial::Parity::Mark);
    for (const BadLineCase& c : kBadLineCases) EXPECT_FALSE(serial::LineOf(c.code, c.mode));
}

}  // namespace
