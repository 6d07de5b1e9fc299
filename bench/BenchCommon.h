#pragma once
// Shared set-up for the benchmarks: a private settings store, the real termios port layer,
// recorded messages, clocks, process figures and a watchdog for event-loop stalls.

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

class frmMain;

namespace bench {

// Call before QApplication: offscreen platform (unless a display platform is chosen) and a
// private XDG_CONFIG_HOME, so the run never touches the user's settings.
void PrepareProcess();

// Call after QApplication: "Detect"=0, the given COM<n> -> path entries, a fresh termios
// backend that will read them, message boxes recorded instead of shown, fonts installed.
void PrepareConsole(const std::vector<std::pair<int, std::string>>& ports);

// Messages the console tried to show since PrepareConsole.
const QStringList& Messages();

// Milliseconds on the monotonic clock, fractional.
double NowMs();

// Selects COM1 and the rate in the window's port panel and opens it; on failure prints the
// window's messages and returns false.
bool OpenCom1(frmMain& w, const QString& rate);

// Runs the event loop until done() holds or timeoutMs passes; true when done() held.
bool WaitFor(const std::function<bool()>& done, int timeoutMs);
// Runs the event loop for ms.
void RunFor(int ms);

// CPU time (user + system) of this process in ms.
double CpuMs();
// A line of /proc/self/status, in kB ("VmHWM", "VmRSS").
long StatusKb(const char* key);

double Median(std::vector<double> v);
double Percentile(std::vector<double> v, double p);  // p in 0..100, nearest rank

// Records the longest gap between ticks of a 5 ms precise timer: the longest time the event
// loop was blocked, to within the tick period.
class Watchdog : public QObject {
public:
    explicit Watchdog(int periodMs = 5);
    void Reset();               // starts a new phase
    double MaxGapMs() const;    // longest gap since Reset, including the gap open now
    double MaxBlockMs() const;  // MaxGapMs minus the period: time the loop could not run

private:
    void OnTick();
    QTimer timer_;
    int period_;
    double last_ = 0;
    double max_ = 0;
};

// A child process run to its end: wall time from fork to exit, its CPU time (user and
// system), its exit code (-1 when it did not exit), its standard output, and when each line of
// that output arrived (ms after the fork). Standard error goes to /dev/null.
struct Ran {
    double ms = 0;
    double cpuMs = 0;
    int code = -1;
    std::string out;
    std::vector<double> lineMs;
};
Ran RunProcess(std::vector<std::string> args);

// One "name | figure | target | met" row printed in a fixed form that run-all.sh collects.
void Row(const std::string& name, const std::string& figure, const std::string& target, bool met);

std::string Fmt(double v, int decimals = 1);

// The window's scan of ports 1-16 with COM1 a silent terminal, COM2 a module at 115200 and the
// others absent, in ms by its rules.
double WindowPortScanMs();

}  // namespace bench
