// The main window's reply check and decoding under every request kind. Each input is one reply
// to a request of station 1 that travels the whole road: the fake port delivers it, the poll
// gathers it, the frame ends by silence and Timer1 runs out. Whatever the bytes, only a reply
// that passes the CRC check, comes from station 1 with the request's function code, holds the
// bytes its kind uses ahead of its CRC and is not an exception reply may change a display, and
// then only the kind's own display, to the value those bytes carry; an exception to a write is
// said once; only replies that pass the CRC check reach the monitor.
//
// Input: byte 0 picks the request kind, the rest is the reply.

#include <QApplication>
#include <QColor>
#include <QCoreApplication>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Clock.h"
#include "FakePComm.h"
#include "FuzzCommon.h"
#include "ManualTime.h"
#include "MessageBox.h"
#include "Module1.h"
#include "Registers.h"
#include "ReplyDecoder.h"
#include "RequestCycle.h"
#include "TestEnv.h"
#include "Timer.h"
#include "cComm.h"
#include "frmMain.h"

namespace {

// Every code of the request-kind table, and one that is not in it.
constexpr std::int32_t kKinds[] = {-1, 0,  2,  3,  7,  8,  9,  10, 30, 31,
                                   32, 33, 34, 35, 36, 37, 50, 51, 4};

const QString kSentinel = QStringLiteral("~unchanged~");
const QColor kSentinelColor(1, 2, 3);  // blue 3: no decoded value has any blue
constexpr int kSentinelIndex = 1;      // every list has at least two items
constexpr int kBtSentinelIndex = 2;    // 1 is a code the baud guard refuses

struct World {
    FakePortScope port;
    ManualTime time;
    std::vector<toolkit::Message> messages;
    std::unique_ptr<frmMain> w;
    // Stations heard sending a read's frame that answered nothing asked, and when.
    std::map<std::uint8_t, std::uint32_t> autoSentAt;
};
World* g = nullptr;

std::map<std::string, QLineEdit*> Boxes(frmMain& w) {
    return {{"CH1", w.CH1},
            {"RH", w.RH},
            {"random_ID", w.random_ID},
            {"fhGPRSaddr", w.fhGPRSaddr},
            {"RH_OFFSET", w.RH_OFFSET},
            {"just1", w.just1},
            {"zhsj", w.zhsj},
            {"SNEDTIME", w.SNEDTIME}};
}
std::map<std::string, toolkit::ComboBox*> Lists(frmMain& w) {
    return {{"bt", w.bt},
            {"LEDMS", w.LEDMS},
            {"protocol", w.protocol},
            {"usart_stop", w.usart_stop},
            {"usart_PS", w.usart_PS}};
}
std::map<std::string, toolkit::Shape*> Shapes(frmMain& w) {
    return {{"LEDEN", w.LEDEN}, {"autosenden", w.autosenden}};
}

// The display each kind fills, with how the bytes read; written out apart from the window's map.
struct Expect {
    const char* display;
    enum { TenthsOrError, Tenths, Word, Index, Colour, Reset } how;
};
const Expect* ExpectOf(std::int32_t kind) {
    static const std::map<std::int32_t, Expect> table = {
        {2, {"CH1", Expect::TenthsOrError}}, {3, {"RH", Expect::TenthsOrError}},
        {7, {nullptr, Expect::Reset}},       {8, {"random_ID", Expect::Word}},
        {9, {"fhGPRSaddr", Expect::Word}},   {10, {"bt", Expect::Index}},
        {30, {"RH_OFFSET", Expect::Tenths}}, {31, {"just1", Expect::Tenths}},
        {32, {"zhsj", Expect::Word}},        {33, {"LEDEN", Expect::Colour}},
        {34, {"LEDMS", Expect::Index}},      {35, {"autosenden", Expect::Colour}},
        {36, {"protocol", Expect::Index}},   {37, {"SNEDTIME", Expect::Word}},
        {50, {"usart_stop", Expect::Index}}, {51, {"usart_PS", Expect::Index}},
    };
    auto it = table.find(kind);
    return it == table.end() ? nullptr : &it->second;
}

// Tenths by way of printf, as a check on the window's digit arithmetic.
QString Tenths(int v) {
    char buf[32];
    if (v % 10 == 0) {
        std::snprintf(buf, sizeof buf, "%d", v / 10);
        return QString::fromLatin1(buf);
    }
    std::snprintf(buf, sizeof buf, "%.1f", v / 10.0);
    QString s = QString::fromLatin1(buf);
    if (s.startsWith(QLatin1String("0.")))
        s.remove(0, 1);
    if (s.startsWith(QLatin1String("-0.")))
        s.remove(1, 1);
    return s;
}

// An indicator's colour for a register value: 0 black, n in 1..255 red 256-n, green n-1.
QColor Indicator(int n) {
    return n == 0 ? QColor(0, 0, 0) : QColor(256 - n, n - 1, 0);
}

std::string Hex(const ByteArray& b) {
    return Module1::GetHEXString(b);
}

// The button whose request sets a kind; kinds without one are set after a temperature Read.
QPushButton* ButtonOf(frmMain& w, std::int32_t kind) {
    const std::map<std::int32_t, QPushButton*> buttons = {
        {0, w.Command38},  {2, w.Command8},   {3, w.Command9},   {7, w.Command61},
        {8, w.Command29},  {9, w.Command20},  {10, w.Command7},  {30, w.Command19},
        {31, w.Command2},  {32, w.Command12}, {33, w.Command15}, {34, w.Command11},
        {35, w.Command30}, {36, w.Command28}, {37, w.Command26}, {50, w.Command65},
        {51, w.Command55}};
    auto it = buttons.find(kind);
    return it == buttons.end() ? nullptr : it->second;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The window stores the opened port in the settings store: keep it out of the user's home.
    testenv::IsolateSettings();
    toolkit::Timer::SetManual(true);
    static QApplication app(*argc, *argv);

    g = new World;
    toolkit::SetMessageSink([](const toolkit::Message& m) { g->messages.push_back(m); });
    g->w = std::make_unique<frmMain>(nullptr, g->port.shared());
    g->w->Show();
    g->w->Slaveaddr->setText(QStringLiteral("1"));
    g->w->cmdOpenPort->click();
    FUZZ_CHECK(g->w->oComm && g->w->oComm->PortOpen(), "the fake port did not open");
    FUZZ_CHECK(g->messages.empty(), "message at start: %s",
               g->messages.front().text.toStdString().c_str());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    frmMain& w = *g->w;
    const std::int32_t kind = kKinds[data[0] % std::size(kKinds)];
    const ByteArray reply(data + 1, data + size);

    // A clean start: nothing gathered, the request sent, an empty monitor, every display at
    // its sentinel.
    w.oComm->DiscardInput();
    w.Timer1->setEnabled(false);
    // The last input's request, if unanswered, is long over: nothing holds this one back.
    g->time.Set(g->time.Now() + RequestCycle::kLateMs +
                RequestCycle::kMaxLooks * RequestCycle::kLookMs);
    QPushButton* button = ButtonOf(w, kind);
    (button ? button : w.Command8)->click();
    if (!button)
        w.RequestKind = kind;
    // Only the reply is judged here, not how long its road took.
    w.Cycle()->WaitTimer()->setEnabled(false);
    w.Command23_Click();
    g->messages.clear();
    for (auto& [name, box] : Boxes(w)) box->setText(kSentinel);
    for (auto& [name, list] : Lists(w))
        list->SetListIndex(list == w.bt ? kBtSentinelIndex : kSentinelIndex);
    for (auto& [name, shape] : Shapes(w)) shape->SetFillColor(kSentinelColor);
    FUZZ_CHECK(g->messages.empty(), "kind %d: message at the request", kind);
    const QString monitorBefore = w.MonitorText();

    g->port->QueueRead(1, reply);
    while (g->port->PendingReads(1) > 0) g->time.Advance(50);
    g->time.Advance(600);  // more than the 100 ms gap, then Timer1's 300 ms
    QCoreApplication::processEvents();

    const bool checks =
        reply.size() >= 3 && Module1::CheckCRC(reply, static_cast<int>(reply.size()));
    const bool processed = kind != -1 && checks;
    const Expect* expect = ExpectOf(kind);
    // The bytes a kind uses must lie before the CRC: the checksum is never read as a value.
    const std::size_t need = (expect && expect->how == Expect::Reset ? 6 : 5) + 2;
    const std::uint8_t function = (kind == 0 || kind == 7) ? 0x06 : 0x03;
    const bool answers = processed && reply[0] == 0x01 && (reply[1] & 0x7F) == function;
    const bool exception = answers && (reply[1] & 0x80) != 0;
    const bool decodes = answers && expect && !exception && reply.size() >= need;
    const std::string what = "kind " + std::to_string(kind) + ", reply " + Hex(reply);

    FUZZ_CHECK(w.RequestKind == kind, "%s: RequestKind became %d", what.c_str(), w.RequestKind);
    FUZZ_CHECK(!w.Timer1->Enabled(), "%s: Timer1 still running", what.c_str());
    if (kind == -1) {
        FUZZ_CHECK(w.oComm->DataLen() == static_cast<int>(reply.size()),
                   "%s: bytes taken while replies are not processed", what.c_str());
    } else {
        FUZZ_CHECK(w.oComm->DataLen() == 0, "%s: %d bytes left behind", what.c_str(),
                   w.oComm->DataLen());
    }

    const bool mine = decodes && expect->display;
    const int hi = reply.size() > 3 ? reply[3] : 0, lo = reply.size() > 4 ? reply[4] : 0;
    for (auto& [name, box] : Boxes(w)) {
        if (!mine || name != expect->display) {
            FUZZ_CHECK(box->text() == kSentinel, "%s: %s changed to \"%s\"", what.c_str(),
                       name.c_str(), box->text().toStdString().c_str());
            continue;
        }
        const int word = hi * 256 + lo, sword = word > 32767 ? word - 65536 : word;
        QString want;
        switch (expect->how) {
            case Expect::TenthsOrError:
                want = sword == -2048 ? QStringLiteral("错误") : Tenths(sword);
                break;
            case Expect::Tenths:
                want = Tenths(sword);
                break;
            case Expect::Word:
                want = QString::number(word);
                break;
            default:
                break;
        }
        FUZZ_CHECK(box->text() == want, "%s: %s shows \"%s\", not \"%s\"", what.c_str(),
                   name.c_str(), box->text().toStdString().c_str(), want.toStdString().c_str());
    }
    for (auto& [name, list] : Lists(w)) {
        int want = list == w.bt ? kBtSentinelIndex : kSentinelIndex;
        // Byte 4 alone is the index; the module's rate is shown as it is, 43000 included.
        if (mine && name == expect->display && lo < list->count())
            want = lo;
        FUZZ_CHECK(list->ListIndex() == want, "%s: %s at index %d, not %d", what.c_str(),
                   name.c_str(), list->ListIndex(), want);
    }
    for (auto& [name, shape] : Shapes(w)) {
        const QColor want = mine && name == expect->display ? Indicator(lo) : kSentinelColor;
        FUZZ_CHECK(shape->FillColor() == want, "%s: %s filled %s, not %s", what.c_str(),
                   name.c_str(), shape->FillColor().name().toStdString().c_str(),
                   want.name().toStdString().c_str());
    }

    const bool resetOk = decodes && expect->how == Expect::Reset &&
                         reply[4] == (Registers::ResetCode >> 8) &&
                         reply[5] == (Registers::ResetCode & 0xFF);
    const bool refused = exception && function == 0x06;
    FUZZ_CHECK(g->messages.size() == (resetOk || refused ? 1u : 0u), "%s: %zu messages",
               what.c_str(), g->messages.size());
    if (refused)
        FUZZ_CHECK(g->messages[0].text.startsWith(QStringLiteral("模块拒绝设置 (")),
                   "%s: message \"%s\"", what.c_str(), g->messages[0].text.toStdString().c_str());
    if (resetOk)
        FUZZ_CHECK(g->messages[0].text == QStringLiteral("复位成功"), "%s: message \"%s\"",
                   what.c_str(), g->messages[0].text.toStdString().c_str());

    // Bytes that fail the check but look like two modules at the station asked say so; two
    // whole frames do not from a station heard auto-sending within the cycle's memory (near
    // its end, where the take's moment decides, either holds).
    const auto asked = Requests::RequestOf(g->port->writes.back().bytes);
    const std::uint32_t now = toolkit::GetTickCount();
    const auto heard = asked ? g->autoSentAt.find(asked->station) : g->autoSentAt.end();
    const std::int64_t sinceHeard =
        heard == g->autoSentAt.end() ? -1 : static_cast<std::int64_t>(now - heard->second);
    const bool unsure =
        sinceHeard >= 0 &&
        std::abs(sinceHeard - static_cast<std::int64_t>(RequestCycle::kAutoSendMemoryMs)) < 2000;
    const bool autoSends =
        sinceHeard >= 0 && sinceHeard < static_cast<std::int64_t>(RequestCycle::kAutoSendMemoryMs);
    const bool collided =
        kind != -1 && !checks && asked && ReplyDecoder::CollidedAnswers(*asked, reply);
    const bool twoWhole =
        kind != -1 && !checks && asked && ReplyDecoder::TwoWholeAnswers(*asked, reply);
    const auto monitorWant = [&](bool twoModules) {
        return processed ? monitorBefore + QStringLiteral("接收: \r\n") +
                               QString::fromStdString(Hex(reply)) + QStringLiteral("\r\n")
               : twoModules ? monitorBefore + QStringLiteral("站号 1 可能有两个模块?\r\n")
                            : monitorBefore;
    };
    const bool said = w.MonitorText() == monitorWant(collided || (twoWhole && !autoSends));
    const bool saidOtherwise = unsure && w.MonitorText() == monitorWant(collided || twoWhole);
    FUZZ_CHECK(said || saidOtherwise, "%s: monitor holds \"%s\"", what.c_str(),
               w.MonitorText().toStdString().c_str());
    if (processed && asked &&
        !ReplyDecoder::Answers(ReplyDecoder::Match(*asked, reply, ReplyDecoder::Shape::Loose))) {
        const auto sender = ReplyDecoder::SenderOf(reply);
        if (sender && sender->function == Registers::FnReadHolding && !sender->exception)
            g->autoSentAt[sender->station] = now;
    }
    return 0;
}
