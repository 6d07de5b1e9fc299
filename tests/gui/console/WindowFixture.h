#pragma once
// The main window on the fake port layer, with the manual clock and recorded messages.

#include <gtest/gtest.h>

#include <QString>
#include <memory>
#include <set>
#include <string>

#include "FakePComm.h"
#include "Hex.h"
#include "ManualTime.h"
#include "MessageRecorder.h"
#include "Module1.h"
#include "TestEnv.h"
#include "cComm.h"
#include "frmMain.h"

// A reply frame: the bytes with their CRC appended.
inline const QString kMonitorStart = QStringLiteral("本软件不支持43000波特率\r\n");

class FrmMainTest : public ::testing::Test {
protected:
    FrmMainTest() { testenv::ClearSettings(); }

    void TearDown() override {
        for (const auto& m : msgs.messages)
            ADD_FAILURE() << "unexpected message: " << m.text.toStdString();
        w.reset();
    }

    void Load(std::set<int> ports = {1}) {
        port->present = std::move(ports);
        w = std::make_unique<frmMain>(nullptr, port.shared());
        w->Show();
    }

    // Load with port 1 and open it (first entry, 300 baud unless another rate is selected).
    void LoadAndOpen(int address = 1) {
        Load();
        w->Slaveaddr->setText(QString::number(address));
        w->cmdOpenPort->click();
        ASSERT_TRUE(w->oComm->PortOpen());
    }

    // The module's reply arrives; the poll gathers it, the frame ends, Timer1 runs out.
    void Reply(const ByteArray& bytes, int portNumber = 1) {
        port->QueueRead(portNumber, bytes);
        time.Advance(600);
    }

    std::string LastWrite() {
        return port->writes.empty() ? std::string()
                                    : Module1::GetHEXString(port->writes.back().bytes);
    }

    std::vector<toolkit::Message> TakeMessages() {
        auto out = std::move(msgs.messages);
        msgs.messages.clear();
        return out;
    }

    FakePortScope port;
    ManualTime time;
    MessageRecorder msgs;
    std::unique_ptr<frmMain> w;  // last: goes before the port layer and the clock
};
