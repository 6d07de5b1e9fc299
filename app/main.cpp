#include <QApplication>
#include <cstdio>
#include <cstring>

#include "Main.h"
#include "ModSignals.h"
#include "Running.h"
#include "Widgets.h"

namespace {

// --help and --version answer before any window or display is needed.
int Answered(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("velta-console %s\n", VELTA_VERSION);
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::printf(
                "Usage: velta-console [Qt options]\n"
                "The VELTA temperature transmitter's configuration and test console (a window).\n"
                "  --help      this help\n"
                "  --version   the version\n"
                "Qt's own options, such as -platform NAME and -style NAME, are taken.\n"
                "The command line is velta(1): velta help.\n");
            return 0;
        }
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    if (const int code = Answered(argc, argv); code >= 0)
        return code;
    QApplication app(argc, argv);
    toolkit::InstallFonts();
    ModSignals::Install();
    toolkit::MarkRunning();
    Module1::Main();
    return ModSignals::Finish(app.exec());
}
