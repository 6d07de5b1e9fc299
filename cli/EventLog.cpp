/*
 * Turns an event into one finished line first and takes the lock only to write it, so threads wait
 * for each other only during the output.
 */
#include "EventLog.h"

namespace cli {

void EventLog::Say(Level level, const std::string& source, const std::string& text) {
    // syslog's priorities: 3 error, 4 warning, 6 info.
    static constexpr const char* kPrefix[] = {"<3>", "<4>", "<6>"};
    static constexpr const char* kWord[] = {"error: ", "warning: ", "info: "};
    // The level is an index into both tables, so its values must run error, warning, info from 0.
    const auto i = static_cast<std::size_t>(level);
    std::string line = journal_ ? kPrefix[i] : "velta: " + std::string(kWord[i]);
    if (!source.empty())
        line += source + ": ";
    line += text;
    // One line, whatever the text holds.
    for (char& c : line)
        if (c == '\n' || c == '\r')
            c = ' ';
    const std::lock_guard<std::mutex> lock(mutex_);
    err_ << line << "\n";
    err_.flush();
}

// The sink keeps a copy of the source but only a pointer to this log, which must outlive it.
EventSink EventLog::For(const std::string& source) {
    return [this, source](Level level, const std::string& text) { Say(level, source, text); };
}

}  // namespace cli
