#include "frmMain.h"
#include "Language.h"
#include "TextFit.h"

#include <QGuiApplication>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QScreen>
#include <QUrl>

#include "MessageBox.h"
#include "PComm.h"
#include "PortLayer.h"
#include "PortWords.h"
#include "ProgramIcon.h"
#include "RequestCycle.h"
#include "Settings.h"
#include "cAutoComm.h"
#include "cComm.h"
#include "frmTrend.h"

namespace {

const QString kSection = QStringLiteral("Config");
const QString kKeyPort = QStringLiteral("ComPort");
const QString kKeyBaud = QStringLiteral("Baudrate");

QFont WindowFont() {
    return toolkit::MakeFont(QStringLiteral("宋体"), 14.25);
}

}  // namespace

frmMain::frmMain(QWidget* parent, std::shared_ptr<serial::PCommApi> ports)
    : toolkit::Form(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      ports_(ports ? std::move(ports) : std::make_shared<serial::PortLayer>()) {
    const QString host = QUrl(QStringLiteral(VELTA_MAKER_URL)).host().toUpper();
    setWindowTitle(tr("VELTA 调试软件 %1 V1.0").arg(host));
    setWindowIcon(toolkit::ProgramIcon());
    setFont(WindowFont());
    setFixedSize(toolkit::Twips(10665), toolkit::Twips(8190));

    Label5 = new QLabel(tr("VELTA 调试软件"), this);
    Label5->setGeometry(toolkit::TwipsRect(225, 120, 10200, 615));
    Label5->setAlignment(Qt::AlignCenter);
    Label5->setFont(toolkit::MakeFont(QStringLiteral("宋体"), 27.75, true));
    Label5->setStyleSheet(QStringLiteral("color: rgb(0, 0, 255);"));

    BuildPortPanel();
    BuildCycleControls();
    BuildPanels();
    ConnectPanels();
    BuildTrendButton();

    // The monitor is first in the focus order, then the port panel in its own order.
    setTabOrder(txtMonitor, cmdClosePort);
    setTabOrder(cmdClosePort, cmdOpenPort);
    setTabOrder(cmdOpenPort, ComboPort);
    setTabOrder(ComboPort, Combt);
    setTabOrder(Combt, Command1);
    setTabOrder(Command1, StopBit);
    setTabOrder(StopBit, Parity);
    txtMonitor->setFocus();
    if (toolkit::UiLanguage() == toolkit::Language::English)
        toolkit::FitTexts(this);

    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect r(QPoint(0, 0), size());
        r.moveCenter(screen->availableGeometry().center());
        move(r.topLeft());
    }
}

frmMain::~frmMain() {
    // A window destroyed without closing still gives its port back.
    if (oComm) {
        oComm->CloseComm();
        if (oAC)
            ReleaseEngine();
        ReleaseComm(false);
    }
    // Whatever waits for deferred deletion refers to this window's timers: delete it now,
    // while they still exist.
    for (auto it = retired_.rbegin(); it != retired_.rend(); ++it) delete it->data();
    retired_.clear();
}

void frmMain::BuildPortPanel() {
    const QFont f9 = toolkit::MakeFont(QStringLiteral("宋体"), 9);
    const QFont f105 = toolkit::MakeFont(QStringLiteral("宋体"), 10.5);

    Frame1 = new QGroupBox(tr("通迅口"), this);
    Frame1->setGeometry(toolkit::TwipsRect(240, 840, 3810, 1095));
    Frame1->setFont(f9);

    ComboPort = new toolkit::ComboBox(Frame1);
    ComboPort->setGeometry(toolkit::TwipsRect(120, 240, 975, 300));
    ComboPort->setFont(f9);

    Combt = new toolkit::ComboBox(Frame1);
    Combt->setGeometry(toolkit::TwipsRect(1200, 240, 1215, 330));
    Combt->setFont(f105);
    Combt->addItems({"300", "600", "1200", "2400", "4800", "9600", "19200", "38400", "43000",
                     "56000", "57600", "115200"});
    Combt->setToolTip(tr("不支持43000"));

    StopBit = new toolkit::ComboBox(Frame1);
    StopBit->setGeometry(toolkit::TwipsRect(2520, 240, 1215, 330));
    StopBit->setFont(f105);
    StopBit->addItems({"1", "2"});
    StopBit->setToolTip(tr("PC端停止位不支持1.5位"));

    Parity = new toolkit::ComboBox(Frame1);
    Parity->setGeometry(toolkit::TwipsRect(2520, 600, 1215, 330));
    Parity->setFont(f105);
    Parity->addItems({"None", "Odd", "Even", "MASK", "SPACE"});
    Parity->setToolTip(tr("校验"));

    cmdOpenPort = new QPushButton(tr("打开"), Frame1);
    cmdOpenPort->setGeometry(toolkit::TwipsRect(1440, 585, 585, 345));
    cmdOpenPort->setFont(f9);

    cmdClosePort = new QPushButton(tr("关闭"), Frame1);
    cmdClosePort->setGeometry(toolkit::TwipsRect(480, 600, 555, 345));
    cmdClosePort->setFont(f9);

    // Lies beyond the panel's width and stays hidden; its click still starts a scan.
    Command1 = new QPushButton(tr("自动查找"), Frame1);
    Command1->setGeometry(toolkit::TwipsRect(4200, 225, 1335, 735));
    Command1->setFont(WindowFont());
    Command1->setToolTip(tr("请先关闭串口"));
    Command1->hide();

    connect(cmdOpenPort, &QPushButton::clicked, this, &frmMain::cmdOpenPort_Click);
    connect(cmdClosePort, &QPushButton::clicked, this, &frmMain::cmdClosePort_Click);
    connect(Command1, &QPushButton::clicked, this, &frmMain::Command1_Click);
}

void frmMain::Form_Load() {
    AllowMonitor = true;
    oComm = new cComm(nullptr, ports_);
    connect(oComm, &cComm::OnComm, this, &frmMain::oComm_OnComm);
    cycle_->SetComm(oComm);
    StopBit->SetListIndex(0);
    Parity->SetListIndex(0);
    oComm->InitObject(timerPCComm);
    SetButtonState();

    std::vector<std::int32_t> ports;
    const int count = oComm->GetComPortList(ports);
    if (count <= 0) {
        toolkit::MsgBox(NoPortText(), toolkit::MsgIcon::Information, tr("警告"));
    } else {
        ComboPort->clear();
        for (int i = 0; i < count && i < static_cast<int>(ports.size()); ++i) {
            ComboPort->addItem(QStringLiteral("COM") + QString::number(ports[i]));
            const QString path =
                QString::fromStdString(serial::DeviceLabel(oComm->PortPath(ports[i])));
            if (!path.isEmpty())
                ComboPort->setItemData(i, path, Qt::ToolTipRole);
        }
    }
    // An entry of "Ports" that this build cannot serve is said once, not silently dropped.
    for (const auto& [n, u] : serial::UnusableEntries(toolkit::ExeName().toStdString()))
        AppendMonitor(UnusableEntryText(n, u));
    LoadSettings();
}

QString frmMain::UnusableEntryText(int port, const serial::UnusableEntry& u) {
    QString why;
    switch (u.fault) {
        case serial::EntryFault::NotADevice:
            why = tr("不是本机的串口设备");
            break;
        case serial::EntryFault::NoBackend:
            why = tr("不支持这种端口 (支持 tcp://、rfc2217:// 和 mbtcp://)");
            break;
        case serial::EntryFault::BadAddress:
            why = tr("地址无效 (应为 tcp://主机:端口、rfc2217://主机:端口 或 mbtcp://主机[:端口])");
            break;
    }
    return tr("设置 \"Ports\" 中的 COM%1=%2 无法使用: %3")
        .arg(port)
        .arg(QString::fromStdString(u.entry), why);
}

void frmMain::LoadSettings() {
    const QString app = toolkit::ExeName();
    // The list holds only the ports that open in this run, so a stored index may point past
    // its end; the first entry is then the best guess.
    if (ComboPort->count() > 0) {
        bool ok = false;
        const int stored = toolkit::GetSetting(app, kSection, kKeyPort, "0").trimmed().toInt(&ok);
        ComboPort->SetListIndex(ok && stored >= 0 && stored < ComboPort->count() ? stored : 0);
    }
    // Only this program writes the value; anything else in the store means entry 0.
    bool ok = false;
    const int baud = toolkit::GetSetting(app, kSection, kKeyBaud, "0").trimmed().toInt(&ok);
    Combt->SetListIndex(ok && baud >= 0 && baud < Combt->count() ? baud : 0);
}

void frmMain::Form_Unload() {
    // The trend reads through this window's port: it goes with it.
    if (trend_)
        trend_->close();
    if (!oComm)
        return;
    oComm->CloseComm();
    // The unload may come while the engine's step lets events run: that step resumes and
    // still uses the port object, so both then go only after the step has returned.
    const bool scanRunning = oAC != nullptr;
    if (oAC)
        ReleaseEngine();
    ReleaseComm(scanRunning);
}

void frmMain::ReleaseComm(bool deferred) {
    if (!oComm)
        return;
    disconnect(oComm, nullptr, this, nullptr);
    cycle_->SetComm(nullptr);
    if (deferred) {
        retired_.emplace_back(oComm);
        oComm->deleteLater();
    } else {
        delete oComm;
    }
    oComm = nullptr;
}

void frmMain::SetButtonState() {
    const bool open = oComm && oComm->PortOpen();
    ComboPort->setEnabled(!open);
    cmdOpenPort->setEnabled(!open);
    cmdClosePort->setEnabled(open);
}

QString frmMain::NoPortText() const {
    // A device that is there but refused (another program, no dialout) is the usual reason
    // for an empty list on a new machine: say which and why.
    QString text = tr("未发现串口!");
    for (const auto& f : oComm->ProbeFailures()) {
        if (f.failure.kind == serial::PortError::Gone)
            continue;
        text += QStringLiteral("\n") + QString::fromStdString(f.path) + QStringLiteral(" (COM") +
                QString::number(f.port) + QStringLiteral("): ");
        const QString cause = PortWords(f.failure);
        text += cause.isEmpty() ? tr("无法打开") : cause;
    }
    return text;
}

void frmMain::cmdOpenPort_Click() {
    if (!oComm)
        return;
    const QString portText = ComboPort->Text();
    if (portText.isEmpty())
        return;
    bool ok = false;
    const int port = portText.mid(3).toInt(&ok);
    if (!portText.startsWith(QStringLiteral("COM")) || !ok)
        return;
    const int baud = Combt->Text().toInt();

    const int result = oComm->OpenComm(port, baud, StopBit->ListIndex(), Parity->ListIndex());
    SetButtonState();

    if (result == cComm::kOpenOk) {
        if (oComm->LastError().fault == serial::PortFault::ExclusiveCleared)
            AppendMonitor(PortWords(oComm->LastError()));
        const QString app = toolkit::ExeName();
        toolkit::SaveSetting(app, kSection, kKeyPort, QString::number(ComboPort->ListIndex()));
        toolkit::SaveSetting(app, kSection, kKeyBaud, QString::number(Combt->ListIndex()));
        Command1->setEnabled(false);
        Combt->setEnabled(false);
        StopBit->setEnabled(false);
        Parity->setEnabled(false);
        return;
    }

    // Nothing is stored or disabled: the user fixes the cause and tries again.
    QString text;
    if (result == cComm::kOpenRefused) {
        text = tr("串口打开失败: ") + portText;
        const QString cause = PortWords(oComm->LastError());
        if (!cause.isEmpty())
            text += QStringLiteral("\n") + cause;
    } else if (result == cComm::kOpenAlreadyOpen) {
        text = tr("串口已经打开!");
    } else {
        text = tr("不支持此波特率: ") + Combt->Text();
    }
    toolkit::MsgBox(text, toolkit::MsgIcon::Information);
}

void frmMain::cmdClosePort_Click() {
    if (!oComm)
        return;
    oComm->CloseComm();
    SetButtonState();
    Command1->setEnabled(true);
    Combt->setEnabled(true);
    StopBit->setEnabled(true);
    Parity->setEnabled(true);
}
