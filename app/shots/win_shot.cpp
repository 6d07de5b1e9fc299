// velta-win-shot [--lang en|zh] OUTFILE: the picture of the Windows console for the guide, made
// under Wine by scripts/windows shots, in Chinese (the default) or English. COM1 is Wine's, with
// the simulated module behind it; the port is opened at 9600 and the temperature and the parameter
// panels are read before the picture is taken.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImageWriter>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <optional>
#include <string_view>

#include "MessageBox.h"
#include "ModLanguage.h"
#include "PComm.h"
#include "Settings.h"
#include "Widgets.h"
#include "cComm.h"
#include "frmMain.h"

namespace {

// Drives the real main window through a fixed series of button clicks and saves a grab of it as a
// PNG. Settings, language and message sink are put in place before the window is built; then the
// port is opened and the panels are read one after another. A read counts as answered once the
// number of receive markers in the monitor text changes within 5 seconds, with events processed
// meanwhile so the reply can arrive. Bad arguments exit with 2, a failed step with 1.
bool Read(frmMain& w, QPushButton* button) {
    const QString received = QCoreApplication::translate("frmMain", "接收: ");
    const int before = w.MonitorText().count(received);
    button->click();
    QElapsedTimer clock;
    clock.start();
    while (w.MonitorText().count(received) == before) {
        if (clock.elapsed() > 5000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int out = 1;  // OUTFILE
    std::optional<toolkit::Language> lang = toolkit::Language::Chinese;
    if (argc > 2 && std::string_view(argv[1]) == "--lang") {
        lang = toolkit::LanguageOf(QString::fromLatin1(argv[2]));
        out = 3;
    }
    // OUTFILE must be the last argument: argc is 2 without --lang and 4 with it. An unknown
    // language leaves lang empty and ends here too.
    if (argc != out + 1 || !lang) {
        std::fprintf(stderr, "usage: velta-win-shot [--lang en|zh] OUTFILE.png\n");
        return 2;
    }
    // Declared before the window so that it outlives it; the directory is deleted when main
    // returns.
    QTemporaryDir settings(QDir::tempPath() + "/velta-shot-XXXXXX");
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
    QApplication app(argc, argv);
    toolkit::InstallFonts();
    ModLanguage::Use(*lang);
    toolkit::SetMessageSink([](const toolkit::Message& m) {
        std::fprintf(stderr, "message: %s\n", qPrintable(m.text));
    });
    const QString name = toolkit::ExeName();
    toolkit::SaveSetting(name, "Ports", "Detect", "0");
    toolkit::SaveSetting(name, "Ports", "COM1", "\\\\.\\COM1");

    frmMain w;
    w.Show();
    w.Combt->SetListIndex(w.Combt->findText(QStringLiteral("9600")));
    w.cmdOpenPort->click();
    if (!w.oComm->PortOpen()) {
        std::fprintf(stderr, "COM1 did not open\n");
        return 1;
    }
    w.Slaveaddr->setText(QStringLiteral("1"));
    for (QPushButton* b : {w.Command8, w.Command20, w.Command12, w.Command7, w.Command65,
                           w.Command55, w.Command2, w.Command26, w.Command29}) {
        // One request at a time: the next button is clicked only after the previous reply shows in
        // the monitor.
        if (!Read(w, b)) {
            std::fprintf(stderr, "no reply to %s\n", qPrintable(b->objectName()));
            return 1;
        }
    }
    // Read only proves that something was logged; this checks that the value reached its field.
    if (w.CH1->text() != QStringLiteral("23.4")) {
        std::fprintf(stderr, "the temperature reads %s\n", qPrintable(w.CH1->text()));
        return 1;
    }
    QImageWriter writer(QString::fromLocal8Bit(argv[out]), "png");
    // PNG is lossless, so quality 0 only means the strongest compression.
    writer.setQuality(0);
    if (!writer.write(w.grab().toImage().convertToFormat(QImage::Format_RGB32))) {
        std::fprintf(stderr, "cannot write %s: %s\n", argv[out], qPrintable(writer.errorString()));
        return 1;
    }
    w.cmdClosePort->click();
    return 0;
}
