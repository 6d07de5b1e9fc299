#pragma once
// What the commands print: tables for people, JSON for scripts, and the exit codes.

#include <cstdint>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "Json.h"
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
// The document, indented; a HeldJson behind out keeps it as well.
void PrintJson(std::ostream& out, const Json& doc);
// A stream's buffer that keeps the last document PrintJson wrote through it, so that a failure
// can join the command's own document instead of its text being read back.
class HeldJson : public std::streambuf {
public:
    // The last document, when it is all that went through; nullptr otherwise.
    const Json* Document(const std::string& text) const;
    void Hold(const Json& doc) { held_ = doc; }

private:
    Json held_;
};
Json ValueJson(const Parameters::Row& row, std::uint16_t raw);
std::string ValueWithUnit(const Parameters::Row& row, std::uint16_t raw);
// The exit code of an exchange's outcome.
int ExitOf(const Exchange& ex);
const char* StatusOf(const Exchange& ex);
// The word of an exit code in JSON: "ok", "no_answer", "port_error", ...
const char* KindOf(int code);

}  // namespace cli
