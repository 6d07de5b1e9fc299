/*
 * Starts the console: the command line is dealt with first, and only a run that needs a window
 * goes on to create the application object, choose the language, install the signal handling and
 * show the splash. The language and signal steps attach objects to the application, so it must
 * exist before them, and the language must be in place before the splash builds its translated
 * texts. Main only shows the splash; the program then lives in the event loop, whose status passes
 * through Finish.
 */
#include <QApplication>
#include <cstdio>
#include <cstring>
#include <optional>

#include "Main.h"
#include "ModLanguage.h"
#include "ModSignals.h"
#include "Running.h"
#include "Widgets.h"

namespace {

// --help and --version answer before any window or display is needed; a bad --lang stops
// there too.
int Answered(int argc, char** argv, std::optional<toolkit::Language>& lang) {
    // Arguments are taken in order and the first answer wins: "--help --lang xx" prints the help
    // and returns 0. Of several valid --lang options the last one counts.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("velta-console %s\n", VELTA_VERSION);
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::printf(
                "Usage: velta-console [--lang en|zh] [Qt options]\n"
                "The VELTA temperature transmitter's configuration and test console (a window).\n"
                "  --lang en|zh  the window's language, English or Chinese; kept for the next\n"
                "                starts (default: the one kept, else Chinese)\n"
                "  --help        this help\n"
                "  --version     the version\n"
                "Qt's own options, such as -platform NAME and -style NAME, are taken.\n"
                "The command line is velta(1): velta help.\n");
            return 0;
        }
        const char* value = nullptr;
        if (std::strcmp(argv[i], "--lang") == 0)
            value = i + 1 < argc ? argv[++i] : "";
        else if (std::strncmp(argv[i], "--lang=", 7) == 0)
            value = argv[i] + 7;
        if (value) {
            lang = toolkit::LanguageOf(QString::fromLocal8Bit(value));
            if (!lang) {
                std::fprintf(stderr, "velta-console: --lang takes en or zh, not '%s'\n", value);
                return 2;
            }
        }
    }
    // Not an exit status: it tells main to go on. Options not recognised here are left for
    // QApplication.
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    std::optional<toolkit::Language> lang;
    if (const int code = Answered(argc, argv, lang); code >= 0)
        return code;
    QApplication app(argc, argv);
    toolkit::InstallFonts();
    ModLanguage::Start(lang);
    ModSignals::Install();
    toolkit::MarkRunning();
    Module1::Main();
    return ModSignals::Finish(app.exec());
}
