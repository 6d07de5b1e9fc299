// The adapter pulled out while the port is open, then plugged back at the same "Ports" path:
// no crash and no busy loop while it is gone, a clear message for a request, and after a
// close and an open the next Read is right.

#include <sys/stat.h>
#include <unistd.h>

#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include "ConsoleE2E.h"
#include "ProcStats.h"
#include "SimModule.h"

namespace {

sim::SimConfig At(const std::string& link, std::int16_t temperature) {
    sim::SimConfig c;
    c.linkPath = link;
    c.temperature = temperature;
    return c;
}

bool Exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

}  // namespace

class HardeningUnplug : public ConsoleE2E, public ::testing::WithParamInterface<bool> {};

TEST_P(HardeningUnplug, PulledWhileOpenThenBackAtTheSamePath) {
    const bool dangling = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string link = dir.filePath("adapter").toStdString();
    auto module = std::make_unique<sim::SimModule>(At(link, 234));
    std::string error;
    ASSERT_TRUE(module->Start(&error)) << error;
    Load(link);
    Open("9600");
    ASSERT_TRUE(Request(w->Command8));
    EXPECT_EQ(w->CH1->text(), "23.4");

    // Pulled: the terminal goes, and its path vanishes or is left pointing nowhere.
    module.reset();
    ASSERT_FALSE(Exists(link));
    if (dangling) {
        ASSERT_EQ(symlink("/dev/pts/velta-no-such-terminal", link.c_str()), 0);
    }

    // The poll goes on meeting the vanished device: it must not spin.
    WaitUntil([] { return false; }, 200);
    const double cpuBefore = hardening::CpuMs();
    QEventLoop idle;
    QTimer::singleShot(2000, &idle, &QEventLoop::quit);
    idle.exec();
    const double cpuMs = hardening::CpuMs() - cpuBefore;
    RecordProperty("cpu_ms_over_2s", std::to_string(cpuMs));
    EXPECT_LT(cpuMs, 20.0);  // 1% of one core

    w->Command8->click();
    ASSERT_EQ(msgs.messages.size(), 1u);
    EXPECT_EQ(msgs.messages[0].text, "发送失败: 串口无法写入!\n串口设备已不存在 (已拔出?)。");
    EXPECT_EQ(w->CH1->text(), " ");
    msgs.Clear();

    // Reopening while it is still out says so.
    w->cmdClosePort->click();
    w->cmdOpenPort->click();
    ASSERT_EQ(msgs.messages.size(), 1u);
    EXPECT_EQ(msgs.messages[0].text, "串口打开失败: COM1\n串口设备已不存在 (已拔出?)。");
    EXPECT_FALSE(w->oComm->PortOpen());
    msgs.Clear();

    // Plugged back: a new terminal behind the same path.
    module = std::make_unique<sim::SimModule>(At(link, 251));
    ASSERT_TRUE(module->Start(&error)) << error;
    Open("9600");
    ASSERT_TRUE(Request(w->Command8));
    EXPECT_EQ(w->CH1->text(), "25.1");
    EXPECT_TRUE(msgs.messages.empty());
}

INSTANTIATE_TEST_SUITE_P(PathGoneOrDangling, HardeningUnplug, ::testing::Bool());
