// The main window's side of the trend window: its button, one window at a time, and the
// station its reads go to; they go through the window's own cycle with their own answer.

#include "NumberText.h"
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
        cycle_, [this] { return TrendStation(); }, this);
    trend_->setAttribute(Qt::WA_DeleteOnClose);
    trend_->show();
}

TrendFeed::Attempt frmMain::TrendStation() const {
    const auto station = toolkit::ToInt32(Slaveaddr->text());
    if (!AddressPrefix())
        return {TrendSample::Status::BadStation, station.value_or(0)};
    return {TrendSample::Status::Ok, *station};
}
