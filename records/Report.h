#pragma once
// The provisioning report: a CSV file that several benches may share, one row per module:
// `time,id,result,station_old,station_new` and `<key>_old,<key>_new` per key of the plan.
// Every choice made from it (the next station, whether a module was seen before) is made
// under its lock, from what the file at its path holds at that moment, and a module's row is
// on the disk from the moment it starts.

#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "RowFile.h"

namespace records {

// The report's columns for a plan that sets these keys (the station not among them).
std::vector<std::string> ReportColumns(const std::vector<std::string>& keys);

class Report {
public:
    using Row = std::map<std::string, std::string>;  // column to field

    Report(std::string path, std::vector<std::string> columns);

    // Opens the file to append (it is created when missing) and checks its columns; false
    // with the message.
    bool Open(std::string* error);
    // Waits for the lock (saying once on err that another run holds it), and holds it on the
    // file that the path names then: a report replaced meanwhile is opened again. False with
    // the message, also when stop() says the run is interrupted while another run holds it.
    bool Lock(std::ostream& err, const std::function<bool()>& stop, std::string* error);
    void Unlock();

    // Under the lock: the rows now in the file. A new file gets its header; a file with
    // other columns is refused (false with the message).
    bool Read(std::vector<Row>* rows, std::string* error);

    // Appends a module's row; Update rewrites it (it is the file's last while the lock is
    // held). false when the disk did not take it: the file then ends at its last whole row
    // (the row's previous state, if any), and errno says why.
    bool Append(const Row& row);
    bool Update(const Row& row);
    // Rewrites row index of Read (under the lock), for a row completed later.
    bool UpdateAt(std::size_t index, const Row& row);

    std::string Line(const Row& row) const;
    const std::string& Path() const { return path_; }
    const std::vector<std::string>& Columns() const { return columns_; }

private:
    std::string OtherColumnsText(const std::string& first) const;

    std::string path_;
    std::vector<std::string> columns_;
    RowFile file_;
};

}  // namespace records
