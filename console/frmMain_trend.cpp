// The main window's side of the trend window: its button, one window at a time, and the
// station its reads go to; they go through the window's own cycle with their own answer.

#include "NumberText.h"
#include "cComm.h"
#include "frmMain.h"
#include "frmTrend.h"

void frmMain::BuildTrendButton() {
    // In the empty place of the right column, below the auto-send interval panel.
    cmdTrend = new QPushButton(tr("曲线"), this);
    cmdTrend->setGeometry(toolkit::TwipsRect(6960, 4440, 1335, 495));
    cmdTrend->setToolTip(tr("温度曲线：定时读取温度，画出曲线，可记录到文件"));
    connect(cmdTrend, &QPushButton::clicked, this, &frmMain::cmdTrend_Click);
}

frmTrend* frmMain::Trend() const {
    return trend_.data();
}

void frmMain::cmdTrend_Click() {
    if (trend_) {
        trend_->raise();
        trend_->activateWindow();
        return;
    }
    frmTrend::Host host;
    host.station = [this] { return TrendStation(); };
    host.reopen = [this] { return ReopenPort(); };
    host.port = [this] { return PortName(); };
    trend_ = new frmTrend(cycle_, std::move(host), this);
    trend_->setAttribute(Qt::WA_DeleteOnClose);
    trend_->show();
}

TrendFeed::Attempt frmMain::TrendStation() const {
    const auto station = toolkit::ToInt32(Slaveaddr->text());
    if (!AddressPrefix())
        return {TrendSample::Status::BadStation, station.value_or(0)};
    return {TrendSample::Status::Ok, *station};
}

bool frmMain::ReopenPort() {
    if (!oComm)
        return false;
    // As the user opened it, from the port panel; nothing is said or stored.
    const QString portText = ComboPort->Text();
    bool ok = false;
    const int port = portText.mid(3).toInt(&ok);
    if (!portText.startsWith(QStringLiteral("COM")) || !ok)
        return false;
    oComm->CloseComm();
    const int result =
        oComm->OpenComm(port, Combt->Text().toInt(), StopBit->ListIndex(), Parity->ListIndex());
    SetButtonState();
    return result == cComm::kOpenOk;
}

QString frmMain::PortName() const {
    const QString device =
        ComboPort->itemData(ComboPort->currentIndex(), Qt::ToolTipRole).toString();
    return device.isEmpty()
               ? ComboPort->Text()
               : ComboPort->Text() + QStringLiteral(" (") + device + QStringLiteral(")");
}
