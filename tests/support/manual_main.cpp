// Test entry for unit and window tests: offscreen windows, timers that only the test fires,
// and every message box recorded instead of shown.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "TestEnv.h"
#include "Timer.h"

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("VELTA_SOURCE_DIR", VELTA_SOURCE_DIR_PATH, 0);
    setenv("VELTA_BINARY_DIR", VELTA_BINARY_DIR_PATH, 0);
    testenv::IsolateSettings();
    toolkit::Timer::SetManual(true);
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
