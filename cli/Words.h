#pragma once
// The command line's English words for what the port layer and the line report.

#include <string>

#include "PortMap.h"
#include "Transaction.h"

namespace cli {

class Session;

// "permission denied (add the user to the dialout group)" ...; the system's words appended.
std::string FailureText(const serial::PortFailure& failure);
// Why a "Ports" entry cannot be used, in the platform's words; with the entry.
std::string EntryFaultText(serial::EntryFault fault);
std::string UnusableText(int port, const serial::UnusableEntry& u);
// "9600 8N1"
std::string LineText(const LineSettings& line);
std::string ParityName(int code);
// "no answer from station 1 at 9600 8N1 on COM1; try 'velta scan'"
std::string NoAnswerText(const Session& s, int station);

}  // namespace cli
