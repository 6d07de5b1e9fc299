// The parameter panels: their controls, the Read buttons driven by the register map, the
// write helpers, and the decoding of the replies into the panels.

#include <QPalette>
#include <iterator>
#include <utility>

#include "Global.h"
#include "MessageBox.h"
#include "NumberText.h"
#include "frmMain.h"

namespace {

QPushButton* MakeButton(QWidget* parent, const QString& caption, int l, int t, int w, int h,
                        const QFont& font) {
    auto* b = new QPushButton(caption, parent);
    b->setGeometry(toolkit::TwipsRect(l, t, w, h));
    b->setFont(font);
    return b;
}

QLineEdit* MakeBox(QWidget* parent, int l, int t, int w, int h, const QFont& font) {
    auto* e = new QLineEdit(parent);
    e->setGeometry(toolkit::TwipsRect(l, t, w, h));
    e->setFont(font);
    e->setAlignment(Qt::AlignCenter);
    return e;
}

QGroupBox* MakeFrame(QWidget* parent, const QString& caption, int l, int t, int w, int h) {
    auto* g = new QGroupBox(caption, parent);
    g->setGeometry(toolkit::TwipsRect(l, t, w, h));
    g->setFont(toolkit::MakeFont(QStringLiteral("宋体"), 10.5));
    return g;
}

toolkit::ComboBox* MakeList(QWidget* parent, int l, int t, int w, int h, double pt,
                            const QStringList& items, bool editable = false) {
    auto* c = new toolkit::ComboBox(parent, editable);
    c->setGeometry(toolkit::TwipsRect(l, t, w, h));
    c->setFont(toolkit::MakeFont(QStringLiteral("宋体"), pt));
    c->addItems(items);
    if (editable)
        c->SetDesignText(QStringLiteral("请选择"));
    return c;
}

std::uint16_t Word(const ByteArray& r) {
    return static_cast<std::uint16_t>(r[3] * 256 + r[4]);
}

std::int16_t SignedWord(const ByteArray& r) {
    float v = 0;
    Module1::byte_to_Integer(v, r[3], r[4]);
    return static_cast<std::int16_t>(v);
}

}  // namespace

void frmMain::BuildPanels() {
    const QFont w = font();
    const QFont f9 = toolkit::MakeFont(QStringLiteral("宋体"), 9);

    Frame5 = MakeFrame(this, QStringLiteral("站地址设置"), 240, 3240, 3135, 915);
    Command21 = MakeButton(Frame5, QStringLiteral("设置"), 120, 360, 855, 375, w);
    fhGPRSaddr = MakeBox(Frame5, 1080, 360, 855, 375, w);
    Command20 = MakeButton(Frame5, QStringLiteral("读取"), 2160, 360, 855, 375, w);

    Frame8 = MakeFrame(this, QStringLiteral("温度更新时间(秒）"), 240, 4320, 3135, 915);
    Command16 = MakeButton(Frame8, QStringLiteral("设置"), 120, 360, 855, 375, w);
    zhsj = MakeBox(Frame8, 1080, 360, 975, 375, w);
    Command12 = MakeButton(Frame8, QStringLiteral("读取"), 2160, 360, 855, 375, w);

    Frame11 = MakeFrame(this, QStringLiteral("ID"), 240, 5400, 3135, 915);
    random_ID = MakeBox(Frame11, 105, 315, 1695, 375, w);
    random_ID->setToolTip(QStringLiteral("随机ID，会重复"));
    Command29 = MakeButton(Frame11, QStringLiteral("读取"), 2025, 315, 855, 375, w);

    Frame7 = MakeFrame(this, QStringLiteral("波特率"), 3600, 2175, 3135, 915);
    Command6 = MakeButton(Frame7, QStringLiteral("设置"), 120, 360, 735, 375, w);
    bt = MakeList(Frame7, 960, 360, 1215, 330, 10.5,
                  {QStringLiteral("不支持"), QStringLiteral("不支持"), "1200", "2400", "4800",
                   "9600", "19200", "38400", "43000", "56000", "57600", "115200"});
    bt->setToolTip(QStringLiteral("不支持43000"));
    Command7 = MakeButton(Frame7, QStringLiteral("读取"), 2280, 360, 735, 375, w);

    Frame24 = MakeFrame(this, QStringLiteral("停止位"), 3600, 3240, 3135, 915);
    Command64 = MakeButton(Frame24, QStringLiteral("设置"), 120, 360, 735, 375, w);
    usart_stop = MakeList(Frame24, 960, 360, 1215, 330, 10.5, {"1.0", "2.0"});
    usart_stop->setToolTip(QStringLiteral("PC端不支持1.5，可使用2.0停止位测试,修改后需要重启"));
    Command65 = MakeButton(Frame24, QStringLiteral("读取"), 2280, 360, 735, 375, w);

    Frame23 = MakeFrame(this, QStringLiteral("校验"), 3600, 4320, 3135, 915);
    Command60 = MakeButton(Frame23, QStringLiteral("设置"), 120, 360, 735, 375, w);
    usart_PS =
        MakeList(Frame23, 960, 360, 1215, 330, 10.5, {"NONE", "ODD", "EVEN", "MASK", "SPACE"});
    usart_PS->setToolTip(QStringLiteral("修改后需要重启"));
    Command55 = MakeButton(Frame23, QStringLiteral("读取"), 2280, 360, 735, 375, w);

    Frame2 = MakeFrame(this, QStringLiteral("温度偏移值设置"), 6960, 2160, 3135, 915);
    Frame2->setToolTip(QStringLiteral("(-12.8-12.7)"));
    Command3 = MakeButton(Frame2, QStringLiteral("设置"), 120, 360, 855, 375, w);
    just1 = MakeBox(Frame2, 1080, 360, 855, 375, w);
    just1->setToolTip(QStringLiteral("设置范围为(-12.8~12.7)"));
    Command2 = MakeButton(Frame2, QStringLiteral("读取"), 2160, 360, 855, 375, w);
    Command24 = MakeButton(Frame2, QStringLiteral("Reset"), 2340, 0, 780, 330, f9);

    Frame13 = MakeFrame(this, QStringLiteral("自动发送时间间隔（S）"), 6960, 3240, 3135, 915);
    Command27 = MakeButton(Frame13, QStringLiteral("设置"), 120, 360, 855, 375, w);
    SNEDTIME = MakeBox(Frame13, 1080, 360, 975, 375, w);
    SNEDTIME->setToolTip(QStringLiteral("为0时关闭自动发送功能"));
    Command26 = MakeButton(Frame13, QStringLiteral("读取"), 2160, 360, 855, 375, w);

    Frame10 = MakeFrame(this, QStringLiteral("实时湿度(%RH)"), 3600, 5400, 3135, 915);
    RH = MakeBox(Frame10, 105, 315, 1695, 375, w);
    Command9 = MakeButton(Frame10, QStringLiteral("读取"), 2025, 315, 855, 375, w);

    Frame14 = MakeFrame(this, QStringLiteral("湿度偏移值设置"), 6960, 5400, 3135, 915);
    Frame14->setToolTip(QStringLiteral("(-12.8-12.7)"));
    Command18 = MakeButton(Frame14, QStringLiteral("设置"), 120, 360, 855, 375, w);
    RH_OFFSET = MakeBox(Frame14, 1080, 360, 855, 375, w);
    RH_OFFSET->setToolTip(QStringLiteral("设置范围为(-12.8~12.7)"));
    Command19 = MakeButton(Frame14, QStringLiteral("读取"), 2160, 360, 855, 375, w);
    Command17 = MakeButton(Frame14, QStringLiteral("Reset"), 2340, 0, 780, 330, f9);

    Frame6 = MakeFrame(this, QStringLiteral("通信LED闪模式设置"), 6960, 4320, 3135, 915);
    Command10 = MakeButton(Frame6, QStringLiteral("设置"), 120, 360, 855, 375, w);
    LEDMS =
        MakeList(Frame6, 1080, 360, 975, 300, 9,
                 {QStringLiteral("关闭"), QStringLiteral("模式1"), QStringLiteral("模式2")}, true);
    LEDMS->setToolTip(QStringLiteral("模式1为收到数据就闪，模式2为收到正确数据才闪"));
    Command11 = MakeButton(Frame6, QStringLiteral("读取"), 2160, 360, 855, 375, w);

    Frame12 = MakeFrame(this, QStringLiteral("自动发送协议"), 11160, 3960, 3135, 855);
    Command25 = MakeButton(Frame12, QStringLiteral("设置"), 120, 360, 735, 375, w);
    protocol = MakeList(Frame12, 960, 360, 1215, 330, 10.5,
                        {QStringLiteral("协议1"), QStringLiteral("协议2")}, true);
    protocol->setToolTip(QStringLiteral("不支持43000"));
    Command28 = MakeButton(Frame12, QStringLiteral("读取"), 2280, 360, 735, 375, w);

    Frame4 = MakeFrame(this, QStringLiteral("自动发送功能"), 11160, 5040, 3135, 855);
    Command32 = MakeButton(Frame4, QStringLiteral("打开"), 120, 360, 855, 375, w);
    Command31 = MakeButton(Frame4, QStringLiteral("关闭"), 1080, 360, 855, 375, w);
    Command30 = MakeButton(Frame4, QStringLiteral("读取"), 2040, 360, 855, 375, w);

    Frame9 = MakeFrame(this, QStringLiteral("LED灯设置"), 11160, 6000, 3135, 855);
    Command13 = MakeButton(Frame9, QStringLiteral("打开"), 120, 360, 855, 375, w);
    Command14 = MakeButton(Frame9, QStringLiteral("关闭"), 1080, 360, 855, 375, w);
    Command15 = MakeButton(Frame9, QStringLiteral("读取"), 2040, 360, 855, 375, w);

    Command38 = MakeButton(this, QStringLiteral("重启模块"), 5400, 1320, 1335, 615, w);
    Command61 = MakeButton(this, QStringLiteral("复位通信参数"), 6960, 1440, 1335, 495, f9);
    Command61->setToolTip(QStringLiteral(
        "在模块上电2秒内发送指令可进行波特率，校验，停止位，站地址复位成9600，8 N 1 1"));

    const QPalette pal = palette();
    autosenden = new toolkit::Shape(this);
    autosenden->setGeometry(toolkit::TwipsRect(13920, 5520, 375, 375));
    autosenden->SetFillColor(QColor(64, 64, 64));
    autosenden->SetBorderColor(pal.color(QPalette::Window));
    LEDEN = new toolkit::Shape(this);
    LEDEN->setGeometry(toolkit::TwipsRect(13920, 6360, 375, 375));
    LEDEN->SetFillColor(pal.color(QPalette::ButtonText));
    LEDEN->SetBorderColor(pal.color(QPalette::Window));

    for (QWidget* hidden : std::initializer_list<QWidget*>{Frame10, Frame14, Frame6, Frame12,
                                                           Frame4, Frame9, autosenden, LEDEN})
        hidden->hide();
}

void frmMain::ConnectPanels() {
    using namespace RegisterMap;
    const std::pair<QPushButton*, int> reads[] = {
        {Command20, 9},  {Command12, 32}, {Command7, 10},  {Command2, 31},  {Command19, 30},
        {Command15, 33}, {Command11, 34}, {Command65, 50}, {Command55, 51}, {Command9, 3},
        {Command30, 35}, {Command26, 37}, {Command28, 36}, {Command29, 8},
    };
    for (const auto& [button, kind] : reads)
        connect(button, &QPushButton::clicked, this, [this, kind = kind] { ReadClick(kind); });

    struct ListRow {
        QPushButton* button;
        toolkit::ComboBox* list;
        std::uint16_t reg;
        const char* meaning;
    };
    const ListRow lists[] = {
        {Command6, bt, Registers::BaudCode, "波特率"},
        {Command10, LEDMS, Registers::LedFlashMode, "通信LED闪模式"},
        {Command64, usart_stop, Registers::StopBitsCode, "停止位"},
        {Command60, usart_PS, Registers::ParityCode, "校验"},
        {Command25, protocol, Registers::AutoSendProtocol, "自动发送协议"},
    };
    for (const ListRow& row : lists) {
        // The code is one byte: the high pair of the value is always 00.
        const QString text = WriteText(row.reg) + QStringLiteral("00 ");
        const QString meaning = QString::fromUtf8(row.meaning);
        connect(row.button, &QPushButton::clicked, this,
                [this, list = row.list, text, meaning] { ListWrite(list, text, meaning); });
    }

    connect(Command21, &QPushButton::clicked, this, &frmMain::StationAddressWrite);
    connect(Command16, &QPushButton::clicked, this, [this] {
        WordWrite(zhsj, WriteText(Registers::UpdateTime), QStringLiteral("温度更新时间"));
    });
    connect(Command27, &QPushButton::clicked, this, [this] {
        WordWrite(SNEDTIME, WriteText(Registers::AutoSendInterval),
                  QStringLiteral("自动发送时间间隔"));
    });
    connect(Command3, &QPushButton::clicked, this, [this] {
        OffsetWrite(just1, WriteText(Registers::TemperatureOffset), QStringLiteral("温度偏移值"));
    });
    connect(Command18, &QPushButton::clicked, this, [this] {
        OffsetWrite(RH_OFFSET, WriteText(Registers::HumidityOffset), QStringLiteral("湿度偏移值"));
    });

    struct FixedRow {
        QPushButton* button;
        QString text;
        const char* meaning;
    };
    const FixedRow fixed[] = {
        {Command13, WriteText(Registers::LedSwitch) + QStringLiteral("00 01"), "LED灯打开"},
        {Command14, WriteText(Registers::LedSwitch) + QStringLiteral("00 00"), "LED灯关闭"},
        {Command32, WriteText(Registers::AutoSendSwitch) + QStringLiteral("00 01"),
         "自动发送功能打开"},
        {Command31, WriteText(Registers::AutoSendSwitch) + QStringLiteral("00 00"),
         "自动发送功能关闭"},
        {Command38, WriteText(Registers::Restart) + Word(Registers::RestartCode), "重启模块"},
    };
    for (const FixedRow& row : fixed)
        connect(row.button, &QPushButton::clicked, this,
                [this, text = row.text, meaning = QString::fromUtf8(row.meaning)] {
                    FixedWrite(0, text, meaning);
                });
    connect(Command61, &QPushButton::clicked, this, [this] {
        FixedWrite(7, WriteText(Registers::ResetComm) + Word(Registers::ResetCode),
                   QStringLiteral("复位通信参数"));
    });

    connect(Command24, &QPushButton::clicked, this, &frmMain::Command24_Click);
    // Command17 is left without a handler on purpose.

    connect(bt, &toolkit::ComboBox::Click, this, &frmMain::bt_Guard);
    connect(bt, &toolkit::ComboBox::Change, this, &frmMain::bt_Guard);
    connect(bt, &toolkit::ComboBox::Validate, this, &frmMain::bt_Guard);
}

QWidget* frmMain::DisplayOf(RegisterMap::Display display) const {
    using D = RegisterMap::Display;
    switch (display) {
        case D::None:
            return nullptr;
        case D::CH1:
            return CH1;
        case D::RH:
            return RH;
        case D::random_ID:
            return random_ID;
        case D::fhGPRSaddr:
            return fhGPRSaddr;
        case D::bt:
            return bt;
        case D::RH_OFFSET:
            return RH_OFFSET;
        case D::just1:
            return just1;
        case D::zhsj:
            return zhsj;
        case D::LEDEN:
            return LEDEN;
        case D::LEDMS:
            return LEDMS;
        case D::autosenden:
            return autosenden;
        case D::protocol:
            return protocol;
        case D::SNEDTIME:
            return SNEDTIME;
        case D::usart_stop:
            return usart_stop;
        case D::usart_PS:
            return usart_PS;
    }
    return nullptr;
}

void frmMain::ReadClick(int kind) {
    const RegisterMap::Row* row = RegisterMap::FindKind(kind);
    if (!row || !row->readable)
        return;
    QWidget* display = DisplayOf(row->display);
    if (auto* box = qobject_cast<QLineEdit*>(display)) {
        box->setText(QStringLiteral(" "));
    } else if (auto* list = qobject_cast<toolkit::ComboBox*>(display)) {
        list->SetListIndex(-1);
    } else if (auto* shape = qobject_cast<toolkit::Shape*>(display)) {
        shape->SetFillColor(palette().color(QPalette::Button));  // "not read yet"
    }
    RequestKind = kind;
    SendWithPrefix(RegisterMap::ReadText(row->reg));
}

void frmMain::Decode(const RegisterMap::Row& row, const ByteArray& r) {
    using S = RegisterMap::Show;
    // A reply too short for the bytes a kind needs leaves the display as the Read left it.
    // The value bytes must come before the two CRC bytes: in a shorter frame that passes the
    // check they would be the checksum itself, shown as a value.
    const std::size_t need = (row.show == S::ResetEcho ? 6 : 5) + 2;
    if (r.size() < need)
        return;
    QWidget* display = DisplayOf(row.display);
    auto* box = qobject_cast<QLineEdit*>(display);
    auto* list = qobject_cast<toolkit::ComboBox*>(display);
    auto* shape = qobject_cast<toolkit::Shape*>(display);

    switch (row.show) {
        case S::TenthsOrError: {
            const std::int16_t v = SignedWord(r);
            if (box)
                box->setText(v == Registers::ErrorValue ? QStringLiteral("错误") : TenthsText(v));
            break;
        }
        case S::Tenths:
            if (box)
                box->setText(TenthsText(SignedWord(r)));
            break;
        case S::Word:
            if (box)
                box->setText(QString::number(Word(r)));
            break;
        case S::ListIndex:
            // A code the list does not have leaves it without a selection. The module's own rate
            // is shown as it is, even one the guard would not let the user choose.
            if (list == bt) {
                btFromCode_ = true;
                bt->SetListIndex(r[4]);
                btFromCode_ = false;
                btAccepted_ = bt->ListIndex();
            } else if (list) {
                list->SetListIndex(r[4]);
            }
            break;
        case S::Indicator:
            if (shape)
                shape->SetFillColor(toolkit::ColorFromValue(r[4] * 255u));
            break;
        case S::ResetEcho:
            if (r[4] == (Registers::ResetCode >> 8) && r[5] == (Registers::ResetCode & 0xFF))
                toolkit::MsgBox(QStringLiteral("复位成功"));
            break;
    }
}

void frmMain::ListWrite(toolkit::ComboBox* list, const QString& fixedText, const QString& meaning) {
    if (list->ListIndex() < 0) {
        toolkit::MsgBox(QStringLiteral("请先选择\r\n"));
        return;
    }
    // A rate shown from the module's reply may be one this console could not reach again.
    if (list == bt && RefuseBaudCode(bt->ListIndex()))
        return;
    RequestKind = 0;
    SendWithPrefix(fixedText + HexPair(list->ListIndex()), meaning);
}

namespace {
QString InvalidValueText(const QString& meaning) {
    return QStringLiteral("请输入有效的数值! (") + meaning + QStringLiteral(")");
}
}  // namespace

void frmMain::WordWrite(QLineEdit* box, const QString& fixedText, const QString& meaning) {
    RequestKind = 0;
    const auto prefix = AddressPrefix();
    if (!prefix) {
        toolkit::MsgBox(QStringLiteral("站地址无效!"), toolkit::MsgIcon::Information);
        return;
    }
    // An unsigned register: a negative number would arrive as a large one.
    const auto value = toolkit::ToInt32(box->text());
    if (!value || *value < 0 || *value > 0xFFFF) {
        toolkit::MsgBox(InvalidValueText(meaning), toolkit::MsgIcon::Information);
        return;
    }
    SendCommand(*prefix + fixedText + RegisterMap::Word(static_cast<std::uint16_t>(*value)),
                meaning);
}

void frmMain::OffsetWrite(QLineEdit* box, const QString& fixedText, const QString& meaning) {
    RequestKind = 0;
    const auto prefix = AddressPrefix();
    if (!prefix) {
        toolkit::MsgBox(QStringLiteral("站地址无效!"), toolkit::MsgIcon::Information);
        return;
    }
    const auto number = toolkit::ParseNumber(box->text());
    const auto tenths = number ? Module1::ScaleTenths(*number) : std::nullopt;
    if (!tenths) {
        toolkit::MsgBox(InvalidValueText(meaning), toolkit::MsgIcon::Information);
        return;
    }
    SendCommand(*prefix + fixedText + QString::fromStdString(Module1::EncodeWord(*tenths)),
                meaning);
}

void frmMain::StationAddressWrite() {
    RequestKind = 0;
    const auto prefix = AddressPrefix();
    if (!prefix) {
        toolkit::MsgBox(QStringLiteral("站地址无效!"), toolkit::MsgIcon::Information);
        return;
    }
    const QString meaning = QStringLiteral("站地址");
    // A station address is one byte; anything wider would be cut to a different station.
    const auto n = toolkit::ToInt32(fhGPRSaddr->text());
    if (!n || *n < 0 || *n > 255) {
        toolkit::MsgBox(InvalidValueText(meaning), toolkit::MsgIcon::Information);
        return;
    }
    SendCommand(*prefix + RegisterMap::WriteText(Registers::StationAddress) +
                    QStringLiteral("00 ") + HexPair(*n),
                meaning);
}

void frmMain::FixedWrite(std::int32_t kind, const QString& fixedText, const QString& meaning) {
    RequestKind = kind;
    SendWithPrefix(fixedText, meaning);
}

bool frmMain::BaudCodeRefused(int code) {
    if (code < 0 || code >= static_cast<int>(std::size(Registers::BaudCodeRates)))
        return false;
    const int rate = Registers::BaudCodeRates[code];
    Global::InitBaudTable();
    return rate == 0 || Global::GetBaudCode(rate) < 0;
}

bool frmMain::RefuseBaudCode(int code) {
    if (!BaudCodeRefused(code))
        return false;
    const int rate = Registers::BaudCodeRates[code];
    const QString name = rate == 0 ? QStringLiteral("不支持") : QString::number(rate);
    toolkit::MsgBox(QStringLiteral("不支持此波特率: ") + name, toolkit::MsgIcon::Information);
    return true;
}

void frmMain::bt_Guard() {
    const int index = bt->ListIndex();
    if (btFromCode_ || index == btAccepted_) {
        btAccepted_ = index;
        return;
    }
    if (!BaudCodeRefused(index)) {
        btAccepted_ = index;
        return;
    }
    // After a restart the console could never reach the module at this rate: 9600 stands in,
    // set before the message so that the list has left the refused entry when focus moves.
    btAccepted_ = 5;
    bt->SetListIndex(5);
    RefuseBaudCode(index);
}

void frmMain::Command24_Click() {
    just1->setText(QStringLiteral("0"));
}
