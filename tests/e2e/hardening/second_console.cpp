// A second console for the tests: loads the window on the termios layer, reports what it
// listed, opens the selected port when a line arrives on stdin, and reports the outcome.
// Every message box is printed instead of shown, its line breaks as " | ".

#include <QApplication>
#include <cstdlib>
#include <iostream>
#include <string>

#include "MessageBox.h"
#include "cComm.h"
#include "frmMain.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    toolkit::SetMessageSink([](const toolkit::Message& m) {
        QString text = m.text;
        text.replace(QStringLiteral("\n"), QStringLiteral(" | "));
        std::cout << "message: " << text.toStdString() << std::endl;
    });
    frmMain w;
    w.Show();
    std::cout << "listed " << w.ComboPort->count() << std::endl;
    std::string line;
    std::getline(std::cin, line);
    w.cmdOpenPort->click();
    std::cout << "open " << (w.oComm->PortOpen() ? 1 : 0) << std::endl;
    w.close();
    return 0;
}
