// Bad text in every box that a request reads: each click either sends exactly the frame that
// the rules of number text give, or says which value is wrong and sends nothing.

#include <limits>
#include <optional>

#include "WindowFixture.h"

namespace {

using Whole = std::optional<long long>;

// Two hex pairs of a 16-bit value, high byte first.
ByteArray Word(long long v) {
    const auto u = static_cast<std::uint16_t>(v);
    return {static_cast<std::uint8_t>(u >> 8), static_cast<std::uint8_t>(u & 0xFF)};
}

bool InRange(long long v, long long lo, long long hi) {
    return v >= lo && v <= hi;
}

}  // namespace

class HardeningInput : public FrmMainTest {};

TEST_F(HardeningInput, BadNumberTextInEveryBoxGivesAMessageOrTheRightFrame) {
    // The number each text stands for after rounding (halves to even), and ten times it
    // rounded for the offsets; nullopt where the text is no number at all.
    struct Text {
        const char* text;
        Whole whole;
        Whole tenths;
    } texts[] = {
        {"", {}, {}},
        {"   ", {}, {}},
        {"abc", {}, {}},
        {"1e400", {}, {}},
        {"99999999999", 99999999999LL, 999999999990LL},
        {"&HFFFFFFFFFF", 0xFFFFFFFFFFLL, 0xFFFFFFFFFFLL * 10},
        {"1,5", {}, {}},
        {"１２", {}, {}},
        {"-0", 0, 0},
        {"2.5", 2, 25},
        {"&H1F", 31, 310},
        {" 7 ", 7, 70},
        {"-3.5", -4, -35},
        {"1.5e1", 15, 150},
        {"32767.5", 32768, 327675},
        {"-32768", -32768, -327680},
        {"2147483647.5", 2147483648LL, 21474836475LL},
        {"-2147483648.4", -2147483648LL, -21474836484LL},
        {"&H", {}, {}},
        {"- 1", {}, {}},
    };
    constexpr long long i16lo = std::numeric_limits<std::int16_t>::min();
    constexpr long long i16hi = std::numeric_limits<std::int16_t>::max();

    // One row per box: how its click turns a valid number into the frame's tail, and the
    // range that the number must lie in.
    struct Box {
        QLineEdit* box;
        QPushButton* button;
        bool offset;  // uses ten times the number
        long long lo, hi;
        std::function<ByteArray(long long)> frame;
        QString refusal;
    };
    LoadAndOpen();
    const QString bad = QStringLiteral("请输入有效的数值! (%1)");
    const Box boxes[] = {
        {w->Slaveaddr, w->Command8, false, 0, 255,
         [](long long n) {
             return Module1::WithCRC({static_cast<std::uint8_t>(n), 0x03, 0x00, 0x00, 0x00, 0x01});
         },
         QStringLiteral("站地址无效!")},
        {w->fhGPRSaddr, w->Command21, false, 0, 255,
         [](long long n) {
             return Module1::WithCRC({0x01, 0x06, 0x00, 0x01, 0x00, static_cast<std::uint8_t>(n)});
         },
         bad.arg("站地址")},
        {w->zhsj, w->Command16, false, 0, i16hi,
         [](long long n) {
             return Module1::WithCRC({0x01, 0x06, 0x00, 0x02, Word(n)[0], Word(n)[1]});
         },
         bad.arg("温度更新时间")},
        {w->SNEDTIME, w->Command27, false, 0, i16hi,
         [](long long n) {
             return Module1::WithCRC({0x01, 0x06, 0x00, 0x0F, Word(n)[0], Word(n)[1]});
         },
         bad.arg("自动发送时间间隔")},
        {w->just1, w->Command3, true, i16lo, i16hi,
         [](long long n) {
             return Module1::WithCRC({0x01, 0x06, 0x00, 0x04, Word(n)[0], Word(n)[1]});
         },
         bad.arg("温度偏移值")},
        {w->RH_OFFSET, w->Command18, true, i16lo, i16hi,
         [](long long n) {
             return Module1::WithCRC({0x01, 0x06, 0x00, 0x05, Word(n)[0], Word(n)[1]});
         },
         bad.arg("湿度偏移值")},
    };

    for (const Box& b : boxes) {
        SCOPED_TRACE(b.refusal.toStdString());
        for (const Text& t : texts) {
            SCOPED_TRACE(std::string("text [") + t.text + "]");
            w->Slaveaddr->setText("1");
            b.box->setText(QString::fromUtf8(t.text));
            const std::size_t writes = port->writes.size();
            b.button->click();

            const Whole n = b.offset ? t.tenths : t.whole;
            if (n && InRange(*n, b.lo, b.hi)) {
                EXPECT_TRUE(msgs.messages.empty());
                ASSERT_EQ(port->writes.size(), writes + 1);
                EXPECT_EQ(Module1::GetHEXString(port->writes.back().bytes),
                          Module1::GetHEXString(b.frame(*n)));
            } else {
                const auto shown = TakeMessages();
                ASSERT_EQ(shown.size(), 1u);
                EXPECT_EQ(shown[0].text, b.refusal);
                EXPECT_EQ(port->writes.size(), writes);
            }
            msgs.Clear();
        }
    }
    // The window goes on working with good text.
    w->Slaveaddr->setText("1");
    w->Command8->click();
    Reply(Hex("01 03 02 00 FA 38 07"));
    EXPECT_EQ(w->CH1->text(), "25");
}
