// The window's side of the port scan: it lends the engine its port object and Timer1, writes
// the engine's reports to the monitor, and selects what was found in the port panel.

#include "Registers.h"
#include "RequestCycle.h"
#include "cAutoComm.h"
#include "cComm.h"
#include "frmMain.h"

void frmMain::Command1_Click() {
    if (!oComm)
        return;
    CH1->setText(QStringLiteral(" "));
    btFromCode_ = true;  // the scan's own reset of the list, not the user's choice
    bt->SetListIndex(0);
    btFromCode_ = false;
    just1->setText(QStringLiteral(" "));
    fhGPRSaddr->setText(QStringLiteral(" "));

    const auto probe = Module1::BuildFrame(Registers::ScanProbeText);
    if (!probe)
        return;
    Command1->setEnabled(false);
    RequestKind = RequestCycle::kNoReplies;
    cycle_->SetTimerLent(true);

    if (oAC)
        ReleaseEngine();
    oAC = new cAutoComm();
    // Direct connections: RecvData answers through its reference argument.
    connect(oAC, &cAutoComm::StartDetect, this, &frmMain::oAC_StartDetect, Qt::DirectConnection);
    connect(oAC, &cAutoComm::EndDetect, this, &frmMain::oAC_EndDetect, Qt::DirectConnection);
    connect(oAC, &cAutoComm::RecvData, this, &frmMain::oAC_RecvData, Qt::DirectConnection);
    connect(oAC, &cAutoComm::RecvNoise, this, &frmMain::oAC_RecvNoise, Qt::DirectConnection);
    connect(oAC, &cAutoComm::AllOK, this, &frmMain::oAC_AllOK, Qt::DirectConnection);
    // The window's Timer1 handler was connected at construction, so on every shared tick it
    // stops the timer first and the engine's restart of it stands.
    oAC->InitComm(oComm, Timer1, *probe);
    oAC->StartAutoDetect();
}

void frmMain::oAC_StartDetect(int CurCommPort, int CurBaudrate) {
    AppendMonitor(tr("开始检测: COM-%1, 波特率 = %2").arg(CurCommPort).arg(CurBaudrate));
}

void frmMain::oAC_EndDetect(int CurCommPort, int CurBaudrate, bool isOK) {
    AppendMonitor(tr("完成检测: COM-%1, 波特率 = %2, %3")
                      .arg(CurCommPort)
                      .arg(CurBaudrate)
                      .arg(isOK ? tr("通讯正常") : tr("通讯超时")));
}

void frmMain::LogScanReceived(const ByteArray& bytes) {
    AppendMonitor(tr("收到: ") + QStringLiteral("\r\n    ") +
                  QString::fromStdString(Module1::GetHEXString(bytes)));
}

void frmMain::oAC_RecvNoise(const ByteArray& outData) {
    // Not an answer, but the monitor is the only trace of what came.
    LogScanReceived(outData);
}

void frmMain::oAC_RecvData(ByteArray& outData, bool& isContinue) {
    if (!oAC)
        return;
    LogScanReceived(outData);
    isContinue = false;

    // The list holds only the ports that opened at load time, so the entry is found by its
    // name, never by position; a port not listed leaves the selection as it is.
    const int entry = ComboPort->findText(QStringLiteral("COM") + QString::number(oAC->ComPort()));
    if (entry >= 0)
        ComboPort->SetListIndex(entry);

    if (const auto rate = oAC->Baudrate()) {
        for (int i = 0; i < Combt->count(); ++i) {
            if (Combt->itemText(i).toInt() == *rate) {
                Combt->SetListIndex(i);
                break;
            }
        }
    }
}

void frmMain::oAC_AllOK() {
    AppendMonitor(tr("检测完成!"));
    // Raised from inside the engine's own step: it may only go once that step has returned.
    ReleaseEngine();
    Command1->setEnabled(true);
}

void frmMain::ReleaseEngine() {
    if (!oAC)
        return;
    disconnect(oAC, nullptr, this, nullptr);
    // A step that is letting events run must not open or probe a port once the window has
    // let the engine go: deleteLater alone would leave it running until the step returns.
    oAC->Stop();
    std::erase_if(retired_, [](const QPointer<QObject>& p) { return p.isNull(); });
    retired_.emplace_back(oAC);
    oAC->deleteLater();
    oAC = nullptr;
    cycle_->SetTimerLent(false);
}
