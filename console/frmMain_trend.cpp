// The main window's side of the trend window: its button, one window at a time, and the
// periodic read, which goes through the window's own cycle as the panels' reads do.

#include "MessageBox.h"
#include "NumberText.h"
#include "Parameters.h"
#include "ReplyDecoder.h"
#include "RequestCycle.h"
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
    trend_ = new frmTrend(
        cycle_, RequestKind, [this] { return TrendRead(); }, this);
    trend_->setAttribute(Qt::WA_DeleteOnClose);
    trend_->show();
}

TrendFeed::Attempt frmMain::TrendRead() {
    using S = TrendSample::Status;
    const auto station = toolkit::ToInt32(Slaveaddr->text());
    if (!AddressPrefix())
        return {S::BadStation, station.value_or(0)};
    if (!oComm || !oComm->PortOpen())
        return {S::NotOpen, *station};
    const Parameters::Row& row = *Parameters::Find("temperature");
    // As the panel's Read, but the display keeps its value until the answer replaces it, and
    // a failed write is the trend's gap rather than a message at every interval.
    RequestKind = row.kind;
    quietWrite_ = true;
    const bool sent = cycle_->SendBackground(
        ReplyDecoder::Frame(ReplyDecoder::ReadOf(row, static_cast<std::uint8_t>(*station))));
    quietWrite_ = false;
    return {sent ? S::Ok : S::WriteFailed, *station};
}
