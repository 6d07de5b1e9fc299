// The trend window on the fake port layer and the manual clock: its reads and their timing
// beside the panels' requests, gaps, the scrolling window of time, the log file and the picture.

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QImage>
#include <QPointer>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "FileDialog.h"
#include "RequestCycle.h"
#include "WindowFixture.h"
#include "frmTrend.h"

namespace {

const std::string kRead1 = "01 03 00 00 00 01 84 0A";

ByteArray Temperature(std::uint16_t raw, std::uint8_t station = 1) {
    return Module1::WithCRC({station, 0x03, 0x02, static_cast<std::uint8_t>(raw >> 8),
                             static_cast<std::uint8_t>(raw & 0xFF)});
}

class TrendTest : public FrmMainTest {
protected:
    ~TrendTest() override { toolkit::SetSaveFileHook({}); }

    frmTrend* OpenTrend(int intervalS = 2) {
        LoadAndOpen();
        w->cmdTrend->click();
        frmTrend* t = w->Trend();
        EXPECT_NE(t, nullptr);
        t->txtInterval->setValue(intervalS);
        return t;
    }

    // Plays the module: every temperature read written is answered with the next value
    // (nullopt: no answer); time moves in poll steps.
    void Serve(std::uint32_t ms) {
        for (std::uint32_t done = 0; done < ms; done += 10) {
            while (served_ < port->writes.size()) {
                const ByteArray& sent = port->writes[served_++].bytes;
                readTimes.push_back(time.Now());
                if (Module1::GetHEXString(sent) != kRead1)
                    continue;
                std::optional<std::uint16_t> v =
                    values.empty() ? std::optional<std::uint16_t>{} : values.front();
                if (!values.empty())
                    values.erase(values.begin());
                if (v)
                    port->QueueRead(1, Temperature(*v));
            }
            time.Advance(10);
        }
    }

    int TrendReads() {
        int n = 0;
        for (const auto& wr : port->writes) n += Module1::GetHEXString(wr.bytes) == kRead1;
        return n;
    }

    std::vector<std::optional<std::uint16_t>> values;
    std::vector<std::uint32_t> readTimes;  // when each write went out
    std::size_t served_ = 0;
};

}  // namespace

TEST_F(TrendTest, OneWindowAtATimeGoingWithTheMainWindow) {
    frmTrend* t = OpenTrend();
    EXPECT_EQ(t->windowTitle(), QStringLiteral("温度曲线"));
    EXPECT_TRUE(t->isVisible());
    EXPECT_EQ(w->cmdTrend->text(), QStringLiteral("曲线"));
    EXPECT_EQ(w->cmdTrend->geometry(), toolkit::TwipsRect(6960, 4440, 1335, 495));
    w->cmdTrend->click();
    EXPECT_EQ(w->Trend(), t);

    QPointer<frmTrend> alive(t);
    t->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(alive.isNull());
    w->cmdTrend->click();
    alive = w->Trend();
    ASSERT_TRUE(alive);
    EXPECT_NE(alive.data(), nullptr);
    w->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(alive.isNull());
}

TEST_F(TrendTest, ReadsOncePerIntervalAndPlotsEachAnswer) {
    frmTrend* t = OpenTrend(2);
    values = {236, 237, 239, 240, 238};
    t->cmdStart->click();
    EXPECT_FALSE(t->cmdStart->isEnabled());
    Serve(9000);  // reads at 0, 2, 4, 6 and 8 s

    ASSERT_EQ(TrendReads(), 5);
    for (std::size_t i = 1; i < readTimes.size(); ++i)
        EXPECT_EQ(readTimes[i] - readTimes[i - 1], 2000u) << i;
    const auto& s = t->Series().Samples();
    ASSERT_EQ(s.size(), 5u);
    EXPECT_EQ(s[2].Tenths(), 239);
    EXPECT_EQ(s[2].station, 1);
    EXPECT_EQ(t->lblCurrent->text(), QStringLiteral("23.8 ℃"));
    EXPECT_EQ(t->lblStats->text(), QStringLiteral("最低 23.6   最高 24   平均 23.8"));
    // The trend's reads keep their own kind: the panels' displays and RequestKind are the
    // user's.
    EXPECT_EQ(w->CH1->text(), QString());
    EXPECT_EQ(w->RequestKind, 0);
    // The traffic monitor shows them as every other request.
    EXPECT_EQ(w->MonitorText().count(QStringLiteral("发送: \r\n") + QString::fromStdString(kRead1)),
              5);

    t->cmdStop->click();
    Serve(6000);
    EXPECT_EQ(TrendReads(), 5);
}

TEST_F(TrendTest, NoReadWhileAnotherRequestOfTheWindowWaits) {
    frmTrend* t = OpenTrend(2);  // due at 0, 2, 4, 6 ... s
    values = {236, 237, 238, 239, 240};
    const std::uint32_t start = time.Now();
    const auto until = [&](std::uint32_t rel) { Serve(start + rel - time.Now()); };
    t->cmdStart->click();
    until(1900);
    ASSERT_EQ(TrendReads(), 1);
    // The user reads the station address just before the trend's next read is due, and its
    // answer comes 1.1 s late: a reply names no register, so the trend's read waits for it
    // rather than take it for a temperature.
    w->Command20->click();
    until(3000);
    EXPECT_EQ(TrendReads(), 1);
    port->QueueRead(1, Temperature(1));  // 01 03 02 00 01: the station's answer
    until(3700);
    EXPECT_EQ(w->fhGPRSaddr->text(), QStringLiteral("1"));
    ASSERT_EQ(TrendReads(), 2);
    EXPECT_GE(readTimes.back() - start, 3300u);
    EXPECT_LE(readTimes.back() - start, 3500u + TrendFeed::kRetryMs);
    until(5400);
    ASSERT_EQ(TrendReads(), 3);  // at 4 s, on time
    // Never answered: the trend waits until an answer would be too late.
    w->Command20->click();
    until(5400 + RequestCycle::kLateMs - 10);
    EXPECT_EQ(TrendReads(), 3);
    until(5400 + RequestCycle::kLateMs + TrendFeed::kRetryMs + 10);
    ASSERT_EQ(TrendReads(), 4);
    // A write waiting for its echo holds the next read back; the echo lets it go.
    until(11900);
    ASSERT_EQ(TrendReads(), 4);  // at 10.4 s, then due at 12 s
    w->zhsj->setText(QStringLiteral("30"));
    w->Command16->click();
    const ByteArray write = port->writes.back().bytes;
    until(12200);
    port->QueueRead(1, write);
    until(12600);
    EXPECT_EQ(TrendReads(), 4);
    until(13000);
    ASSERT_EQ(TrendReads(), 5);
    EXPECT_LE(readTimes.back() - start, 12800u + TrendFeed::kRetryMs);
    until(13500);
    EXPECT_TRUE(TakeMessages().empty());
    // Every reading is the temperature: the station's late answer is not among them.
    const auto& s = t->Series().Samples();
    ASSERT_EQ(s.size(), 5u);
    for (const TrendSample& sample : s) EXPECT_GE(sample.Tenths(), 236);
}

// A reply names no register: a panel's request made while the trend's read is on the line
// waits for that answer, so neither answer can fill the other's display.
TEST_F(TrendTest, APanelsRequestWaitsForTheTrendsAnswer) {
    frmTrend* t = OpenTrend(10);
    const std::uint32_t start = time.Now();
    const auto until = [&](std::uint32_t rel) { time.Advance(start + rel - time.Now()); };
    t->cmdStart->click();
    ASSERT_EQ(LastWrite(), kRead1);
    until(100);
    w->Command20->click();  // the station address
    EXPECT_EQ(port->writes.size(), 1u);
    port->QueueRead(1, Temperature(236));
    until(700);
    EXPECT_EQ(w->fhGPRSaddr->text(), QStringLiteral(" "));
    EXPECT_EQ(t->Series().Samples().size(), 1u);
    EXPECT_EQ(t->Series().Samples().back().Tenths(), 236);
    ASSERT_EQ(port->writes.size(), 2u);
    EXPECT_EQ(LastWrite(), "01 03 00 01 00 01 D5 CA");
    Reply(Temperature(1));  // 01 03 02 00 01: the station's answer
    EXPECT_EQ(w->fhGPRSaddr->text(), QStringLiteral("1"));
    EXPECT_EQ(t->Series().Samples().size(), 1u);

    // No answer to the trend's read: its second over, the trend has a gap; the panel's read
    // goes once an answer to the trend's would be too late, so it cannot be taken for it.
    until(10000);
    ASSERT_EQ(LastWrite(), kRead1);
    until(10200);
    w->Command12->click();
    until(11010);
    EXPECT_EQ(t->Series().Samples().back().status, TrendSample::Status::NoAnswer);
    until(10000 + RequestCycle::kLateMs - 10);
    EXPECT_EQ(LastWrite(), kRead1);
    until(10000 + RequestCycle::kLateMs + 10);
    EXPECT_EQ(LastWrite(), "01 03 00 02 00 01 25 CA");
    EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(TrendTest, GapsForNoAnswerAndTheSensorsErrorValue) {
    frmTrend* t = OpenTrend(2);
    values = {236, std::nullopt, 0xF800, 240};
    t->cmdStart->click();
    Serve(7000);

    const auto& s = t->Series().Samples();
    ASSERT_EQ(s.size(), 4u);
    using S = TrendSample::Status;
    EXPECT_EQ(s[0].status, S::Ok);
    EXPECT_EQ(s[1].status, S::NoAnswer);
    EXPECT_EQ(s[1].station, 1);
    EXPECT_EQ(s[2].status, S::SensorError);
    EXPECT_EQ(s[3].status, S::Ok);
    for (const auto& g : {s[1], s[2]}) EXPECT_FALSE(g.HasValue());
    // Not values: the error value is not -204.8 in the figures, nor the scale.
    EXPECT_EQ(t->lblStats->text(), QStringLiteral("最低 23.6   最高 24   平均 23.8"));
    const auto [lo, hi] = t->picTrend->YRange();
    EXPECT_GT(lo, 20.0);
    EXPECT_LT(hi, 30.0);
    EXPECT_EQ(t->lblCurrent->text(), QStringLiteral("24 ℃"));

    // With the port closed each interval is a gap of its own, and nothing is sent or said.
    w->cmdClosePort->click();
    const std::size_t writes = port->writes.size();
    Serve(4000);
    EXPECT_EQ(port->writes.size(), writes);
    EXPECT_EQ(s.back().status, S::NotOpen);
    EXPECT_EQ(t->lblCurrent->text(), QStringLiteral("--"));
    EXPECT_TRUE(t->lblStatus->text().contains(QStringLiteral("串口未打开")));
    EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(TrendTest, AutoSendFramesArePlottedWithoutReads) {
    frmTrend* t = OpenTrend(60);
    values = {230, 230};
    t->cmdStart->click();
    Serve(1000);
    ASSERT_EQ(TrendReads(), 1);
    // Frames that answer nothing are readings once the window shows them as the live
    // temperature: after the user's own temperature Read.
    port->QueueRead(1, Temperature(231));
    Serve(5000);
    EXPECT_EQ(t->Series().Samples().size(), 1u);
    w->Command8->click();
    Serve(1000);
    for (std::uint16_t v : {231, 232, 233}) {
        port->QueueRead(1, Temperature(v));
        Serve(5000);
    }
    EXPECT_EQ(TrendReads(), 2);
    EXPECT_EQ(w->CH1->text(), QStringLiteral("23.3"));
    ASSERT_EQ(t->Series().Samples().size(), 5u);
    EXPECT_EQ(t->Series().Samples().back().Tenths(), 233);
    // A frame of another station answers nothing here and is no reading of this module.
    port->QueueRead(1, Temperature(300, 7));
    Serve(1000);
    EXPECT_EQ(t->Series().Samples().size(), 5u);
}

TEST_F(TrendTest, TheWindowOfTimeScrollsWithTheClock) {
    frmTrend* t = OpenTrend(10);
    t->cboSpan->setCurrentIndex(0);  // 1 minute
    EXPECT_EQ(t->SpanMs(), 60000);
    values = {200, 210, 220, 230, 240, 250, 260, 270, 280};
    t->cmdStart->click();
    Serve(85000);  // readings at 0, 10, ... 80 s

    ASSERT_EQ(t->Series().Samples().size(), 9u);
    // Now is the right edge; what is older than a minute has scrolled out of the figures.
    EXPECT_EQ(t->picTrend->ToMs() - t->picTrend->FromMs(), 60000);
    EXPECT_EQ(t->lblStats->text(), QStringLiteral("最低 23   最高 28   平均 25.5"));
    // The curve scrolls on without readings, until nothing is left in it.
    t->cmdStop->click();
    Serve(40000);  // 125 s: 70 and 80 s are left
    EXPECT_EQ(t->lblStats->text(), QStringLiteral("最低 27   最高 28   平均 27.5"));
    Serve(10000);
    EXPECT_EQ(t->lblStats->text(), QStringLiteral("最低 28   最高 28   平均 28.0"));
    Serve(10000);
    EXPECT_EQ(t->lblStats->text(), QStringLiteral("最低 --   最高 --   平均 --"));
    // A longer span brings them back.
    t->cboSpan->setCurrentIndex(frmTrend::kDefaultSpan);
    EXPECT_EQ(t->lblStats->text(), QStringLiteral("最低 20   最高 28   平均 24.0"));
}

TEST_F(TrendTest, FixedRangeOrAutomatic) {
    frmTrend* t = OpenTrend();
    t->txtYMin->setText(QStringLiteral("10"));
    t->txtYMax->setText(QStringLiteral("40"));
    t->chkFixed->setChecked(true);
    EXPECT_EQ(t->picTrend->YRange(), std::make_pair(10.0, 40.0));
    t->chkFixed->setChecked(false);
    EXPECT_NE(t->picTrend->YRange(), std::make_pair(10.0, 40.0));

    for (const char* bad : {"40", "x", ""}) {
        SCOPED_TRACE(bad);
        t->txtYMin->setText(QString::fromUtf8(bad));
        t->chkFixed->setChecked(true);
        EXPECT_FALSE(t->chkFixed->isChecked());
        const auto shown = TakeMessages();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text, QStringLiteral("请输入有效的数值! (曲线范围)"));
    }
}

TEST_F(TrendTest, LogHoldsEveryReadingAndRefusesAFileWithOtherColumns) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("trend.csv"));
    QString chosen = path;
    toolkit::SetSaveFileHook([&](const QString&, const QString&) { return chosen; });

    frmTrend* t = OpenTrend(2);
    t->cmdLog->click();
    ASSERT_TRUE(t->Log().IsOpen());
    EXPECT_EQ(t->cmdLog->text(), QStringLiteral("停止记录"));
    values = {236, std::nullopt, 0xF800, 0xFFFB};
    t->cmdStart->click();
    Serve(7000);
    t->cmdLog->click();
    EXPECT_FALSE(t->Log().IsOpen());

    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines[0], QStringLiteral("time,station,temperature,status"));
    const QRegularExpression iso(
        QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d,)"));
    for (int i = 1; i < lines.size(); ++i) EXPECT_TRUE(iso.match(lines[i]).hasMatch()) << i;
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral(",1,23.6,")));
    EXPECT_TRUE(lines[2].endsWith(QStringLiteral(",1,,no answer")));
    EXPECT_TRUE(lines[3].endsWith(QStringLiteral(",1,error,")));
    EXPECT_TRUE(lines[4].endsWith(QStringLiteral(",1,-0.5,")));  // as velta writes it
    f.close();

    // The same columns: appended to. Other columns: refused, the file left as it was.
    t->cmdLog->click();
    EXPECT_TRUE(t->Log().IsOpen());
    t->cmdLog->click();
    const QString other = dir.filePath(QStringLiteral("other.csv"));
    {
        QFile o(other);
        ASSERT_TRUE(o.open(QIODevice::WriteOnly));
        o.write("time,temperature\n2026-01-01T00:00:00.000+00:00,23.6\n");
    }
    chosen = other;
    t->cmdLog->click();
    EXPECT_FALSE(t->Log().IsOpen());
    const auto shown = TakeMessages();
    ASSERT_EQ(shown.size(), 1u);
    // The path as the system writes it (C:\Users\... on Windows).
    EXPECT_EQ(shown[0].text, QStringLiteral("此文件的列与记录不同，请另选文件: ") +
                                 QDir::toNativeSeparators(other));
    QFile o(other);
    ASSERT_TRUE(o.open(QIODevice::ReadOnly));
    EXPECT_EQ(o.readAll(), QByteArray("time,temperature\n2026-01-01T00:00:00.000+00:00,23.6\n"));
    // Cancelled: nothing happens.
    chosen.clear();
    t->cmdLog->click();
    EXPECT_FALSE(t->Log().IsOpen());
    EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(TrendTest, SavesTheCurveAsPng) {
    QTemporaryDir dir;
    QString chosen = dir.filePath(QStringLiteral("curve"));
    toolkit::SetSaveFileHook([&](const QString&, const QString&) { return chosen; });
    frmTrend* t = OpenTrend(2);
    values = {236, 240, 238};
    t->cmdStart->click();
    Serve(5000);
    t->cmdSavePicture->click();
    const QImage png(chosen + QStringLiteral(".png"), "PNG");
    // The curve under a caption that names the port, the station, the time span and the unit.
    EXPECT_EQ(png.width(), t->picTrend->width());
    const int band = png.height() - t->picTrend->height();
    ASSERT_GT(band, 10);
    EXPECT_EQ(png.copy(0, band, png.width(), t->picTrend->height()),
              t->picTrend->grab().toImage().convertToFormat(png.format()));
    int ink = 0;
    for (int y = 0; y < band; ++y)
        for (int x = 0; x < png.width(); ++x) ink += qGray(png.pixel(x, y)) < 128;
    EXPECT_GT(ink, 50);
    const QString caption = t->PictureCaption();
    const QRegularExpression shape(QStringLiteral(
        R"(^COM1 \(/dev/fake1\)   站号 1   (\S+ \S+) 至 (\S+ \S+) \(10分钟\)   温度 \(℃\)$)"));
    const auto m = shape.match(caption);
    ASSERT_TRUE(m.hasMatch()) << caption.toStdString();
    const QDateTime from =
        QDateTime::fromString(m.captured(1), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    const QDateTime to =
        QDateTime::fromString(m.captured(2), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    EXPECT_EQ(from.secsTo(to), 600);

    chosen = dir.filePath(QStringLiteral("no/such/folder/curve.png"));
    t->cmdSavePicture->click();
    const auto shown = TakeMessages();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, QStringLiteral("图片无法保存: ") + QDir::toNativeSeparators(chosen));
}

namespace {

// Plays a module that answers at once (reads with 5, writes with their echo), and clicks every
// button of the panels in turn, each given what it needs; what the window did is recorded.
struct PanelSession {
    std::vector<std::pair<std::uint32_t, std::string>> frames;  // when, from the first click
    QString monitor;
    std::vector<QString> messages;
    std::vector<QString> displays;
};

PanelSession RunEveryPanel(frmMain& w, FakePortScope& port, ManualTime& time,
                           MessageRecorder& msgs) {
    PanelSession out;
    std::size_t served = port->writes.size();
    const std::uint32_t start = time.Now();
    const auto serve = [&](std::uint32_t ms) {
        for (std::uint32_t done = 0; done < ms; done += 10) {
            while (served < port->writes.size()) {
                const ByteArray& sent = port->writes[served++].bytes;
                out.frames.emplace_back(time.Now() - start, Module1::GetHEXString(sent));
                const auto request = Requests::RequestOf(sent);
                if (!request)
                    continue;
                port->QueueRead(1, request->function == 0x03
                                       ? Module1::WithCRC({sent[0], 0x03, 0x02, 0x00, 0x05})
                                       : sent);
            }
            time.Advance(10);
        }
    };
    w.Command23->click();
    for (const Parameters::Row& row : Parameters::All()) {
        const frmMain::Panel& p = *w.PanelOf(row);
        if (p.set) {
            if (p.box)
                p.box->setText(QStringLiteral("1"));
            if (p.list)
                p.list->SetListIndex(row.key == "baud" ? 5 : 1);
            p.set->click();
            serve(700);
        }
        if (p.off) {
            p.off->click();
            serve(700);
        }
        p.read->click();
        serve(700);
    }
    for (QPushButton* command : {w.Command38, w.Command61}) {
        command->click();
        serve(700);
    }
    out.monitor = w.MonitorText();
    for (const auto& m : msgs.messages) out.messages.push_back(m.text);
    msgs.Clear();
    for (QLineEdit* box :
         {w.CH1, w.RH, w.fhGPRSaddr, w.zhsj, w.SNEDTIME, w.just1, w.RH_OFFSET, w.random_ID})
        out.displays.push_back(box->text());
    for (toolkit::ComboBox* list : {w.bt, w.usart_stop, w.usart_PS, w.LEDMS, w.protocol})
        out.displays.push_back(QString::number(list->ListIndex()));
    return out;
}

}  // namespace

// Once the trend window is closed, the main window is the one whose trend was never opened:
// the same frames at the same moments, the same monitor, messages and displays.
TEST_F(TrendTest, ClosedItLeavesTheWindowAsIfItHadNeverBeenOpened) {
    LoadAndOpen();
    Serve(3000);
    const PanelSession never = RunEveryPanel(*w, port, time, msgs);
    ASSERT_FALSE(never.frames.empty());
    EXPECT_EQ(never.messages, std::vector<QString>{QStringLiteral("复位成功")});

    w.reset();
    port->writes.clear();
    served_ = 0;
    frmTrend* t = OpenTrend(2);
    values = {236, 237};
    t->cmdStart->click();
    Serve(3000);  // reads at 0 and 2 s, both answered
    ASSERT_EQ(t->Series().Samples().size(), 2u);
    t->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(w->Trend(), nullptr);
    EXPECT_EQ(w->RequestKind, 0);
    const PanelSession closed = RunEveryPanel(*w, port, time, msgs);

    EXPECT_EQ(closed.frames, never.frames);
    EXPECT_EQ(closed.monitor, never.monitor);
    EXPECT_EQ(closed.messages, never.messages);
    EXPECT_EQ(closed.displays, never.displays);
}

// Stopping or closing the trend ends its hold at once: what the panels asked meanwhile goes,
// unless it is a read whose answer the trend's unanswered read could still pass for.
TEST_F(TrendTest, StoppingOrClosingEndsTheHoldOfItsRead) {
    for (const bool close : {false, true}) {
        SCOPED_TRACE(close ? "closed" : "stopped");
        frmTrend* t = OpenTrend(10);
        t->cmdStart->click();
        ASSERT_EQ(LastWrite(), kRead1);
        time.Advance(100);
        w->Command61->click();  // the reset: it must reach a module in its first two seconds
        EXPECT_EQ(LastWrite(), kRead1);
        const std::uint32_t clicked = time.Now();
        if (close)
            t->close();  // the window is freed later; its reads stop now
        else
            t->cmdStop->click();
        EXPECT_EQ(LastWrite(), "01 06 01 09 A5 5A A3 5F");
        EXPECT_EQ(time.Now(), clicked);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        time.Advance(RequestCycle::kLateMs);
        auto shown = TakeMessages();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text, QStringLiteral("模块无应答 (复位通信参数)"));

        // The trend's read unanswered: a Read of another register waits for its answer.
        if (close) {
            w->cmdTrend->click();
            t = w->Trend();
        }
        t->cmdStart->click();
        ASSERT_EQ(LastWrite(), kRead1);
        time.Advance(100);
        w->Command20->click();
        if (close) {
            t->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        } else {
            t->cmdStop->click();
        }
        EXPECT_EQ(LastWrite(), kRead1);
        port->QueueRead(1, Temperature(236));  // its answer, late
        time.Advance(600);
        EXPECT_EQ(LastWrite(), "01 03 00 01 00 01 D5 CA");
        EXPECT_EQ(w->fhGPRSaddr->text(), QStringLiteral(" "));
        Reply(Temperature(1));
        EXPECT_EQ(w->fhGPRSaddr->text(), QStringLiteral("1"));
        EXPECT_TRUE(TakeMessages().empty());
        w.reset();
    }
}

// The port fails under the trend (an adapter pulled): it is opened again with velta watch's
// back-off, 0.5, 1, 2, 4, then every 5 s, the status says so, and the reads go on once it is
// back. Nothing is said in a message box.
TEST_F(TrendTest, AFailedPortIsOpenedAgainWithTheBackOffOfWatch) {
    frmTrend* t = OpenTrend(10);
    values = {236, 237};
    t->cmdStart->click();
    Serve(1000);
    ASSERT_EQ(t->Series().Samples().size(), 1u);

    port->fail["sio_write"] = serial::SIO_WRITEFAIL;
    port->failure = {serial::PortError::Gone, "Input/output error"};
    port->present.erase(1);
    const std::uint32_t dropped = time.Now() + 9000;  // the next read, due at 10 s
    Serve(9000);
    ASSERT_EQ(t->Series().Samples().back().status, TrendSample::Status::WriteFailed);
    EXPECT_TRUE(t->lblStatus->text().contains(QStringLiteral("串口已断开，0.5 秒后重新打开")))
        << t->lblStatus->text().toStdString();
    std::vector<std::uint32_t> opens;
    for (std::uint32_t ms = 0; ms < 23000; ms += 10) {
        const std::size_t before = port->CallsOf("sio_open").size();
        time.Advance(10);
        if (port->CallsOf("sio_open").size() > before)
            opens.push_back(time.Now() - dropped);
    }
    // 0.5, 1.5, 3.5, 7.5, 12.5, 17.5, 22.5 s after the failure (to the poll's 10 ms here).
    const std::vector<std::uint32_t> due = {500, 1500, 3500, 7500, 12500, 17500, 22500};
    ASSERT_EQ(opens.size(), due.size());
    for (std::size_t i = 0; i < due.size(); ++i) {
        EXPECT_GE(opens[i], due[i]) << i;
        EXPECT_LE(opens[i], due[i] + 10) << i;
    }
    EXPECT_TRUE(t->lblStatus->text().contains(QStringLiteral("串口已断开，5 秒后重新打开")));
    EXPECT_FALSE(w->oComm->PortOpen());

    // Back: the next attempt opens it, and the read goes at once.
    port->fail.erase("sio_write");
    port->present.insert(1);
    const std::size_t reads = TrendReads();
    Serve(5000);
    EXPECT_TRUE(w->oComm->PortOpen());
    EXPECT_FALSE(w->cmdOpenPort->isEnabled());
    EXPECT_EQ(TrendReads(), reads + 1);
    EXPECT_EQ(t->Series().Samples().back().Tenths(), 237);
    EXPECT_TRUE(t->lblStatus->text().contains(QStringLiteral("串口已重新打开")));
    EXPECT_TRUE(TakeMessages().empty());
}
