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
    EXPECT_TRUE(WaitUntil([&] { return w->fhGPRSaddr->text() == QStringLiteral("1"); }, 5000));
    w->Command12->click();
    EXPECT_TRUE(WaitUntil([&] { return !w->zhsj->text().trimmed().isEmpty(); }, 5000));
    // Never the temperature in another panel's box: its answer names no register.
    EXPECT_EQ(w->fhGPRSaddr->text(), QStringLiteral("1"));

    ASSERT_TRUE(WaitUntil([&] { return t->Series().Samples().size() >= 8; }, 15000));
    t->cmdStop->click();
    t->cmdLog->click();

    // Every reading is the module's; a loaded machine may leave a read unanswered, a gap.
    std::vector<int> values;
    std::vector<QString> fields;
    for (const auto& s : t->Series().Samples()) {
        EXPECT_EQ(s.station, 1);
        if (s.status == TrendSample::Status::Ok) {
            values.push_back(s.Tenths());
            fields.push_back(QStringLiteral(",1,") +
                             QString::fromStdString(
                                 Parameters::ValueText(*Parameters::Find("temperature"), s.raw)) +
                             QStringLiteral(","));
        } else {
            EXPECT_EQ(s.status, TrendSample::Status::NoAnswer);
            fields.push_back(QStringLiteral(",1,,no answer"));
        }
    }
    ASSERT_GE(values.size(), 6u);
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
    ASSERT_EQ(lines.size(), static_cast<int>(fields.size()) + 1);
    EXPECT_EQ(lines[0], QStringLiteral("time,station,temperature,status"));
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const QString& line = lines[static_cast<int>(i) + 1];
        EXPECT_TRUE(line.endsWith(fields[i])) << line.toStdString();
    }

    chosen = dir.filePath(QStringLiteral("trend.png"));
    t->cmdSavePicture->click();
    const QImage png(chosen, "PNG");
    EXPECT_EQ(png.width(), t->picTrend->width());
    EXPECT_GT(png.height(), t->picTrend->height());  // a caption above the curve
}
