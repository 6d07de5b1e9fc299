// The Win32 port layer on Wine's COM1, a pseudo-terminal with the simulated module behind it
// (with-module.sh). The adapter is pulled in the last test.
#include <gtest/gtest.h>

#include <windows.h>
#include <QDir>
#include <QFile>
#include <QThread>
#include <chrono>
#include <cstdint>
#include <vector>

#include "LineCases.h"
#include "Win32PComm.h"

namespace {

using serial::PortError;
using serial::Win32PComm;
using Bytes = std::vector<std::uint8_t>;

const Bytes kTemperatureRead{0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0x84, 0x0A};
const Bytes kTemperatureReply{0x01, 0x03, 0x02, 0x00, 0xEA, 0x39, 0xCB};  // 23.4

// Wine sets a pseudo-terminal's rate with the standard constants only.
bool UnderWine() {
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

serial::PortPaths Map() {
    return {{1, "\\\\.\\COM1"}, {9, "\\\\.\\COM99"}};
}

// Reads until n bytes came or the wait gave up.
Bytes ReadReply(Win32PComm& api, std::size_t n, int waitMs = 2000) {
    Bytes got;
    std::uint8_t buf[64];
    while (got.size() < n) {
        if (api.sio_wait(1, waitMs) != 1)
            break;
        const int r = api.sio_read(1, buf, sizeof buf);
        if (r <= 0)
            break;
        got.insert(got.end(), buf, buf + r);
    }
    return got;
}

void OpenAt9600(Win32PComm& api) {
    ASSERT_EQ(api.sio_open(1), 0) << api.sio_failure(1).text;
    ASSERT_EQ(api.sio_ioctl(1, 12, 0x03), 0);
}

TEST(Win32Serial, OpensThePortAndSetsTheLine) {
    Win32PComm api(Map());
    EXPECT_EQ(api.sio_portpath(1), "\\\\.\\COM1");
    ASSERT_EQ(api.sio_open(1), 0);
    const long initial = api.sio_getbaud(1);
    for (const LineCase& c : kLineCases) {
        SCOPED_TRACE(c.rate);
        if (c.customRate && UnderWine()) {
            // Refused as a setting, and the line keeps the rate it had.
            const long before = api.sio_getbaud(1);
            EXPECT_EQ(api.sio_ioctl(1, c.code, c.mode), serial::SIO_BADPARM);
            EXPECT_EQ(api.sio_failure(1).kind, PortError::BadSetting);
            EXPECT_EQ(api.sio_getbaud(1), before);
            continue;
        }
        ASSERT_EQ(api.sio_ioctl(1, c.code, c.mode), 0);
        EXPECT_EQ(api.sio_getbaud(1), c.rate);
    }
    EXPECT_EQ(api.sio_flowctrl(1, 0), 0);
    EXPECT_EQ(api.sio_DTR(1, 1), 0);  // error 50 on a pseudo-terminal: counts as set
    EXPECT_EQ(api.sio_RTS(1, 1), 0);
    for (const BadLineCase& c : kBadLineCases) {
        EXPECT_EQ(api.sio_ioctl(1, c.code, c.mode), serial::SIO_BADPARM) << c.code << " " << c.mode;
        EXPECT_EQ(api.sio_failure(1).kind, PortError::BadSetting);
    }
    EXPECT_EQ(api.sio_close(1), 0);
    EXPECT_EQ(api.sio_read(1, nullptr, 0), serial::SIO_BADPORT);

    // Closing put back the line the open found.
    ASSERT_EQ(api.sio_open(1), 0);
    EXPECT_EQ(api.sio_getbaud(1), initial);
    EXPECT_EQ(api.sio_close(1), 0);
}

TEST(Win32Serial, ReadsNeverBlockAndWaitsAreBounded) {
    Win32PComm api(Map());
    OpenAt9600(api);
    std::uint8_t buf[64];
    EXPECT_EQ(api.sio_read(1, buf, sizeof buf), 0);
    EXPECT_EQ(api.sio_wait(1, 50), 0);

    ASSERT_EQ(api.sio_write(1, kTemperatureRead.data(), 8), 8);
    EXPECT_EQ(ReadReply(api, kTemperatureReply.size()), kTemperatureReply);

    // The byte that a wait takes from the line is not lost, and an input flush drops it too.
    ASSERT_EQ(api.sio_write(1, kTemperatureRead.data(), 8), 8);
    ASSERT_EQ(api.sio_wait(1, 2000), 1);
    QThread::msleep(100);
    EXPECT_EQ(api.sio_flush(1, 0), 0);
    EXPECT_EQ(api.sio_read(1, buf, sizeof buf), 0);
    EXPECT_EQ(api.sio_flush(1, 3), serial::SIO_BADPARM);

    // The write time-out is the port's own and stays as set.
    std::uint32_t t = 0;
    ASSERT_EQ(api.sio_SetWriteTimeouts(1, 512), 0);
    ASSERT_EQ(api.sio_GetWriteTimeouts(1, t), 0);
    EXPECT_EQ(t, 512u);
    ASSERT_EQ(api.sio_write(1, kTemperatureRead.data(), 8), 8);
    EXPECT_EQ(ReadReply(api, kTemperatureReply.size()), kTemperatureReply);
    EXPECT_EQ(api.sio_close(1), 0);
}

// A wait never ends before its time: one cut short to the millisecond ends a frame before its
// 3.5 characters of silence.
TEST(Win32Serial, WaitsNeverEndBeforeTheirTime) {
    Win32PComm api(Map());
    OpenAt9600(api);
    for (int ms : {1, 2, 3, 4, 7}) {
        for (int i = 0; i < 5; ++i) {
            const auto start = std::chrono::steady_clock::now();
            ASSERT_EQ(api.sio_wait(1, ms), 0);
            const auto took = std::chrono::duration_cast<std::chrono::microseconds>(
                                  std::chrono::steady_clock::now() - start)
                                  .count();
            EXPECT_GE(took, ms * 1000) << ms << " ms";
        }
    }
    EXPECT_EQ(api.sio_close(1), 0);
}

TEST(Win32Serial, SecondOpenOfAHeldPortIsRefusedAsBusy) {
    Win32PComm first(Map()), second(Map());
    ASSERT_EQ(first.sio_open(1), 0);
    EXPECT_EQ(second.sio_open(1), serial::SIO_OPENFAIL);
    EXPECT_EQ(second.sio_failure(1).kind, PortError::Busy);
    EXPECT_FALSE(second.sio_failure(1).text.empty());
    EXPECT_EQ(first.sio_open(1), serial::SIO_OPENFAIL);
    EXPECT_EQ(first.sio_failure(1).kind, PortError::Busy);
    ASSERT_EQ(first.sio_close(1), 0);
    ASSERT_EQ(second.sio_open(1), 0);
    EXPECT_EQ(second.sio_close(1), 0);
}

// Another program's object under the claim's name, of another kind or out of reach, does
// not deny the port: the open handle decides.
TEST(Win32Serial, AClaimThatCannotBeMadeNeverRefusesAPortThatOpened) {
    EXPECT_EQ(serial::Win32Backend::ClaimName("\\\\.\\COM1"), L"Global\\velta-port-COM1");
    HANDLE squatter =
        CreateEventW(nullptr, TRUE, FALSE, serial::Win32Backend::ClaimName("\\\\.\\COM1").c_str());
    ASSERT_NE(squatter, nullptr);
    Win32PComm api(Map());
    OpenAt9600(api);
    ASSERT_EQ(api.sio_write(1, kTemperatureRead.data(), static_cast<int>(kTemperatureRead.size())),
              static_cast<int>(kTemperatureRead.size()));
    EXPECT_EQ(ReadReply(api, kTemperatureReply.size()), kTemperatureReply);
    EXPECT_EQ(api.sio_close(1), 0);
    CloseHandle(squatter);
}

TEST(Win32Serial, MissingDevicesAreRefused) {
    Win32PComm api(Map());
    EXPECT_EQ(api.sio_open(2), serial::SIO_BADPORT);  // not in the map
    EXPECT_EQ(api.sio_portpath(2), "");
    EXPECT_EQ(api.sio_open(9), serial::SIO_OPENFAIL);  // in the map, no such device
    EXPECT_EQ(api.sio_failure(9).kind, PortError::Gone);
    EXPECT_FALSE(api.sio_failure(9).text.empty());
}

// Last: the module does not come back.
TEST(Win32Serial, PulledAdapterIsGoneAndNeverBlocks) {
    const QString control = qEnvironmentVariable("VELTA_MODULE_CONTROL");
    ASSERT_FALSE(control.isEmpty()) << "run through with-module.sh";
    Win32PComm api(Map());
    OpenAt9600(api);
    std::uint8_t buf[64];
    EXPECT_EQ(api.sio_read(1, buf, sizeof buf), 0);

    QFile unplug(QStringLiteral("Z:") + QDir::toNativeSeparators(control) +
                 QStringLiteral("\\unplug"));
    ASSERT_TRUE(unplug.open(QIODevice::WriteOnly));
    unplug.close();
    int r = 0;
    for (int i = 0; i < 100 && r != serial::SIO_GONE; ++i) {
        QThread::msleep(50);
        r = api.sio_read(1, buf, sizeof buf);
    }
    ASSERT_EQ(r, serial::SIO_GONE);
    EXPECT_EQ(api.sio_failure(1).kind, PortError::Gone);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(api.sio_read(1, buf, sizeof buf), serial::SIO_GONE);
    EXPECT_EQ(api.sio_wait(1, 1000), serial::SIO_GONE);
    EXPECT_EQ(api.sio_write(1, buf, 4), serial::SIO_GONE);
    EXPECT_EQ(api.sio_close(1), 0);
}

}  // namespace
