// The parameter panels: their controls, each paired once with its row of the parameter
// catalogue, which drives its Read, its write and the showing of its replies.

#include <QPalette>
#include <string>
#include <utility>
#include <variant>

#include "CatalogueWords.h"
#include "MessageBox.h"
#include "NumberText.h"
#include "Parameters.h"
#include "Registers.h"
#include "ReplyDecoder.h"
#include "frmMain.h"

namespace {

// Builds the parameter panels, turns their clicks into register requests and puts the replies back
// into their controls. BuildPanels creates the controls and has to run before ConnectPanels, which
// pairs them with catalogue rows in panels_, checks the pairs and connects the buttons. A Read
// clears its display, sets RequestKind and sends; ApplyReply later finds the row by its kind and
// has Decode fill the same panel. Value writes set RequestKind to 0, while commands set their
// row's kind so that their echo can be recognised. The baud list is also watched by bt_Guard,
// which shares btFromCode_ and btAccepted_ with Decode.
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
        c->SetDesignText(frmMain::tr("请选择"));
    return c;
}

// A list's entries are the captions of its catalogue row, so that the list index is the code.
QStringList Captions(std::string_view key) {
    // The catalogue's order has to be kept: ListWrite sends the list index as the code, so sorting
    // or leaving out an entry here would write other settings. The key must name an existing row,
    // because the result of Find is dereferenced at once.
    QStringList items;
    for (const Parameters::Entry& e : Parameters::Find(key)->entries)
        items << CatalogueWord(e.caption);
    return items;
}

}  // namespace

// Positions inside a frame are relative to that frame, since it is the parent of its controls.
// Controls of hidden panels are created as well, because ConnectPanels demands a complete panel
// for every catalogue row.
void frmMain::BuildPanels() {
    const QFont w = font();
    const QFont f9 = toolkit::MakeFont(QStringLiteral("宋体"), 9);

    Frame5 = MakeFrame(this, tr("站地址设置"), 240, 3240, 3135, 915);
    Command21 = MakeButton(Frame5, tr("设置"), 120, 360, 855, 375, w);
    fhGPRSaddr = MakeBox(Frame5, 1080, 360, 855, 375, w);
    Command20 = MakeButton(Frame5, tr("读取"), 2160, 360, 855, 375, w);

    Frame8 = MakeFrame(this, tr("温度更新时间(秒）"), 240, 4320, 3135, 915);
    Command16 = MakeButton(Frame8, tr("设置"), 120, 360, 855, 375, w);
    zhsj = MakeBox(Frame8, 1080, 360, 975, 375, w);
    Command12 = MakeButton(Frame8, tr("读取"), 2160, 360, 855, 375, w);

    Frame11 = MakeFrame(this, QStringLiteral("ID"), 240, 5400, 3135, 915);
    random_ID = MakeBox(Frame11, 105, 315, 1695, 375, w);
    random_ID->setToolTip(tr("随机ID，会重复"));
    Command29 = MakeButton(Frame11, tr("读取"), 2025, 315, 855, 375, w);

    Frame7 = MakeFrame(this, tr("波特率"), 3600, 2175, 3135, 915);
    Command6 = MakeButton(Frame7, tr("设置"), 120, 360, 735, 375, w);
    bt = MakeList(Frame7, 960, 360, 1215, 330, 10.5, Captions("baud"));
    bt->setToolTip(tr("不支持43000"));
    Command7 = MakeButton(Frame7, tr("读取"), 2280, 360, 735, 375, w);

    Frame24 = MakeFrame(this, tr("停止位"), 3600, 3240, 3135, 915);
    Command64 = MakeButton(Frame24, tr("设置"), 120, 360, 735, 375, w);
    usart_stop = MakeList(Frame24, 960, 360, 1215, 330, 10.5, Captions("stop_bits"));
    usart_stop->setToolTip(tr("PC端不支持1.5，可使用2.0停止位测试,修改后需要重启"));
    Command65 = MakeButton(Frame24, tr("读取"), 2280, 360, 735, 375, w);

    Frame23 = MakeFrame(this, tr("校验"), 3600, 4320, 3135, 915);
    Command60 = MakeButton(Frame23, tr("设置"), 120, 360, 735, 375, w);
    usart_PS = MakeList(Frame23, 960, 360, 1215, 330, 10.5, Captions("parity"));
    usart_PS->setToolTip(tr("修改后需要重启"));
    Command55 = MakeButton(Frame23, tr("读取"), 2280, 360, 735, 375, w);

    Frame2 = MakeFrame(this, tr("温度偏移值设置"), 6960, 2160, 3135, 915);
    Frame2->setToolTip(QStringLiteral("(-12.8-12.7)"));
    Command3 = MakeButton(Frame2, tr("设置"), 120, 360, 855, 375, w);
    just1 = MakeBox(Frame2, 1080, 360, 855, 375, w);
    just1->setToolTip(tr("设置范围为(-12.8~12.7)"));
    Command2 = MakeButton(Frame2, tr("读取"), 2160, 360, 855, 375, w);
    // Placed at the frame's top edge, over its title line, so the row of controls below keeps its
    // full width.
    Command24 = MakeButton(Frame2, QStringLiteral("Reset"), 2340, 0, 780, 330, f9);

    Frame13 = MakeFrame(this, tr("自动发送时间间隔（S）"), 6960, 3240, 3135, 915);
    Command27 = MakeButton(Frame13, tr("设置"), 120, 360, 855, 375, w);
    SNEDTIME = MakeBox(Frame13, 1080, 360, 975, 375, w);
    SNEDTIME->setToolTip(tr("为0时关闭自动发送功能"));
    Command26 = MakeButton(Frame13, tr("读取"), 2160, 360, 855, 375, w);

    Frame10 = MakeFrame(this, tr("实时湿度(%RH)"), 3600, 5400, 3135, 915);
    RH = MakeBox(Frame10, 105, 315, 1695, 375, w);
    Command9 = MakeButton(Frame10, tr("读取"), 2025, 315, 855, 375, w);

    Frame14 = MakeFrame(this, tr("湿度偏移值设置"), 6960, 5400, 3135, 915);
    Frame14->setToolTip(QStringLiteral("(-12.8-12.7)"));
    Command18 = MakeButton(Frame14, tr("设置"), 120, 360, 855, 375, w);
    RH_OFFSET = MakeBox(Frame14, 1080, 360, 855, 375, w);
    RH_OFFSET->setToolTip(tr("设置范围为(-12.8~12.7)"));
    Command19 = MakeButton(Frame14, tr("读取"), 2160, 360, 855, 375, w);
    Command17 = MakeButton(Frame14, QStringLiteral("Reset"), 2340, 0, 780, 330, f9);

    Frame6 = MakeFrame(this, tr("通信LED闪模式设置"), 6960, 4320, 3135, 915);
    Command10 = MakeButton(Frame6, tr("设置"), 120, 360, 855, 375, w);
    LEDMS = MakeList(Frame6, 1080, 360, 975, 300, 9, Captions("led_mode"), true);
    LEDMS->setToolTip(tr("模式1为收到数据就闪，模式2为收到正确数据才闪"));
    Command11 = MakeButton(Frame6, tr("读取"), 2160, 360, 855, 375, w);

    Frame12 = MakeFrame(this, tr("自动发送协议"), 11160, 3960, 3135, 855);
    Command25 = MakeButton(Frame12, tr("设置"), 120, 360, 735, 375, w);
    protocol = MakeList(Frame12, 960, 360, 1215, 330, 10.5, Captions("protocol"), true);
    protocol->setToolTip(tr("不支持43000"));
    Command28 = MakeButton(Frame12, tr("读取"), 2280, 360, 735, 375, w);

    Frame4 = MakeFrame(this, tr("自动发送功能"), 11160, 5040, 3135, 855);
    Command32 = MakeButton(Frame4, tr("打开", "switch"), 120, 360, 855, 375, w);
    Command31 = MakeButton(Frame4, tr("关闭", "switch"), 1080, 360, 855, 375, w);
    Command30 = MakeButton(Frame4, tr("读取"), 2040, 360, 855, 375, w);

    Frame9 = MakeFrame(this, tr("LED灯设置"), 11160, 6000, 3135, 855);
    Command13 = MakeButton(Frame9, tr("打开", "switch"), 120, 360, 855, 375, w);
    Command14 = MakeButton(Frame9, tr("关闭", "switch"), 1080, 360, 855, 375, w);
    Command15 = MakeButton(Frame9, tr("读取"), 2040, 360, 855, 375, w);

    Command38 = MakeButton(this, tr("重启模块"), 5400, 1320, 1335, 615, w);
    Command61 = MakeButton(this, tr("复位通信参数"), 6960, 1440, 1335, 495, f9);
    Command61->setToolTip(
        tr("在模块上电2秒内发送指令可进行波特率，校验，停止位，站地址复位成9600，8 N 1 1"));

    const QPalette pal = palette();
    // Both indicators are children of the window, not of the frames they lie on. They are created
    // after those frames and so are stacked above them; created earlier, they would be covered.
    autosenden = new toolkit::Shape(this);
    autosenden->setGeometry(toolkit::TwipsRect(13920, 5520, 375, 375));
    autosenden->SetFillColor(QColor(64, 64, 64));
    autosenden->SetBorderColor(pal.color(QPalette::Window));
    LEDEN = new toolkit::Shape(this);
    LEDEN->setGeometry(toolkit::TwipsRect(13920, 6360, 375, 375));
    LEDEN->SetFillColor(pal.color(QPalette::ButtonText));
    LEDEN->SetBorderColor(pal.color(QPalette::Window));

    // The indicators are listed beside their frames because hiding Frame4 or Frame9 does not hide
    // a shape that belongs to the window. To show one of these panels, show its indicator too.
    for (QWidget* hidden : std::initializer_list<QWidget*>{Frame10, Frame14, Frame6, Frame12,
                                                           Frame4, Frame9, autosenden, LEDEN})
        hidden->hide();
}

namespace {

QString InvalidStationText() {
    return frmMain::tr("站地址无效!");
}

QString Meaning(const Parameters::Row& row) {
    return CatalogueWord(row.meaning);
}

QString Caption(const Parameters::Entry& entry) {
    return CatalogueWord(entry.caption);
}

// A 16-bit value as two hex pairs, high byte first.
QString Word(std::uint16_t value) {
    // The cast changes the type and not the bits: 0xFF80 becomes -128 and is still written as FF
    // 80.
    return QString::fromStdString(Module1::EncodeWord(static_cast<std::int16_t>(value)));
}
// A read of one holding register: " 03 HH LL 00 01".
QString ReadText(std::uint16_t reg) {
    // The leading space parts the text from the address pair. For station 1 and register 0x0102
    // the whole command is "01 03 01 02 00 01", the last two pairs asking for one register.
    return QStringLiteral(" 03 ") + Word(reg) + QStringLiteral(" 00 01");
}
// A write of one register, up to its value pairs: " 06 HH LL ".
QString WriteText(std::uint16_t reg) {
    // The closing space lets a caller append the value directly: register 5 and value 3 give " 06
    // 00 05 00 03".
    return QStringLiteral(" 06 ") + Word(reg) + QStringLiteral(" ");
}

QString InvalidValueText(const QString& meaning) {
    return frmMain::tr("请输入有效的数值! (%1)").arg(meaning);
}

// The kind of control a row's value needs.
bool DisplayFits(const frmMain::Panel& p) {
    using R = Parameters::Reading;
    // Counts the displays that are present, so that a panel with two of them is rejected as well
    // as one with none. The row must not be null here; ConnectPanels tests that first.
    const int displays = (p.box != nullptr) + (p.list != nullptr) + (p.shape != nullptr);
    switch (p.row->reading) {
        case R::Code:
            return displays == 1 && p.list;
        case R::Switch:
            // A switch needs two write buttons, as SwitchWrite reads the caption of either one.
            return displays == 1 && p.shape && p.set && p.off;
        case R::Echo:
            // An echo row has nothing to read back: its value arrives as the reply to its own
            // write, so it needs a set button and neither a display nor a Read.
            return displays == 0 && p.set && !p.read;
        default:
            // Other readings end up as text or a number, which Decode writes into the box.
            return displays == 1 && p.box;
    }
}

}  // namespace

void frmMain::ConnectPanels() {
    const auto row = [](std::string_view key) { return Parameters::Find(key); };
    // The columns are row, read button, box, list, shape, set button and off button. The checks
    // below see whether a control is present, not whether it is the right one, so two buttons
    // swapped between rows would go unnoticed. The row pointers must come from the catalogue
    // itself, because PanelOf compares addresses.
    panels_ = {
        {row("temperature"), Command8, CH1, nullptr, nullptr, nullptr, nullptr},
        {row("humidity"), Command9, RH, nullptr, nullptr, nullptr, nullptr},
        {row("station"), Command20, fhGPRSaddr, nullptr, nullptr, Command21, nullptr},
        {row("baud"), Command7, nullptr, bt, nullptr, Command6, nullptr},
        {row("stop_bits"), Command65, nullptr, usart_stop, nullptr, Command64, nullptr},
        {row("parity"), Command55, nullptr, usart_PS, nullptr, Command60, nullptr},
        {row("update_time"), Command12, zhsj, nullptr, nullptr, Command16, nullptr},
        {row("interval"), Command26, SNEDTIME, nullptr, nullptr, Command27, nullptr},
        {row("temperature_offset"), Command2, just1, nullptr, nullptr, Command3, nullptr},
        {row("humidity_offset"), Command19, RH_OFFSET, nullptr, nullptr, Command18, nullptr},
        {row("led"), Command15, nullptr, nullptr, LEDEN, Command13, Command14},
        {row("led_mode"), Command11, nullptr, LEDMS, nullptr, Command10, nullptr},
        {row("auto_send"), Command30, nullptr, nullptr, autosenden, Command32, Command31},
        {row("protocol"), Command28, nullptr, protocol, nullptr, Command25, nullptr},
        {row("random_id"), Command29, random_ID, nullptr, nullptr, nullptr, nullptr},
        {&Parameters::Restart(), nullptr, nullptr, nullptr, nullptr, Command38, nullptr},
        {&Parameters::Reset(), nullptr, nullptr, nullptr, nullptr, Command61, nullptr},
    };
    // Every row of the catalogue has its panel, and each panel the controls its row needs: a
    // row added without them stops the window here instead of doing nothing.
    for (const Parameters::Row& r : Parameters::All())
        if (!PanelOf(r))
            qFatal("parameter %s has no panel in the window", std::string(r.key).c_str());
    for (const Panel& p : panels_) {
        // The null test has to stay first, since the other conditions dereference the row. The
        // last two work in both directions: a readable row needs a Read button and an unreadable
        // one must have none, and likewise for writing and the set button.
        if (!p.row || !DisplayFits(p) || (Parameters::Readable(*p.row) != (p.read != nullptr)) ||
            ((p.row->write == Parameters::Write::None) != (p.set == nullptr)))
            qFatal("a panel of the window does not fit its parameter");
    }

    for (const Panel& p : panels_) {
        // The handlers keep this pointer as long as the window lives, so it has to be taken from
        // the element in panels_ and not from a copy.
        const Panel* panel = &p;  // panels_ is not changed after this
        // The temperature's Read has its own handler, Command8_Click, connected with the cycle.
        if (p.read && p.read != Command8)
            connect(p.read, &QPushButton::clicked, this, [this, panel] { ReadClick(*panel); });
        using W = Parameters::Write;
        switch (p.row->write) {
            case W::None:
                break;
            // These three share a handler because the row goes along to EncodeWindowNumber, which
            // turns the typed number into the register's value.
            case W::Word:
            case W::Tenths:
            case W::Station:
                connect(p.set, &QPushButton::clicked, this, [this, panel] { NumberWrite(*panel); });
                break;
            case W::Code:
                connect(p.set, &QPushButton::clicked, this, [this, panel] { ListWrite(*panel); });
                break;
            case W::Switch:
                connect(p.set, &QPushButton::clicked, this,
                        [this, panel] { SwitchWrite(*panel, true); });
                connect(p.off, &QPushButton::clicked, this,
                        [this, panel] { SwitchWrite(*panel, false); });
                break;
            case W::Command:
                connect(p.set, &QPushButton::clicked, this,
                        [this, panel] { CommandWrite(*panel); });
                break;
        }
    }

    connect(Command24, &QPushButton::clicked, this, &frmMain::Command24_Click);
    // Command17 is left without a handler on purpose.

    connect(bt, &toolkit::ComboBox::Click, this, &frmMain::bt_Guard);
    // One choice may raise several of these signals. Running the guard again does no harm: it
    // finds the index already accepted and returns.
    connect(bt, &toolkit::ComboBox::Change, this, &frmMain::bt_Guard);
    connect(bt, &toolkit::ComboBox::Validate, this, &frmMain::bt_Guard);
}

// Compares addresses, so a copy of a row finds nothing. The result is also null until
// ConnectPanels has filled panels_.
const frmMain::Panel* frmMain::PanelOf(const Parameters::Row& row) const {
    for (const Panel& p : panels_)
        if (p.row == &row)
            return &p;
    return nullptr;
}

void frmMain::ReadClick(const Panel& panel) {
    // The old value is cleared before anything is sent. If no reply comes, or one too short to
    // decode, the panel stays blank instead of showing a value from an earlier Read as if it were
    // current.
    if (panel.box)
        panel.box->setText(QStringLiteral(" "));
    // For the baud list this is no refused choice: bt_Guard finds no entry for -1 and accepts it.
    if (panel.list)
        panel.list->SetListIndex(-1);
    if (panel.shape)
        panel.shape->SetFillColor(palette().color(QPalette::Button));  // "not read yet"
    // Set before sending, so that the kind belongs to this request when its reply is handed to
    // ApplyReply.
    RequestKind = panel.row->kind;
    SendWithPrefix(ReadText(panel.row->reg));
}

void frmMain::Decode(const Panel& panel, const ByteArray& r) {
    const Parameters::Row& row = *panel.row;
    // A reply too short for the bytes a kind needs leaves the display as the Read left it. A
    // read's value is where a one-register reply has it, a write echo's where the echo has
    // it, whatever the other bytes hold.
    const bool echo = row.reading == Parameters::Reading::Echo;
    // The function code tells WordOf which layout to expect: the echo of a single write, or the
    // answer to a read of holding registers.
    const auto word =
        ReplyDecoder::WordOf(r, echo ? Registers::FnWriteSingle : Registers::FnReadHolding);
    if (!word)
        return;
    const std::uint16_t raw = *word;
    const ReplyDecoder::Value value = ReplyDecoder::ValueOf(row, raw);

    // The branches use the panel's control without a null test. They rely on ConnectPanels, where
    // DisplayFits has matched the control to the row's kind of reading.
    if (const auto* v = std::get_if<ReplyDecoder::Tenths>(&value)) {
        panel.box->setText(TenthsText(v->value));
    } else if (std::holds_alternative<ReplyDecoder::SensorError>(value)) {
        panel.box->setText(tr("错误"));
    } else if (const auto* v = std::get_if<ReplyDecoder::Word>(&value)) {
        panel.box->setText(QString::number(v->value));
    } else if (std::holds_alternative<ReplyDecoder::ListIndex>(value)) {
        // The window's lists take byte 4 alone as the index, byte 3 unread, as the console
        // writes them ("00" and the code). A code the list does not have is skipped: the list
        // keeps what the Read left, no selection. The module's own rate is shown as it is,
        // even one the guard would not let the user choose.
        const auto index = static_cast<std::uint16_t>(raw & 0xFFu);
        if (!Parameters::EntryOf(row, index))
            return;
        // Raised just around the change of the list, so that bt_Guard lets a rate reported by the
        // module stand. It is set for the baud list alone, as the other lists have no guard.
        btFromCode_ = panel.list == bt;
        panel.list->SetListIndex(index);
        btFromCode_ = false;
        // Remembers the shown rate as accepted. Otherwise a later Validate, arriving with
        // btFromCode_ down again, could replace a rate that is not settable with 9600.
        if (panel.list == bt)
            btAccepted_ = bt->ListIndex();
    } else if (const auto* v = std::get_if<ReplyDecoder::Indicator>(&value)) {
        // The low byte is scaled to a colour value: 0 gives 0 and 1 gives 255.
        panel.shape->SetFillColor(toolkit::ColorFromValue((v->value & 0xFFu) * 255u));
    } else if (const auto* v = std::get_if<ReplyDecoder::Echo>(&value)) {
        // Success is announced when the echo repeats the command's own value, and for the reset
        // alone; the echo of a restart passes without a message.
        if (v->value == row.command && &row == &Parameters::Reset())
            toolkit::MsgBox(tr("复位成功"));
    }
}

void frmMain::ApplyReply(const ByteArray& reply, std::int32_t kind) {
    // A kind without a row, or a row without a panel, leaves the window as it is.
    const Parameters::Row* row = Parameters::FindKind(kind);
    const Panel* panel = row ? PanelOf(*row) : nullptr;
    if (panel)
        Decode(*panel, reply);
}

void frmMain::ListWrite(const Panel& panel) {
    toolkit::ComboBox* list = panel.list;
    // A list without a selection reports a negative index, which HexPair would otherwise turn into
    // a code: -1 would go out as FF.
    if (list->ListIndex() < 0) {
        toolkit::MsgBox(tr("请先选择") + QStringLiteral("\r\n"));
        return;
    }
    // A code shown from the module's reply may be one this console could not reach again.
    if (RefuseCode(*panel.row, list->ListIndex()))
        return;
    // Replaces the kind left by an earlier Read or command, so that the reply to this write is not
    // taken for that value.
    RequestKind = 0;
    // The code is one byte: the high pair of the value is always 00.
    SendWithPrefix(WriteText(panel.row->reg) + QStringLiteral("00 ") + HexPair(list->ListIndex()),
                   Meaning(*panel.row));
}

void frmMain::NumberWrite(const Panel& panel) {
    RequestKind = 0;
    // The address is checked before the number, so with both wrong the user hears of the address
    // first. That is why the text goes straight to SendCommand below and not through
    // SendWithPrefix, which would check the address after the value.
    const auto prefix = AddressPrefix();
    if (!prefix) {
        toolkit::MsgBox(InvalidStationText(), toolkit::MsgIcon::Information);
        return;
    }
    // What the register cannot hold is refused here: cut to 16 bits, or a station cut to one
    // byte, it would set another value than the one typed.
    const auto number = toolkit::ParseNumber(panel.box->text());
    // Text that is no number and a number the register cannot hold both end as an empty value and
    // lead to the same message.
    const auto value = number ? Parameters::EncodeWindowNumber(*panel.row, *number) : std::nullopt;
    const QString meaning = Meaning(*panel.row);
    if (!value) {
        toolkit::MsgBox(InvalidValueText(meaning), toolkit::MsgIcon::Information);
        return;
    }
    // An encoded value of 10 is sent as the pairs 00 0A behind the register.
    SendCommand(*prefix + WriteText(panel.row->reg) + Word(*value), meaning);
}

void frmMain::SwitchWrite(const Panel& panel, bool on) {
    RequestKind = 0;
    // The caption of the pressed button joins the meaning, so a message about this request can
    // tell switching on from switching off.
    const QPushButton* button = on ? panel.set : panel.off;
    SendWithPrefix(WriteText(panel.row->reg) + Word(on ? 1 : 0),
                   tr("%1%2", "a switch and its button").arg(Meaning(*panel.row), button->text()));
}

void frmMain::CommandWrite(const Panel& panel) {
    // Unlike the other writes, a command keeps its row's kind: ApplyReply finds the row by it, and
    // Decode can then compare the echoed value with the command.
    RequestKind = panel.row->kind;
    SendWithPrefix(WriteText(panel.row->reg) + Word(panel.row->command), Meaning(*panel.row));
}

// True means that the user has been told and the caller must not send the code. A negative index
// or one without an entry gives false, so callers have to deal with a missing selection
// themselves, as ListWrite does.
bool frmMain::RefuseCode(const Parameters::Row& row, int index) {
    const Parameters::Entry* entry =
        index >= 0 ? Parameters::EntryOf(row, static_cast<std::uint16_t>(index)) : nullptr;
    if (!entry || entry->settable)
        return false;
    toolkit::MsgBox(tr("不支持此%1: %2").arg(Meaning(row), Caption(*entry)),
                    toolkit::MsgIcon::Information);
    return true;
}

void frmMain::bt_Guard() {
    const int index = bt->ListIndex();
    // Two cases pass without a look at the catalogue: a change made by Decode, and an index
    // accepted before. The second also ends the repeated calls that come from several signals for
    // one choice.
    if (btFromCode_ || index == btAccepted_) {
        btAccepted_ = index;
        return;
    }
    const Parameters::Row& baud = *Parameters::Find("baud");
    const Parameters::Entry* entry =
        index >= 0 ? Parameters::EntryOf(baud, static_cast<std::uint16_t>(index)) : nullptr;
    // Whatever is accepted here becomes the new reference, including no selection at all.
    if (!entry || entry->settable) {
        btAccepted_ = index;
        return;
    }
    // After a restart the console could never reach the module at this rate: 9600 stands in,
    // set before the message so that the list has left the refused entry when focus moves.
    const int k9600 = Parameters::CodeOfRate(9600);
    // Stored before the list is changed, because SetListIndex may raise a signal that calls this
    // guard again. The inner call then finds its index already accepted and returns at the first
    // test.
    btAccepted_ = k9600;
    bt->SetListIndex(k9600);
    // index still holds the refused choice, so the message names that rate and not the 9600 now
    // shown. The return value is not needed, as nothing is being sent.
    RefuseCode(baud, index);
}

// Fills in the box and sends nothing: the module gets the zero offset when Command3 is pressed.
void frmMain::Command24_Click() {
    just1->setText(QStringLiteral("0"));
}
