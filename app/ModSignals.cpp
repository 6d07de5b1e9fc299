#include "ModSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>

namespace ModSignals {
namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
// How long a hidden modal box may take to return before the windows close anyway.
constexpr int kModalWaitMs = 2000;

int g_pipe[2] = {-1, -1};
volatile sig_atomic_t g_received = 0;

void OnSignal(int sig) {
    const int saved = errno;
    if (g_received == 0)
        g_received = sig;
    const unsigned char b = static_cast<unsigned char>(sig);
    // A full pipe already holds a wake-up; nothing else may be done in a handler.
    [[maybe_unused]] const ssize_t n = write(g_pipe[1], &b, 1);
    errno = saved;
}

void CloseWindows(QPointer<QWidget> waitedFor, int waitedMs);

// A modal box runs a nested event loop inside some handler (the main window's load, a click):
// closing windows under it would pull them from code that is still running. The box is
// rejected first, and the windows close once it has returned and gone.
void CloseWindows(QPointer<QWidget> waitedFor, int waitedMs) {
    constexpr int kStepMs = 10;
    if (waitedFor && waitedMs < kModalWaitMs) {
        QTimer::singleShot(kStepMs,
                           [waitedFor, waitedMs] { CloseWindows(waitedFor, waitedMs + kStepMs); });
        return;
    }
    if (QWidget* modal = QApplication::activeModalWidget()) {
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
        CloseWindows(modal, 0);
        return;
    }
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isWindow() && w->isVisible())
            w->close();
    // Normally the last window's close has ended the loop already; this covers a run that has
    // no window up at this moment.
    QCoreApplication::quit();
}

void Drain(int fd) {
    unsigned char buf[64];
    while (read(fd, buf, sizeof buf) > 0) {
    }
}

}  // namespace

void Install() {
    if (g_pipe[0] >= 0)
        return;
    if (pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto* notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [notifier] {
        Drain(g_pipe[0]);
        // One close is enough; a second signal of the same kind kills at once (SA_RESETHAND),
        // for a user who does not want to wait.
        notifier->setEnabled(false);
        CloseWindows(nullptr, 0);
    });
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART | SA_RESETHAND;
    for (int sig : kSignals) sigaction(sig, &sa, nullptr);
}

int Received() {
    return g_received;
}

int Finish(int status) {
    const int sig = g_received;
    if (sig == 0)
        return status;
    struct sigaction sa {};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
    return 128 + sig;
}

}  // namespace ModSignals
