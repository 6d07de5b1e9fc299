#pragma once
// The outputs of velta watch: the terminal's table, one JSON document a reading, the CSV log.

#include <memory>
#include <string>
#include <vector>

#include "Context.h"
#include "WatchOutput.h"

namespace cli {

// An aligned table on standard output, the port's news on standard error.
std::unique_ptr<WatchOutput> TerminalOutput(const Context& ctx,
                                            const std::vector<std::string>& keys);
// One compact JSON document a line on standard output.
std::unique_ptr<WatchOutput> JsonOutput(const Context& ctx);
// Each reading a row of the log at path (time,station,<keys>,status), kept as soon as taken:
// opened here, so that a file it cannot use is a usage error before the port is opened.
std::unique_ptr<WatchOutput> CsvOutput(const Context& ctx, const std::string& path,
                                       const std::vector<std::string>& keys);

}  // namespace cli
