#pragma once
// The commands of velta, and the rooms they share: the context they are given, the port
// session, the words, the output and the parsing.

#include "Cli.h"
#include "Context.h"
#include "Output.h"
#include "Parameters.h"
#include "Parsing.h"
#include "ReadKeys.h"
#include "ReplyDecoder.h"
#include "Session.h"
#include "Words.h"

namespace cli {

// The catalogue's row of a key named on the command line; a usage error for an unknown one.
const Parameters::Row& KeyRow(const std::string& key);

int CmdPorts(Context& ctx);
int CmdRead(Context& ctx);
int CmdSet(Context& ctx);
int CmdRestart(Context& ctx);
int CmdReset(Context& ctx);
int CmdRaw(Context& ctx);
int CmdScan(Context& ctx);
int CmdWatch(Context& ctx);
int CmdProvision(Context& ctx);
int CmdGateway(Context& ctx);
int CmdServe(Context& ctx);

}  // namespace cli
