// Closing the window while a scan holds a port open: the port is closed, the engine and the
// port object are released, and nothing fires afterwards. This binary also runs under
// valgrind, which fails it on any definite leak.

#include <dirent.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEvent>
#include <climits>

#include "Events.h"
#include "ManualTime.h"
#include "MessageRecorder.h"
#include "Pty.h"
#include "Settings.h"
#include "TermiosPComm.h"
#include "TestEnv.h"
#include "WindowFixture.h"

namespace {

void RunDeferredDeletes() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Descriptors of this process open on the device path.
int DescriptorsOn(const std::string& path) {
    int count = 0;
    DIR* d = opendir("/proc/self/fd");
    if (!d)
        return -1;
    while (dirent* e = readdir(d)) {
        char target[PATH_MAX];
        const std::string link = std::string("/proc/self/fd/") + e->d_name;
        const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
        if (n > 0 && std::string(target, static_cast<std::size_t>(n)) == path)
            ++count;
    }
    closedir(d);
    return count;
}

}  // namespace

class HardeningWindowClose : public FrmMainTest {};

TEST_F(HardeningWindowClose, ClosingWithAScanHoldingAPortReleasesEverything) {
    Load({1, 2});
    w->Command1->click();
    // Run the scan until its engine holds a port open.
    for (int i = 0; i < 100 && port->open.empty(); ++i) time.Advance(10);
    ASSERT_FALSE(port->open.empty());
    ASSERT_NE(w->oAC, nullptr);

    w->close();
    EXPECT_TRUE(port->open.empty());
    EXPECT_EQ(w->oAC, nullptr);
    EXPECT_EQ(w->oComm, nullptr);
    time.Advance(3000);  // no tick may reach a released object
    RunDeferredDeletes();
    EXPECT_TRUE(port->open.empty());
    w.reset();
}

TEST(HardeningClose, ClosingInsideAScanStepOnATerminalFreesTheDevice) {
    testenv::ClearSettings();
    Pty pty;
    ASSERT_TRUE(pty.Ok());
    const QString app = toolkit::ExeName();
    toolkit::SaveSetting(app, "Ports", "Detect", "0");
    toolkit::SaveSetting(app, "Ports", "COM1", QString::fromStdString(pty.SlavePath()));
    const int before = DescriptorsOn(pty.SlavePath());

    ManualTime time;
    MessageRecorder msgs;
    auto w = std::make_unique<frmMain>();
    w->Show();
    ASSERT_EQ(w->ComboPort->count(), 1);
    // The user opens the port; the scan needs it closed first, as its button's tip says.
    w->cmdOpenPort->click();
    ASSERT_TRUE(w->oComm->PortOpen());
    w->cmdClosePort->click();
    w->Command1->click();

    // The window closes while the engine's step lets events run with COM1 open.
    bool closed = false;
    int heldWhenClosed = 0;
    toolkit::SetDoEventsHook([&] {
        if (!closed && w->oComm && w->oComm->PortOpen()) {
            closed = true;
            heldWhenClosed = DescriptorsOn(pty.SlavePath());
            w->close();
        }
    });
    for (int i = 0; i < 200 && !closed; ++i) time.Advance(10);
    toolkit::SetDoEventsHook({});
    ASSERT_TRUE(closed);
    EXPECT_EQ(heldWhenClosed, before + 1);
    time.Advance(3000);
    RunDeferredDeletes();
    EXPECT_EQ(DescriptorsOn(pty.SlavePath()), before);
    w.reset();

    // Lock and exclusive flag are gone: another open succeeds.
    serial::TermiosPComm other;
    EXPECT_EQ(other.sio_open(1), 0);
    EXPECT_EQ(other.sio_close(1), 0);
    EXPECT_TRUE(msgs.messages.empty());
}
