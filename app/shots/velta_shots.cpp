// Pictures of the console for the documentation: the splash, and the main window after it has
// read the temperature of a simulated module.
//   velta-shots OUTDIR [VELTA_SIM]
// Runs offscreen; without VELTA_SIM the main window is taken as it opens, with no port.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>

#include "Main.h"
#include "MessageBox.h"
#include "Settings.h"
#include "Widgets.h"
#include "frmMain.h"
#include "frmSplash.h"

namespace {

void RunEventsFor(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
}

bool Save(QWidget* w, const QString& path) {
    if (!w->grab().save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: velta-shots OUTDIR [VELTA_SIM]\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // A settings profile of its own: the pictures must not depend on the user's choices.
    QTemporaryDir profile;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(profile.path()));
    QApplication app(argc, argv);
    toolkit::InstallFonts();
    const QDir out(QString::fromLocal8Bit(argv[1]));
    const QString sim = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    // Messages of the load (no port) must not wait for a user.
    toolkit::SetMessageSink([](const toolkit::Message& m) {
        std::fprintf(stderr, "message: %s\n", qPrintable(m.text));
    });

    bool ok = true;
    {
        Module1::SplashActive = false;  // no count: the splash must not hand over here
        frmSplash splash;
        splash.Show();
        ok &= Save(&splash, out.filePath(QStringLiteral("splash.png")));
    }

    QProcess simProcess;
    const QString app_ = toolkit::ExeName();
    if (!sim.isEmpty()) {
        const QString link = profile.filePath(QStringLiteral("ttyVELTA"));
        simProcess.start(sim, {QStringLiteral("--link"), link, QStringLiteral("--temperature"),
                               QStringLiteral("23.6")});
        for (int i = 0; i < 100 && !QFileInfo::exists(link); ++i) QThread::msleep(20);
        toolkit::SaveSetting(app_, QStringLiteral("Ports"), QStringLiteral("COM1"), link);
        toolkit::SaveSetting(app_, QStringLiteral("Ports"), QStringLiteral("Detect"),
                             QStringLiteral("0"));
        toolkit::SaveSetting(app_, QStringLiteral("Config"), QStringLiteral("Baudrate"),
                             QStringLiteral("5"));
    } else {
        toolkit::SaveSetting(app_, QStringLiteral("Ports"), QStringLiteral("Detect"),
                             QStringLiteral("0"));
    }

    {
        frmMain w;
        w.Show();
        if (!sim.isEmpty()) {
            w.cmdOpenPort->click();
            w.Command8->click();
            RunEventsFor(1500);
        }
        RunEventsFor(100);
        ok &= Save(&w, out.filePath(QStringLiteral("main-window.png")));
        w.close();
    }
    if (simProcess.state() != QProcess::NotRunning) {
        simProcess.terminate();
        simProcess.waitForFinished(3000);
    }
    return ok ? 0 : 1;
}
