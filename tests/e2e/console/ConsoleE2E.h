#pragma once
// The real window on the termios port layer, its COM1 mapped to a pseudo-terminal, in real
// time: clicks, list choices and text entry, then waiting for the display or the monitor.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "MessageRecorder.h"
#include "PComm.h"
#include "Settings.h"
#include "TestEnv.h"
#include "WaitUntil.h"
#include "cComm.h"
#include "frmMain.h"

class ConsoleE2E : public ::testing::Test {
protected:
    void TearDown() override {
        for (const auto& m : msgs.messages)
            ADD_FAILURE() << "unexpected message: " << m.text.toStdString();
        w.reset();
    }

    // Maps COM1 to the device path (and nothing else) and loads the window.
    void Load(const std::string& path) {
        testenv::ClearSettings();
        const QString app = toolkit::ExeName();
        toolkit::SaveSetting(app, "Ports", "Detect", "0");
        toolkit::SaveSetting(app, "Ports", "COM1", QString::fromStdString(path));
        w = std::make_unique<frmMain>();
        w->Show();
        ASSERT_EQ(w->ComboPort->count(), 1);
    }

    // Opens COM1 with a rate entry of the baud list and a stop-bit index.
    void Open(const QString& rate, int stopBit = 0, int address = 1) {
        if (w->oComm->PortOpen())
            w->cmdClosePort->click();
        w->Combt->SetListIndex(w->Combt->findText(rate));
        w->StopBit->SetListIndex(stopBit);
        w->Slaveaddr->setText(QString::number(address));
        w->cmdOpenPort->click();
        ASSERT_TRUE(w->oComm->PortOpen());
    }

    int Replies() const { return w->MonitorText().count(QStringLiteral("接收: ")); }

    // Clicks and waits for the reply to be processed; false when none came.
    bool Request(QPushButton* button) {
        const int before = Replies();
        button->click();
        return WaitUntil([&] { return Replies() > before; });
    }

    MessageRecorder msgs;
    std::unique_ptr<frmMain> w;
};
