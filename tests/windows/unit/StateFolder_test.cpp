// velta.exe's spools on Windows go where the builds on Qt put them: Qt's local data folder.
#include <gtest/gtest.h>

#include <QStandardPaths>

#include "BrokerUrl.h"

TEST(StateFolder, IsQtsLocalDataFolder) {
    std::string why;
    const auto b = cli::ParseBrokerUrl("mqtt://127.0.0.1/plant", &why);
    ASSERT_TRUE(b);
    const QString qt = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    ASSERT_FALSE(qt.isEmpty());
    EXPECT_EQ(cli::DefaultSpoolDir(*b, "COM1"),
              qt.toStdString() + "/velta/spool/127_0_0_1_1883_plant_COM1");
}
