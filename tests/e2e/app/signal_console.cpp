// The console as velta-console starts it (splash, main window, signal handling), driven for
// the tests: once the main window is up it opens the selected port and prints "open 1".
// Message boxes are printed instead of shown.

#include <QApplication>
#include <QTimer>
#include <cstdlib>
#include <iostream>

#include "Main.h"
#include "MessageBox.h"
#include "ModSignals.h"
#include "Widgets.h"
#include "cComm.h"
#include "frmMain.h"

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    toolkit::InstallFonts();
    toolkit::SetMessageSink([](const toolkit::Message& m) {
        std::cout << "message: " << m.text.toStdString() << std::endl;
    });
    ModSignals::Install();
    Module1::Main();
    QTimer driver;
    driver.setInterval(20);
    QObject::connect(&driver, &QTimer::timeout, [&driver] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* m = qobject_cast<frmMain*>(w);
            if (!m || !m->isVisible() || !m->oComm)
                continue;
            driver.stop();
            m->cmdOpenPort->click();
            std::cout << "open " << (m->oComm->PortOpen() ? 1 : 0) << std::endl;
            return;
        }
    });
    driver.start();
    return ModSignals::Finish(app.exec());
}
