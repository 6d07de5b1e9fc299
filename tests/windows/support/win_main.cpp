// Test entry under Wine. The platform comes from the environment: Wine runs Qt's windows
// platform on a private X display (offscreen and minimal hang at exit there). VELTA_MANUAL
// selects timers that only the test fires; real-time tests leave them real.
#include <gtest/gtest.h>

#include <QApplication>

#include "TestEnv.h"
#include "Timer.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "windows");
    testenv::IsolateSettings();
#ifdef VELTA_MANUAL
    toolkit::Timer::SetManual(true);
#endif
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
