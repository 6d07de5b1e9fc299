#include "BenchCommon.h"

#include <cstdio>

#include "cComm.h"
#include "frmMain.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "MessageBox.h"
#include "PComm.h"
#include "Settings.h"
#include "Widgets.h"

namespace bench {

namespace {
QStringList& MessageList() {
    static QStringList list;
    return list;
}
}  // namespace

void PrepareConsole(const std::vector<std::pair<int, std::string>>& ports) {
    const QString app = toolkit::ExeName();
    toolkit::SaveSetting(app, "Ports", "Detect", "0");
    for (const auto& [n, path] : ports)
        toolkit::SaveSetting(app, "Ports", QStringLiteral("COM%1").arg(n),
                             QString::fromStdString(path));
    toolkit::SetMessageSink([](const toolkit::Message& m) { MessageList().append(m.text); });
    toolkit::InstallFonts();
}

const QStringList& Messages() {
    return MessageList();
}

double NowMs() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

bool WaitFor(const std::function<bool()>& done, int timeoutMs) {
    const double end = NowMs() + timeoutMs;
    while (!done()) {
        if (NowMs() >= end)
            return false;
        // Sleeps in the loop until an event comes; the 1 ms check keeps the wake-up prompt.
        QEventLoop loop;
        QTimer::singleShot(1, Qt::PreciseTimer, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

void RunFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

double Median(std::vector<double> v) {
    return Percentile(std::move(v), 50);
}

double Percentile(std::vector<double> v, double p) {
    if (v.empty())
        return NAN;
    std::sort(v.begin(), v.end());
    const double rank = std::ceil(p / 100.0 * static_cast<double>(v.size()));
    const std::size_t i = rank < 1 ? 0 : static_cast<std::size_t>(rank) - 1;
    return v[std::min(i, v.size() - 1)];
}

Watchdog::Watchdog(int periodMs) : period_(periodMs) {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(periodMs);
    connect(&timer_, &QTimer::timeout, this, &Watchdog::OnTick);
    Reset();
    timer_.start();
}

void Watchdog::Reset() {
    last_ = NowMs();
    max_ = 0;
}

void Watchdog::OnTick() {
    const double now = NowMs();
    max_ = std::max(max_, now - last_);
    last_ = now;
}

double Watchdog::MaxGapMs() const {
    return std::max(max_, NowMs() - last_);
}

double Watchdog::MaxBlockMs() const {
    return std::max(0.0, MaxGapMs() - period_);
}

void Row(const std::string& name, const std::string& figure, const std::string& target, bool met) {
    std::printf("ROW|%s|%s|%s|%s\n", name.c_str(), figure.c_str(), target.c_str(),
                met ? "yes" : "NO");
    std::fflush(stdout);
}

std::string Fmt(double v, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

bool OpenCom1(frmMain& w, const QString& rate) {
    w.ComboPort->SetListIndex(w.ComboPort->findText(QStringLiteral("COM1")));
    w.Combt->SetListIndex(w.Combt->findText(rate));
    w.cmdOpenPort->click();
    if (w.oComm && w.oComm->PortOpen())
        return true;
    std::fprintf(stderr, "open failed: %s\n", qPrintable(Messages().join(QStringLiteral("; "))));
    return false;
}

// The window's scan of ports 1-16 with COM1 a silent terminal, COM2 the module at 115200 and
// the others absent, by its rules: 300 ms before the first candidate; per opened candidate
// its wait (max(100, 8 x 10 / rate x 4.5 x 1000)) and 10 ms; 56000 never opens, which costs
// 10 ms and skips the rest of the port, so the window does not reach 57600 or 115200 at all;
// a port that does not open costs 10 ms.
double WindowPortScanMs() {
    const int rates[] = {300, 600, 1200, 2400, 4800, 9600, 19200, 38400};
    double port = 0;
    for (int r : rates) port += std::max(100.0, std::round(8 * 10.0 / r * 4.5 * 1000)) + 10;
    port += 10;  // 56000
    return 300 + 2 * port + 14 * 10;
}

}  // namespace bench
