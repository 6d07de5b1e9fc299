// Test entry for real-time tests on pseudo-terminals: offscreen windows, real timers.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "TestEnv.h"

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("VELTA_SOURCE_DIR", VELTA_SOURCE_DIR_PATH, 0);
    setenv("VELTA_BINARY_DIR", VELTA_BINARY_DIR_PATH, 0);
    testenv::IsolateSettings();
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
