// The request/reply cycle: compose, send and log a request; wait for the end of the reply;
// check, decode and log it. Also the monitor and the live temperature.

#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <cstdlib>

#include "MessageBox.h"
#include "NumberText.h"
#include "PortWords.h"
#include "ReplyDecoder.h"
#include "RequestCycle.h"
#include "cComm.h"
#include "frmMain.h"

namespace {
// Turns request texts into frames, passes them to cycle_ and shows what comes of them. SendCommand
// has Module1::BuildFrame make the frame, and cycle_ reports the outcome through signals, which
// BuildCycleControls connects to the monitor, to message boxes and to ApplyReply. Port events and
// timer ticks are merely forwarded to cycle_, so the progress of an exchange is not tracked here.
// BuildCycleControls has to run before the other methods, because it creates cycle_, Timer1 and
// the monitor they use.
const QString kCrLf = QStringLiteral("\r\n");

// A Modbus exception code in the words the technician reads.
QString ExceptionText(std::uint8_t code) {
    // Padded to two digits and put in capitals before the words are added: code 0x0B reads "0B".
    const QString hex = QStringLiteral("%1").arg(code, 2, 16, QLatin1Char('0')).toUpper();
    switch (code) {
        case 0x01:
            return frmMain::tr("%1 非法功能").arg(hex);
        case 0x02:
            return frmMain::tr("%1 非法数据地址").arg(hex);
        case 0x03:
            return frmMain::tr("%1 非法数据值").arg(hex);
        case 0x04:
            return frmMain::tr("%1 从站设备故障").arg(hex);
        case 0x0A:
            return frmMain::tr("%1 网关没有通往该站的路径").arg(hex);
        case 0x0B:
            return frmMain::tr("%1 网关的目标设备无应答").arg(hex);
        default:
            return frmMain::tr("异常码 %1").arg(hex);
    }
}
}  // namespace

// Must run before ConnectPanels, which puts Command8 and CH1 into the temperature's panel.
void frmMain::BuildCycleControls() {
    const QFont f105 = toolkit::MakeFont(QStringLiteral("宋体"), 10.5);
    const QFont window = font();

    Frame15 = new QGroupBox(tr("地址"), this);
    Frame15->setGeometry(toolkit::TwipsRect(4320, 1080, 975, 810));
    Frame15->setFont(f105);
    Slaveaddr = new QLineEdit(QStringLiteral("0"), Frame15);
    Slaveaddr->setGeometry(toolkit::TwipsRect(105, 315, 735, 375));
    Slaveaddr->setFont(window);
    Slaveaddr->setAlignment(Qt::AlignCenter);
    Slaveaddr->setToolTip(tr("需要配置的设备的站地址，广播请用0"));

    Frame3 = new QGroupBox(tr("实时温度(℃)"), this);
    Frame3->setGeometry(toolkit::TwipsRect(240, 2160, 3135, 915));
    Frame3->setFont(f105);
    CH1 = new QLineEdit(Frame3);
    CH1->setGeometry(toolkit::TwipsRect(105, 315, 1695, 375));
    CH1->setFont(window);
    CH1->setAlignment(Qt::AlignCenter);
    Command8 = new QPushButton(tr("读取"), Frame3);
    Command8->setGeometry(toolkit::TwipsRect(2025, 315, 855, 375));
    Command8->setFont(window);

    txtMonitor = new QPlainTextEdit(this);
    txtMonitor->setGeometry(toolkit::TwipsRect(240, 6435, 10290, 1605));
    txtMonitor->setFont(toolkit::MakeFont(QStringLiteral("宋体"), 9));
    txtMonitor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    txtMonitor->setReadOnly(true);
    // The monitor only grows at its end; an undo history would keep every line twice.
    txtMonitor->setUndoRedoEnabled(false);
    txtMonitor->setPlainText(tr("本软件不支持43000波特率") + QStringLiteral("\n"));

    Command23 = new QPushButton(QStringLiteral("CLR"), this);
    Command23->setGeometry(toolkit::TwipsRect(9360, 6360, 825, 330));
    Command23->raise();  // it overlaps the monitor's corner

    Timer1 = new toolkit::Timer(this);
    Timer1->setInterval(300);
    Timer1->setEnabled(false);
    timerPCComm = new toolkit::Timer(this);
    // Timer1 has to exist by now, since cycle_ is given it; its ticks come back to cycle_ through
    // Timer1_Timer.
    cycle_ = new RequestCycle(RequestKind, Timer1, this);

    // Connected before any scan engine exists, so this handler runs first on a shared tick.
    connect(Timer1, &toolkit::Timer::Tick, this, &frmMain::Timer1_Timer);
    connect(cycle_, &RequestCycle::notOpen, this,
            [] { toolkit::MsgBox(tr("串口未打开!"), toolkit::MsgIcon::Information); });
    connect(cycle_, &RequestCycle::writeFailed, this, [this] {
        QString msg = tr("发送失败: 串口无法写入!");
        // Without a port object, or without words for its error, the message stays at its first
        // line.
        const QString cause = oComm ? PortWords(oComm->LastError()) : QString();
        if (!cause.isEmpty())
            msg += QStringLiteral("\n") + cause;
        toolkit::MsgBox(msg, toolkit::MsgIcon::Information);
    });
    // AllowMonitor is read when the signal arrives, so switching it takes effect from the next
    // frame on.
    connect(cycle_, &RequestCycle::sent, this, [this](const ByteArray& frame) {
        if (AllowMonitor)
            AppendMonitor(tr("发送: ") + kCrLf +
                          QString::fromStdString(Module1::GetHEXString(frame)));
    });
    connect(cycle_, &RequestCycle::taken, this,
            [this](const ByteArray& bytes) { ReplyBuf = bytes; });
    connect(cycle_, &RequestCycle::accepted, this, &frmMain::ApplyReply);
    connect(cycle_, &RequestCycle::refused, this, &frmMain::ShowRefusal);
    connect(cycle_, &RequestCycle::unanswered, this, [](const QString& meaning) {
        toolkit::MsgBox(tr("模块无应答 (%1)").arg(meaning), toolkit::MsgIcon::Information);
    });
    connect(cycle_, &RequestCycle::received, this, [this](const ByteArray& reply) {
        if (AllowMonitor)
            AppendMonitor(tr("接收: ") + kCrLf +
                          QString::fromStdString(Module1::GetHEXString(reply)));
    });
    connect(cycle_, &RequestCycle::twoModules, this, [this](std::uint8_t station) {
        if (AllowMonitor)
            AppendMonitor(tr("站号 %1 可能有两个模块?").arg(station));
    });
    connect(Command8, &QPushButton::clicked, this, &frmMain::Command8_Click);
    connect(Command23, &QPushButton::clicked, this, &frmMain::Command23_Click);
}

// Keeps the low byte alone: 10 gives "0A", -1 gives "FF" and 256 gives "00". A caller for whom the
// lost bits matter has to check the range first, as AddressPrefix does.
QString frmMain::HexPair(std::int32_t n) {
    return QStringLiteral("%1")
        .arg(static_cast<std::uint32_t>(n) & 0xFFu, 2, 16, QLatin1Char('0'))
        .toUpper();
}

// Yields nothing for text that is no number and for numbers outside 0 to 255. 0 passes, being the
// broadcast address.
std::optional<QString> frmMain::AddressPrefix() const {
    // Only the low byte would reach the frame: 256 would go to every module on the line.
    const auto n = toolkit::ToInt32(Slaveaddr->text());
    if (!n || *n < 0 || *n > 255)
        return std::nullopt;
    return HexPair(*n);
}

// False means that the user has been told of a bad address and nothing was sent. True says no more
// than that the text went to SendCommand; failures of the port are reported later by cycle_.
bool frmMain::SendWithPrefix(const QString& fixedText, const QString& meaning) {
    const auto prefix = AddressPrefix();
    if (!prefix) {
        toolkit::MsgBox(tr("站地址无效!"), toolkit::MsgIcon::Information);
        return false;
    }
    SendCommand(*prefix + fixedText, meaning);
    return true;
}

void frmMain::SendCommand(const QString& text) {
    SendCommand(text, QString());
}

// Nothing reaches cycle_ when BuildFrame yields no frame.
void frmMain::SendCommand(const QString& text, const QString& meaning) {
    // The command text ends here: everything behind the window takes the frame's bytes.
    if (const auto frame = Module1::BuildFrame(text.toStdString()))
        cycle_->Send(*frame, meaning);
}

void frmMain::AppendMonitor(const QString& line) {
    // The document holds one block per logged line; CR LF is how the lines are logged.
    QString text = line + kCrLf;
    // CR LF has to go first. Were single CRs replaced before it, every CR LF would become two line
    // breaks and leave an empty line.
    text.replace(kCrLf, QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));

    QTextDocument* doc = txtMonitor->document();
    // A separate cursor does the insertion, so text the user has selected in the monitor is not
    // overwritten.
    QTextCursor end(doc);
    end.movePosition(QTextCursor::End);
    end.insertText(text);

    // Trim whole lines from the top until the text fits.
    int excess = doc->characterCount() - 1 - kMonitorLimit;
    if (excess > 0) {
        QTextBlock block = doc->begin();
        int cut = 0;
        // A block's length includes its line break. With an excess of 50 and first lines of 30 and
        // 40, cut goes to 30 and then 70, and both lines go. The last block is never cut, even if
        // it exceeds the limit by itself.
        while (block.isValid() && cut < excess && block.next().isValid()) {
            cut += block.length();
            block = block.next();
        }
        QTextCursor top(doc);
        // The cursor starts at position 0 and its anchor stays there, so this selects everything
        // before the first block to keep.
        top.setPosition(block.position(), QTextCursor::KeepAnchor);
        top.removeSelectedText();
    }

    QTextCursor caret(doc);
    caret.movePosition(QTextCursor::End);
    txtMonitor->setTextCursor(caret);
    txtMonitor->ensureCursorVisible();
}

QString frmMain::MonitorText() const {
    // Undoes the conversion of AppendMonitor: the document holds bare line feeds, callers get CR
    // LF.
    QString text = txtMonitor->toPlainText();
    text.replace(QLatin1Char('\n'), kCrLf);
    return text;
}

QString frmMain::TenthsText(std::int16_t v) {
    return QString::fromStdString(Parameters::TenthsText(v));
}

void frmMain::oComm_OnComm() {
    cycle_->OnComm();
}

void frmMain::Timer1_Timer() {
    cycle_->Tick();
}

void frmMain::ProcessReply() {
    cycle_->ProcessReply();
}

void frmMain::ShowRefusal(std::uint8_t code, const QString& meaning) {
    // A gateway in front of the line found no module: nobody refused anything.
    if (ReplyDecoder::IsGatewayException(code)) {
        // Both texts go in through one call of arg, so a percent sign in the meaning is not taken
        // for the second placeholder.
        toolkit::MsgBox(tr("网关未能送达模块 (%1): %2").arg(meaning, ExceptionText(code)),
                        toolkit::MsgIcon::Information);
        return;
    }
    toolkit::MsgBox(tr("模块拒绝设置 (%1): %2").arg(meaning, ExceptionText(code)),
                    toolkit::MsgIcon::Information);
}

void frmMain::Command8_Click() {
    // PanelOf is dereferenced unchecked. That holds once ConnectPanels has run, since it stops the
    // program if a catalogue row has no panel.
    if (const Parameters::Row* row = Parameters::Find("temperature"))
        ReadClick(*PanelOf(*row));
}

void frmMain::Command23_Click() {
    // The next logged line continues behind this space, as AppendMonitor writes at the end of the
    // last block.
    txtMonitor->setPlainText(QStringLiteral(" "));
}
