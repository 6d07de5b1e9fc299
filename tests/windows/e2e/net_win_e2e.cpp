// The Windows console under Wine on a remote port: ser2net on 127.0.0.1 in front of the
// simulated module (with-module.sh --ser2net raw or rfc2217: -20.1 °C, 45.6 %, ID 65535),
// reached through Winsock, with the Linux tests' bodies.
#include <QDir>
#include <QFile>
#include <QThread>

#include "ConsoleCases.h"

namespace {

QString Entry() {
    return qEnvironmentVariable("VELTA_REMOTE_ENTRY");
}

// Asks with-module.sh's server to stop or start (server-stop, server-start) and waits until
// it has.
void AskServer(const QString& what) {
    const QString control = qEnvironmentVariable("VELTA_MODULE_CONTROL");
    ASSERT_FALSE(control.isEmpty()) << "run through with-module.sh";
    const QString path = QStringLiteral("Z:") + QDir::toNativeSeparators(control) + "\\" + what;
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    for (int i = 0; i < 200 && QFile::exists(path); ++i) QThread::msleep(50);
    ASSERT_FALSE(QFile::exists(path)) << what.toStdString() << " not done";
}

}  // namespace

class WindowsNetE2E : public ConsoleCases {
protected:
    void SetUp() override {
        ASSERT_FALSE(Entry().isEmpty()) << "run through with-module.sh --ser2net";
        Load(Entry().toStdString());
    }
};

TEST_F(WindowsNetE2E, EveryPanelReadsAndWrites) {
    RemoteReadsAndWrites(Entry(), nullptr);
}

TEST_F(WindowsNetE2E, ServerStoppedMidSessionThenBack) {
    RemoteServerStoppedThenBack([] { AskServer("server-stop"); }, [] { AskServer("server-start"); },
                                nullptr);
}
