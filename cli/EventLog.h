#pragma once
// The service's events, one line each on standard error with its level, for the journal:
// with systemd's journal behind standard error (JOURNAL_STREAM) the level is its "<N>"
// prefix, otherwise a word. Lines from several threads never mix.

#include <mutex>
#include <ostream>
#include <string>

#include "Publisher.h"

namespace cli {

class EventLog {
public:
    EventLog(std::ostream& err, bool journal) : err_(err), journal_(journal) {}
    // "warning: hall1: COM3 down: ..." (or "<4>hall1: COM3 down: ...")
    void Say(Level level, const std::string& source, const std::string& text);
    // A sink that says each event as source's.
    EventSink For(const std::string& source);

private:
    std::ostream& err_;
    bool journal_;
    std::mutex mutex_;
};

}  // namespace cli
