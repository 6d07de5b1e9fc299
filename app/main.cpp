#include <QApplication>

#include "Main.h"
#include "Widgets.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    toolkit::InstallFonts();
    Module1::Main();
    return app.exec();
}
