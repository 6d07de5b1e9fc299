// The trend window against the simulated module with a drifting temperature, in real time:
// the curve rises and falls, the log holds the readings, the picture is written, and the
// panels answer while the trend reads.

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <chrono>

#include "ConsoleE2E.h"
#include "FileDialog.h"
#include "SimModule.h"
#include "frmTrend.h"

namespace {

// The module's clock runs ten times as fast, so its one-minute swing takes six seconds.
sim::SimConfig DriftConfig() {
    sim::SimConfig c;
    c.temperature = 236;
    c.driftTenths = 30;
    const auto origin = std::chrono::steady_clock::now();
    c.clock = [origin] {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - origin)
                            .count();
        return static_cast<std::uint64_t>(ms) * 10;
    };
    return c;
}

}  // namespace

class TrendE2E : public ConsoleE2E {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(module.Start(&error)) << error;
        Load(module.SlavePath());
        Open("9600");
    }
    void TearDown() override {
        toolkit::SetSaveFileHook({});
        ConsoleE2E::TearDown();
    }
    sim::SimModule module{DriftConfig()};
};

TEST_F(TrendE2E, CurveRisesAndFallsIsLoggedAndSavedWhileThePanelsAnswer) {
    QTemporaryDir dir;
    QString chosen = dir.filePath(QStringLiteral("trend.csv"));
    toolkit::SetSaveFileHook([&](const QString&, const QString&) { return chosen; });

    w->cmdTrend->click();
    frmTrend* t = w->Trend();
    ASSERT_NE(t, nullptr);
    t->txtInterval->setValue(1);
    t->cmdLog->click();
    ASSERT_TRUE(t->Log().IsOpen());
    t->cmdStart->click();

    // The panels go on working beside it: each read is answered into its box.
    ASSERT_TRUE(WaitUntil([&] { return t->Series().Samples().size() >= 2; }, 4000));
    // (The trend's own replies are logged too, so the boxes are watched, not the monitor.)
    w->Command20->click();
    EXPECT_TRUE(WaitUntil([&] { return w->fhGPRSaddr->text() == QStringLiteral("1"); }));
    w->Command12->click();
    EXPECT_TRUE(WaitUntil([&] { return !w->zhsj->text().trimmed().isEmpty(); }));

    ASSERT_TRUE(WaitUntil([&] { return t->Series().Samples().size() >= 8; }, 12000));
    t->cmdStop->click();
    t->cmdLog->click();

    std::vector<int> values;
    for (const auto& s : t->Series().Samples()) {
        EXPECT_EQ(s.status, TrendSample::Status::Ok);
        EXPECT_EQ(s.station, 1);
        values.push_back(s.Tenths());
    }
    bool rose = false, fell = false;
    for (std::size_t i = 1; i < values.size(); ++i) {
        rose |= values[i] > values[i - 1];
        fell |= values[i] < values[i - 1];
        EXPECT_LE(std::abs(values[i] - 236), 30);
    }
    EXPECT_TRUE(rose && fell) << ::testing::PrintToString(values);

    QFile f(chosen);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), static_cast<int>(values.size()) + 1);
    EXPECT_EQ(lines[0], QStringLiteral("time,station,temperature,status"));
    for (std::size_t i = 0; i < values.size(); ++i) {
        const QString value = QString::fromStdString(Parameters::ValueText(
            *Parameters::Find("temperature"), static_cast<std::uint16_t>(values[i])));
        EXPECT_TRUE(lines[static_cast<int>(i) + 1].endsWith(QStringLiteral(",1,") + value +
                                                            QStringLiteral(",")))
            << lines[static_cast<int>(i) + 1].toStdString();
    }

    chosen = dir.filePath(QStringLiteral("trend.png"));
    t->cmdSavePicture->click();
    EXPECT_EQ(QImage(chosen, "PNG").size(), t->picTrend->size());
}
