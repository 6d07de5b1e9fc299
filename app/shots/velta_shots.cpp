// Pictures of the console for the user guide: the splash, then the main window at each step
// the guide describes, driven offscreen against a simulated module.
//   velta-shots [--lang en|zh] OUTDIR VELTA_SIM
// In Chinese (the default) for docs/guide.md, in English for docs/guide.en.md.
// Every step checks that the window reached the state its picture is meant to show, so a
// broken step fails the run instead of leaving a misleading picture.

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QImageWriter>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string_view>

#include "Main.h"
#include "MessageBox.h"
#include "ModLanguage.h"
#include "PComm.h"
#include "Ser2net.h"
#include "Settings.h"
#include "SimModule.h"
#include "Widgets.h"
#include "frmMain.h"
#include "frmSplash.h"
#include "frmTrend.h"

namespace {

void RunEventsFor(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
}

bool WaitFor(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

// A palette of the 256 commonest colours when that covers the picture: a window of flat
// controls has few colours beyond the edges of its anti-aliased text, which take the
// nearest entry. The file shrinks to about half; a picture of many colours stays as it is.
QImage Compact(const QImage& picture) {
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    QHash<QRgb, qsizetype> counts;
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x) ++counts[line[x]];
    }
    if (counts.size() > 1024)
        return rgb;
    QList<std::pair<qsizetype, QRgb>> byCount;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        byCount.append({it.value(), it.key()});
    // Ties broken by colour, so the palette is the same on every run.
    std::sort(byCount.begin(), byCount.end(), std::greater<>());
    QList<QRgb> table;
    for (qsizetype i = 0; i < byCount.size() && i < 256; ++i) table.append(byCount[i].second);
    return rgb.convertToFormat(QImage::Format_Indexed8, table, Qt::ThresholdDither);
}

class Shots {
public:
    explicit Shots(QDir out) : out_(std::move(out)) {}

    bool Save(QWidget* w, const QString& name) {
        const QString path = out_.filePath(name);
        QImageWriter writer(path, "png");
        writer.setQuality(0);  // strongest compression: the pictures live in the repository
        if (!writer.write(Compact(w->grab().toImage()))) {
            std::fprintf(stderr, "cannot write %s: %s\n", qPrintable(path),
                         qPrintable(writer.errorString()));
            ok_ = false;
            return false;
        }
        std::printf("%s\n", qPrintable(path));
        return true;
    }

    // A picture is taken only of the state it is meant to show.
    bool Expect(bool condition, const char* what) {
        if (!condition) {
            std::fprintf(stderr, "velta-shots: %s\n", what);
            ok_ = false;
        }
        return condition;
    }

    bool ok() const { return ok_; }

private:
    QDir out_;
    bool ok_ = true;
};

// The window's text in the language the pictures are made in.
QString Word(const char* context, const char* chinese) {
    return QCoreApplication::translate(context, chinese);
}

int Count(const QString& text, const QString& what) {
    return static_cast<int>(text.count(what));
}

// Clicks a button that sends one request and waits until its reply has been logged.
bool Exchange(frmMain& w, QPushButton* button) {
    const QString received = Word("frmMain", "接收: ");
    const int before = Count(w.MonitorText(), received);
    button->click();
    // A reply is logged about 0.45 s after the click; a lost one must not hang the run.
    return WaitFor([&] { return Count(w.MonitorText(), received) > before; }, 3000);
}

}  // namespace

int main(int argc, char** argv) {
    int first = 1;  // OUTDIR
    std::optional<toolkit::Language> lang = toolkit::Language::Chinese;
    if (argc > 2 && std::string_view(argv[1]) == "--lang") {
        lang = toolkit::LanguageOf(QString::fromLatin1(argv[2]));
        first = 3;
    }
    if (argc != first + 2 || !lang) {
        std::fprintf(stderr, "usage: velta-shots [--lang en|zh] OUTDIR VELTA_SIM\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // A settings profile of its own: the pictures must not depend on the user's choices.
    QTemporaryDir profile;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(profile.path()));
    QApplication app(argc, argv);
    toolkit::InstallFonts();
    ModLanguage::Use(*lang);
    Shots shots{QDir(QString::fromLocal8Bit(argv[first]))};
    const QString sim = QString::fromLocal8Bit(argv[first + 1]);

    // Messages must not wait for a user; the last one is kept for its own picture.
    std::optional<toolkit::Message> lastMessage;
    toolkit::SetMessageSink([&](const toolkit::Message& m) {
        std::fprintf(stderr, "message: %s\n", qPrintable(m.text));
        lastMessage = m;
    });

    {
        Module1::SplashActive = false;  // no count: the splash must not hand over here
        frmSplash splash;
        splash.Show();
        shots.Save(&splash, QStringLiteral("splash.png"));
    }

    // A steady temperature and a fixed ID, so that the pictures come out the same every run.
    QProcess simProcess;
    const QString link = profile.filePath(QStringLiteral("ttyVELTA"));
    simProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    simProcess.start(sim, {QStringLiteral("--link"), link, QStringLiteral("--temperature"),
                           QStringLiteral("23.6"), QStringLiteral("--id"), QStringLiteral("4660")});
    for (int i = 0; i < 150 && !QFileInfo::exists(link); ++i) QThread::msleep(20);
    if (!shots.Expect(QFileInfo::exists(link), "the simulated module did not start"))
        return 1;
    const QString app_ = toolkit::ExeName();
    toolkit::SaveSetting(app_, QStringLiteral("Ports"), QStringLiteral("COM1"), link);
    toolkit::SaveSetting(app_, QStringLiteral("Ports"), QStringLiteral("Detect"),
                         QStringLiteral("0"));

    {
        frmMain w;
        w.Show();
        RunEventsFor(100);

        // 1. A first run: COM1 listed and selected, nothing stored, so the baud list shows 300.
        if (shots.Expect(w.ComboPort->Text() == QStringLiteral("COM1") &&
                             w.cmdOpenPort->isEnabled() && !w.cmdClosePort->isEnabled(),
                         "start: COM1 is not selected with the port closed"))
            shots.Save(&w, QStringLiteral("step-1-start.png"));

        // 2. 9600, 1, None, opened.
        w.Combt->SetListIndex(5);
        w.cmdOpenPort->click();
        RunEventsFor(100);
        if (shots.Expect(w.cmdClosePort->isEnabled() && !w.Combt->isEnabled(),
                         "open: COM1 did not open at 9600"))
            shots.Save(&w, QStringLiteral("step-2-open.png"));

        // 3. The temperature of station 1.
        w.Slaveaddr->setText(QStringLiteral("1"));
        if (shots.Expect(Exchange(w, w.Command8) && w.CH1->text() == QStringLiteral("23.6"),
                         "temperature: no reading of 23.6"))
            shots.Save(&w, QStringLiteral("step-3-temperature.png"));

        // 4. Every shown panel read, one request after the other.
        bool all = true;
        for (QPushButton* read : {w.Command20, w.Command12, w.Command7, w.Command65, w.Command55,
                                  w.Command2, w.Command26, w.Command29})
            all &= Exchange(w, read);
        for (QLineEdit* box : {w.fhGPRSaddr, w.zhsj, w.just1, w.SNEDTIME, w.random_ID})
            all &= !box->text().trimmed().isEmpty();
        for (toolkit::ComboBox* list : {w.bt, w.usart_stop, w.usart_PS})
            all &= list->ListIndex() >= 0;
        if (shots.Expect(all, "parameters: a panel stayed empty"))
            shots.Save(&w, QStringLiteral("step-4-parameters.png"));

        // 5. A write: the offset set to 1.5, then read back.
        w.just1->setText(QStringLiteral("1.5"));
        const bool written = Exchange(w, w.Command3);
        if (shots.Expect(
                written && Exchange(w, w.Command2) && w.just1->text() == QStringLiteral("1.5"),
                "write: the offset did not read back as 1.5"))
            shots.Save(&w, QStringLiteral("step-5-write.png"));

        // 6. Restart; the module accepts a reset for two seconds after it.
        if (shots.Expect(Exchange(w, w.Command38), "restart: no reply"))
            shots.Save(&w, QStringLiteral("step-6-restart.png"));

        // 7. Reset of the communication parameters, broadcast as the guide's procedure does.
        w.Slaveaddr->setText(QStringLiteral("0"));
        lastMessage.reset();
        const bool reset = Exchange(w, w.Command61);
        if (shots.Expect(reset && lastMessage && lastMessage->text == Word("frmMain", "复位成功"),
                         "reset: no \"复位成功\"")) {
            shots.Save(&w, QStringLiteral("step-7-reset.png"));
            // The box the console shows for it, built the same way but not waited on.
            QMessageBox box(QMessageBox::NoIcon, lastMessage->title, lastMessage->text,
                            QMessageBox::Ok);
            box.show();
            RunEventsFor(100);
            shots.Save(&box, QStringLiteral("step-7-reset-message.png"));
        }

        // A refused set and an unanswered one, as the console says them.
        auto saveMessage = [&](const QString& name) {
            QMessageBox box(QMessageBox::Information, lastMessage->title, lastMessage->text,
                            QMessageBox::Ok);
            box.show();
            RunEventsFor(100);
            shots.Save(&box, name);
        };
        const QString updateTime = w.zhsj->text();  // what the later pictures show
        const QString station = w.fhGPRSaddr->text();
        w.Slaveaddr->setText(QStringLiteral("1"));
        w.fhGPRSaddr->setText(QStringLiteral("248"));  // the window sends it, the module refuses it
        lastMessage.reset();
        const bool refused = Exchange(w, w.Command21);
        if (shots.Expect(refused && lastMessage &&
                             lastMessage->text.startsWith(
                                 Word("frmMain", "模块拒绝设置 (%1): %2").section('(', 0, 0)),
                         "refusal: the station 248 was not refused"))
            saveMessage(QStringLiteral("refused-message.png"));
        w.fhGPRSaddr->setText(station);
        w.Slaveaddr->setText(QStringLiteral("9"));  // no module answers there
        w.zhsj->setText(QStringLiteral("30"));
        lastMessage.reset();
        w.Command16->click();
        const bool unanswered = WaitFor([&] { return lastMessage.has_value(); }, 3000);
        if (shots.Expect(unanswered && lastMessage->text.startsWith(
                                           Word("frmMain", "模块无应答 (%1)").section('(', 0, 0)),
                         "no answer: no \"模块无应答\""))
            saveMessage(QStringLiteral("unanswered-message.png"));
        w.Slaveaddr->setText(QStringLiteral("1"));
        w.zhsj->setText(updateTime);

        // 8. The monitor cleared.
        w.Command23->click();
        RunEventsFor(50);
        if (shots.Expect(w.MonitorText().trimmed().isEmpty(), "clear: the monitor kept text"))
            shots.Save(&w, QStringLiteral("step-8-clear.png"));

        // 9. A scan with the port closed: the button is hidden, its handler is not.
        w.cmdClosePort->click();
        w.Command1_Click();
        const bool scanned =
            WaitFor([&] { return w.MonitorText().contains(Word("frmMain", "检测完成!")); }, 20000);
        RunEventsFor(100);
        if (shots.Expect(scanned && w.MonitorText().contains(Word("frmMain", "通讯正常")) &&
                             w.Combt->Text() == QStringLiteral("9600"),
                         "scan: the module was not found at 9600"))
            shots.Save(&w, QStringLiteral("step-9-scan.png"));

        w.close();
    }

    // 10. The same module behind a device server: ser2net on 127.0.0.1 with an RFC 2217
    // accepter, mapped as COM2 beside COM1.
    Ser2net server(QFileInfo(link).canonicalFilePath().toStdString(), Ser2net::Kind::Rfc2217);
    {
        std::string why;
        if (!shots.Expect(server.Start(&why), "remote: ser2net did not start")) {
            std::fprintf(stderr, "%s\n", why.c_str());
            return 1;
        }
        const QString entry = QString::fromStdString(server.Entry());
        toolkit::SaveSetting(app_, QStringLiteral("Ports"), QStringLiteral("COM2"), entry);

        frmMain w;
        w.Show();
        RunEventsFor(100);
        w.ComboPort->SetListIndex(w.ComboPort->findText(QStringLiteral("COM2")));
        w.Combt->SetListIndex(w.Combt->findText(QStringLiteral("9600")));
        // ser2net may still be setting up its listener: try the open a few times.
        for (int i = 0; i < 20 && !w.cmdClosePort->isEnabled(); ++i) {
            RunEventsFor(100);
            lastMessage.reset();
            w.cmdOpenPort->click();
        }
        w.Slaveaddr->setText(QStringLiteral("1"));
        w.Command23->click();
        const bool ex = Exchange(w, w.Command8);
        if (shots.Expect(w.cmdClosePort->isEnabled() && ex &&
                             // 23.6 plus the offset of 1.5 written in step 5
                             w.CH1->text() == QStringLiteral("25.1") &&
                             w.ComboPort->itemData(1, Qt::ToolTipRole).toString() == entry,
                         "remote: no reading of 25.1 through COM2"))
            shots.Save(&w, QStringLiteral("step-remote.png"));
        w.close();
    }
    server.Stop();
    simProcess.terminate();
    simProcess.waitForFinished(3000);

    // 11. The trend window against a module whose temperature drifts; the module's clock runs
    // three times as fast, so that its one-minute swing shows twice in the picture's 40 s.
    {
        sim::SimConfig drifting;
        drifting.temperature = 236;
        drifting.driftTenths = 25;
        const auto origin = std::chrono::steady_clock::now();
        drifting.clock = [origin] {
            return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                  std::chrono::steady_clock::now() - origin)
                                                  .count()) *
                   3;
        };
        sim::SimModule module(drifting);
        std::string why;
        if (!shots.Expect(module.Start(&why), "trend: the drifting module did not start")) {
            std::fprintf(stderr, "%s\n", why.c_str());
            return 1;
        }
        toolkit::SaveSetting(app_, QStringLiteral("Ports"), QStringLiteral("COM3"),
                             QString::fromStdString(module.SlavePath()));
        frmMain w;
        w.Show();
        RunEventsFor(100);
        w.ComboPort->SetListIndex(w.ComboPort->findText(QStringLiteral("COM3")));
        w.Combt->SetListIndex(w.Combt->findText(QStringLiteral("9600")));
        w.cmdOpenPort->click();
        w.Slaveaddr->setText(QStringLiteral("1"));
        w.cmdTrend->click();
        frmTrend* trend = w.Trend();
        if (!shots.Expect(trend && w.cmdClosePort->isEnabled(), "trend: no window or port")) {
            return 1;
        }
        trend->cboSpan->setCurrentIndex(0);  // 1 minute
        trend->txtInterval->setValue(1);
        trend->cmdStart->click();
        RunEventsFor(40000);
        int readings = 0, rises = 0, falls = 0;
        const auto& samples = trend->Series().Samples();
        for (std::size_t i = 0; i < samples.size(); ++i) {
            readings += samples[i].HasValue();
            if (i > 0 && samples[i].HasValue() && samples[i - 1].HasValue()) {
                rises += samples[i].Tenths() > samples[i - 1].Tenths();
                falls += samples[i].Tenths() < samples[i - 1].Tenths();
            }
        }
        trend->Refresh();
        RunEventsFor(100);
        if (shots.Expect(readings >= 35 && rises > 5 && falls > 5,
                         "trend: the curve does not rise and fall over 35 readings"))
            shots.Save(trend, QStringLiteral("trend.png"));
        trend->cmdStop->click();
        w.close();
    }
    return shots.ok() ? 0 : 1;
}
