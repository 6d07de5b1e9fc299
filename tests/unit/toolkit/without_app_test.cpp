// The toolkit in a program that makes no QCoreApplication, as velta is: its name (which picks
// its settings store) is its file's, not the window's fallback.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "Settings.h"

namespace {

TEST(WithoutApp, TheProgramIsNamedAfterItsFile) {
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    EXPECT_EQ(toolkit::ExeName().toStdString(), "toolkit_without_app");
}

}  // namespace
