#pragma once
// The console's working window: port panel, request/reply cycle with the traffic monitor,
// the parameter panels of the module's registers, and the hook-up of the port scan.

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "ComboBox.h"
#include "Module1.h"
#include "PComm.h"
#include "Parameters.h"
#include "PortError.h"
#include "PortMap.h"
#include "Timer.h"
#include "TrendFeed.h"
#include "Widgets.h"

class cComm;
class frmTrend;
class cAutoComm;
class RequestCycle;

class frmMain : public toolkit::Form {
    Q_OBJECT
public:
    // ports: the port layer the window's port object works on; nullptr gives it one over the
    // running program's port map.
    explicit frmMain(QWidget* parent = nullptr, std::shared_ptr<serial::PCommApi> ports = nullptr);
    ~frmMain() override;

    // Most text kept in the monitor; older lines are dropped whole from the top.
    static constexpr int kMonitorLimit = 200000;

    // ---- state -------------------------------------------------------------------------
    // Which display the next valid reply fills; RequestCycle::kNoReplies while a scan owns the
    // port.
    std::int32_t RequestKind = 0;
    ByteArray ReplyBuf;
    bool AllowMonitor = false;
    cComm* oComm = nullptr;
    cAutoComm* oAC = nullptr;

    // ---- window and port panel -----------------------------------------------------------
    QLabel* Label5;
    QGroupBox* Frame1;
    toolkit::ComboBox* ComboPort;
    toolkit::ComboBox* Combt;
    toolkit::ComboBox* StopBit;
    toolkit::ComboBox* Parity;
    QPushButton* cmdOpenPort;
    QPushButton* cmdClosePort;
    QPushButton* Command1;

    // ---- request/reply cycle -------------------------------------------------------------
    QGroupBox* Frame15;
    QLineEdit* Slaveaddr;
    QGroupBox* Frame3;
    QLineEdit* CH1;
    QPushButton* Command8;
    QPlainTextEdit* txtMonitor;
    QPushButton* Command23;
    toolkit::Timer* Timer1;
    toolkit::Timer* timerPCComm;

    // ---- parameter panels ----------------------------------------------------------------
    QGroupBox* Frame5;  // station address
    QPushButton* Command21;
    QLineEdit* fhGPRSaddr;
    QPushButton* Command20;
    QGroupBox* Frame8;  // update time
    QPushButton* Command16;
    QLineEdit* zhsj;
    QPushButton* Command12;
    QGroupBox* Frame11;  // random ID
    QLineEdit* random_ID;
    QPushButton* Command29;
    QGroupBox* Frame7;  // baud rate
    QPushButton* Command6;
    toolkit::ComboBox* bt;
    QPushButton* Command7;
    QGroupBox* Frame24;  // stop bits
    QPushButton* Command64;
    toolkit::ComboBox* usart_stop;
    QPushButton* Command65;
    QGroupBox* Frame23;  // parity
    QPushButton* Command60;
    toolkit::ComboBox* usart_PS;
    QPushButton* Command55;
    QGroupBox* Frame2;  // temperature offset
    QPushButton* Command3;
    QLineEdit* just1;
    QPushButton* Command2;
    QPushButton* Command24;
    QGroupBox* Frame13;  // auto-send interval
    QPushButton* Command27;
    QLineEdit* SNEDTIME;
    QPushButton* Command26;
    QGroupBox* Frame10;  // humidity (hidden)
    QLineEdit* RH;
    QPushButton* Command9;
    QGroupBox* Frame14;  // humidity offset (hidden)
    QPushButton* Command18;
    QLineEdit* RH_OFFSET;
    QPushButton* Command19;
    QPushButton* Command17;
    QGroupBox* Frame6;  // LED flash mode (hidden)
    QPushButton* Command10;
    toolkit::ComboBox* LEDMS;
    QPushButton* Command11;
    QGroupBox* Frame12;  // auto-send protocol (hidden)
    QPushButton* Command25;
    toolkit::ComboBox* protocol;
    QPushButton* Command28;
    QGroupBox* Frame4;  // auto-send switch (hidden)
    QPushButton* Command32;
    QPushButton* Command31;
    QPushButton* Command30;
    QGroupBox* Frame9;  // LED switch (hidden)
    QPushButton* Command13;
    QPushButton* Command14;
    QPushButton* Command15;
    QPushButton* Command38;  // restart
    QPushButton* Command61;  // reset of the communication parameters
    toolkit::Shape* autosenden;
    toolkit::Shape* LEDEN;

    // ---- window and port panel -----------------------------------------------------------
    void Form_Load() override;
    void Form_Unload() override;
    void SetButtonState();
    void cmdOpenPort_Click();
    void cmdClosePort_Click();
    // The cause of a port failure as the user should read it (errno of the port layer).
    // "未发现串口!", and under it each device that is there but could not be opened, and why.
    QString NoPortText() const;
    // The monitor's line for a "Ports" entry that cannot be used.
    static QString UnusableEntryText(int port, const serial::UnusableEntry& u);

    // ---- request/reply cycle -------------------------------------------------------------
    static QString HexPair(std::int32_t n);
    // Empty when the station address text is not a 32-bit number.
    std::optional<QString> AddressPrefix() const;
    void SendCommand(const QString& text);
    // A write, restart or reset: meaning names it in a refusal or "模块无应答" message.
    void SendCommand(const QString& text, const QString& meaning);
    void AppendMonitor(const QString& line);
    void ProcessReply();
    static QString TenthsText(std::int16_t v);
    void oComm_OnComm();
    void Timer1_Timer();
    void Command8_Click();
    void Command23_Click();
    // The monitor's text with CR LF line ends, exactly as logged.
    QString MonitorText() const;
    RequestCycle* Cycle() const { return cycle_; }

    // ---- parameter panels ----------------------------------------------------------------
    // One row of the parameter catalogue with the controls that read, show and set it, paired
    // once in the constructor. The display is exactly one of box, list and shape.
    struct Panel {
        const Parameters::Row* row;
        QPushButton* read;  // nullptr for the restart and reset commands
        QLineEdit* box;
        toolkit::ComboBox* list;
        toolkit::Shape* shape;
        QPushButton* set;  // Set; "打开" of a switch; the command's own button
        QPushButton* off;  // "关闭" of a switch
    };
    // The panel of a catalogue row; nullptr when the window has none.
    const Panel* PanelOf(const Parameters::Row& row) const;
    // The Read button of a panel: clear its display, set the kind, send.
    void ReadClick(const Panel& panel);
    void bt_Guard();
    void Command24_Click();

    // ---- scan hook-up --------------------------------------------------------------------
    void Command1_Click();
    void oAC_StartDetect(int CurCommPort, int CurBaudrate);
    void oAC_EndDetect(int CurCommPort, int CurBaudrate, bool isOK);
    void oAC_RecvData(ByteArray& outData, bool& isContinue);
    void oAC_RecvNoise(const ByteArray& outData);
    void oAC_AllOK();

    // ---- trend window --------------------------------------------------------------------
    QPushButton* cmdTrend;
    void cmdTrend_Click();
    // The open trend window, or nullptr.
    frmTrend* Trend() const;
    // The station the trend reads: the one in Slaveaddr, as the panels' requests go to.
    TrendFeed::Attempt TrendStation() const;
    // After the port failed under the trend: closed and opened again from the port panel's
    // choices, without a message; false while it cannot be opened.
    bool ReopenPort();
    // The port's name and its device, as the trend's picture names it.
    QString PortName() const;

private:
    std::shared_ptr<serial::PCommApi> ports_;

    void BuildPortPanel();
    void BuildCycleControls();
    void BuildPanels();
    void ConnectPanels();
    void BuildTrendButton();
    void LoadSettings();

    // Composes prefix + text and sends it; false (with a message) when the address is bad.
    bool SendWithPrefix(const QString& fixedText, const QString& meaning = QString());
    // The answer to a request, shown by its kind.
    void ApplyReply(const ByteArray& reply, std::int32_t kind);
    void ShowRefusal(std::uint8_t code, const QString& meaning);
    void Decode(const Panel& panel, const ByteArray& reply);

    // The writes, by what the row's register takes.
    void ListWrite(const Panel& panel);
    void NumberWrite(const Panel& panel);
    void SwitchWrite(const Panel& panel, bool on);
    void CommandWrite(const Panel& panel);
    // A code the user may not set: says so and returns true.
    bool RefuseCode(const Parameters::Row& row, int index);

    // "收到:" and the bytes, as the scan logs whatever comes back.
    void LogScanReceived(const ByteArray& bytes);
    // Unhooks the engine and schedules its deletion; it may be inside its own step.
    void ReleaseEngine();
    void ReleaseComm(bool deferred);

    RequestCycle* cycle_ = nullptr;
    std::vector<Panel> panels_;
    // Index of bt last shown or accepted, so that only a new choice meets the baud guard.
    int btAccepted_ = -1;
    bool btFromCode_ = false;  // a reply or the scan sets the list, not the user
    QPointer<frmTrend> trend_;

    // Objects handed to deleteLater that must still go before the window's timers do.
    std::vector<QPointer<QObject>> retired_;
};
