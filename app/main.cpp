#include <QApplication>

#include "Main.h"
#include "ModSignals.h"
#include "Widgets.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    toolkit::InstallFonts();
    ModSignals::Install();
    Module1::Main();
    return ModSignals::Finish(app.exec());
}
