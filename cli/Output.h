#pragma once
// What the commands print: tables for people, JSON for scripts, and the exit codes.

#include <QJsonObject>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "Parameters.h"
#include "Transaction.h"

namespace cli {

// Bad input as a message quotes it: control bytes (NUL among them) and bytes that are not
// UTF-8 as \xNN, and cut short after a few dozen bytes, so that a wrong file is not echoed to
// the terminal.
std::string Shown(const std::string& text);
// The same, never cut short.
std::string Escaped(const std::string& text);
void PrintTable(std::ostream& out, const std::vector<std::vector<std::string>>& rows);
void PrintJson(std::ostream& out, const QJsonObject& doc);
QJsonObject ValueJson(const Parameters::Row& row, std::uint16_t raw);
std::string ValueWithUnit(const Parameters::Row& row, std::uint16_t raw);
// The exit code of an exchange's outcome.
int ExitOf(const Exchange& ex);
const char* StatusOf(const Exchange& ex);
// The word of an exit code in JSON: "ok", "no_answer", "port_error", ...
const char* KindOf(int code);

}  // namespace cli
