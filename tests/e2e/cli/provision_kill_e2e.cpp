// The promise of provisioning under every ending, measured: runs killed with SIGKILL at random
// moments of the write window, echoes lost, lines pulled mid-write, each on a simulated module
// at line time. Afterwards no station is held by two modules, and no module holds a value
// that no row of the report names.
#include <QTemporaryDir>
#include <chrono>
#include <csignal>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "Csv.h"
#include "Parameters.h"
#include "SimModule.h"
#include "VeltaProcess.h"

namespace {

using Clock = std::chrono::steady_clock;

enum class Ending { Kill, LostEcho, LinePulled };

struct Module {
    std::unique_ptr<sim::SimModule> sim;
    std::uint16_t id;
};

class KillSeries : public testing::Test {
protected:
    QTemporaryDir dir;
    std::string report = dir.path().toStdString() + "/report.csv";
    std::string plan = dir.path().toStdString() + "/plan.ini";
    std::vector<Module> modules;
    std::mt19937 random{20261231};

    KillSeries() { std::ofstream(plan) << "station_from = 10\nupdate_time = 5\nled = off\n"; }

    sim::SimModule& Connect(std::uint16_t id) {
        sim::SimConfig c;
        c.randomId = id;  // line time on: bytes take their time at 9600
        modules.push_back({std::make_unique<sim::SimModule>(c), id});
        std::string error;
        EXPECT_TRUE(modules.back().sim->Start(&error)) << error;
        return *modules.back().sim;
    }

    bool Unconfirmed(std::uint16_t id) const {
        return FileText(report).find("," + std::to_string(id) + ",unconfirmed,") !=
               std::string::npos;
    }

    // Starts a run on the module; once its row says the writes are about to go, waits
    // delayMs and ends it the way given. The time from that row to the run's end otherwise.
    Clock::duration Run(sim::SimModule& m, std::uint16_t id, std::optional<Ending> ending,
                        int delayMs, Ran* ran) {
        // The new station is asked first and must stay silent: a short time-out keeps the
        // series short.
        Velta run({"provision", plan, "--report", report, "--once", "--timeout", "300", "--port",
                   m.SlavePath()});
        for (int i = 0; i < 2000 && !Unconfirmed(id); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const auto from = Clock::now();
        if (ending) {
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
            switch (*ending) {
                case Ending::Kill:
                    run.Signal(SIGKILL);
                    break;
                case Ending::LostEcho: {
                    sim::FaultPlan lost;
                    lost.kind = sim::Fault::NoAnswer;
                    lost.times = 1;
                    m.SetFault(lost);
                    break;
                }
                case Ending::LinePulled:
                    m.Stop();
                    break;
            }
        }
        *ran = run.Wait();
        return Clock::now() - from;
    }
};

TEST_F(KillSeries, NoStationOnTwoModulesAndNoRowNamesLessThanItsModuleHolds) {
    // One run to its end gives the length of the write window.
    Ran r;
    auto window = std::chrono::duration_cast<std::chrono::milliseconds>(
                      Run(Connect(0x0100), 0x0100, std::nullopt, 0, &r))
                      .count();
    // A machine too loaded for that run to end well still gets its kills spread out.
    if (r.code != 0 || window <= 0)
        window = 250;

    std::vector<Ending> endings(30, Ending::Kill);
    endings.insert(endings.end(), 3, Ending::LostEcho);
    endings.insert(endings.end(), 3, Ending::LinePulled);
    std::map<std::string, int> codes;
    for (std::size_t i = 0; i < endings.size(); ++i) {
        const auto id = static_cast<std::uint16_t>(0x0101 + i);
        std::uniform_int_distribution<int> moment(0, static_cast<int>(window));
        Run(Connect(id), id, endings[i], moment(random), &r);
        ++codes[r.code < 0 ? "killed" : "exit " + std::to_string(r.code)];
    }

    // What the report names for each module, and what each module holds.
    std::map<std::string, std::vector<std::map<std::string, std::string>>> rows;
    const auto lines = FileLines(report);
    ASSERT_FALSE(lines.empty());
    const auto columns = records::SplitCsv(lines[0]);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const auto fields = records::SplitCsv(lines[i]);
        std::map<std::string, std::string> row;
        for (std::size_t c = 0; c < fields.size() && c < columns.size(); ++c)
            row[columns[c]] = fields[c];
        rows[row["id"]].push_back(row);
    }
    const sim::SimModule fresh(sim::SimConfig{});
    int unconfirmed = 0;
    for (auto& [id, list] : rows)
        for (auto& row : list) unconfirmed += row["result"] == "unconfirmed";
    std::map<int, int> holders;
    int twice = 0, short_ = 0, changed = 0;
    for (const Module& m : modules) {
        bool touched = false;
        std::map<std::string, std::string> held;
        for (const char* key : {"station", "update_time", "led"}) {
            const Parameters::Row& row = *Parameters::Find(key);
            const auto v = m.sim->Register(row.reg);
            ASSERT_TRUE(v.has_value());
            if (v != fresh.Register(row.reg)) {
                touched = true;
                held[key] = Parameters::ValueText(row, *v);
            }
        }
        if (!touched)
            continue;
        ++changed;
        if (held.count("station") && ++holders[std::stoi(held["station"])] == 2)
            ++twice;
        // Some row of this module names every value it holds that is not its old one.
        bool named = false;
        for (auto& row : rows[std::to_string(m.id)]) {
            bool all = true;
            for (const auto& [key, value] : held) all = all && row[key + "_new"] == value;
            named = named || all;
        }
        if (!named) {
            ++short_;
            ADD_FAILURE() << "module " << m.id << " holds what no row names";
        }
    }
    EXPECT_EQ(twice, 0);
    EXPECT_EQ(short_, 0);

    std::cout << "write window " << window << " ms; " << endings.size() << " runs ended early (30 "
              << "SIGKILL, 3 lost echoes, 3 lines pulled):";
    for (const auto& [what, n] : codes) std::cout << " " << what << " " << n << ";";
    std::cout << " " << changed << " modules changed, " << twice << " stations on two modules, "
              << short_ << " rows naming less than their module holds; " << unconfirmed
              << " rows left unconfirmed\n";
}

}  // namespace
