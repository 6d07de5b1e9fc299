#pragma once
// A window loaded with COM1 mapped to a simulated module that reads 23.4 °C.

#include <memory>
#include <string>

#include "ConsoleE2E.h"
#include "SimModule.h"

class ModuleConsoleE2E : public ConsoleE2E {
protected:
    static constexpr std::int16_t kTemperature = 234;

    void SetUp() override {
        sim::SimConfig c;
        c.temperature = kTemperature;
        module = std::make_unique<sim::SimModule>(c);
        std::string error;
        ASSERT_TRUE(module->Start(&error)) << error;
        Load(module->SlavePath());
    }

    std::unique_ptr<sim::SimModule> module;
};
