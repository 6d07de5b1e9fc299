#pragma once
// The broker as an output of a watch or a service line: each reading to the publisher.

#include <memory>
#include <string>
#include <vector>

#include "Context.h"
#include "EventLog.h"
#include "Parameters.h"
#include "Publisher.h"
#include "WatchOutput.h"

namespace cli {

// The reading as the publisher takes it: its time in UTC, the values with their units.
StationReading ToPublished(const std::vector<const Parameters::Row*>& rows, const Reading& r);

class PublishOutput : public WatchOutput {
public:
    PublishOutput(Publisher& publisher, std::vector<const Parameters::Row*> rows)
        : publisher_(publisher), rows_(std::move(rows)) {}
    std::optional<int> Take(const Reading& r) override;

private:
    Publisher& publisher_;
    std::vector<const Parameters::Row*> rows_;
};

// watch --publish: the publisher of the options, its spool open; a usage error when the
// options or the spool cannot be used. Its events go to log.
std::unique_ptr<Publisher> WatchPublisher(const Context& ctx, const std::string& portName,
                                          EventLog& log);

}  // namespace cli
