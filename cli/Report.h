#pragma once
// The provisioning report: a CSV file that several benches may share. Every choice made from
// it (the next station, whether a module was seen before) is made under its lock, from what
// the file holds at that moment, and a module's row is on the disk from the moment it starts.

#include <cstdint>
#include <cstdio>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace cli {

class Report {
public:
    using Row = std::map<std::string, std::string>;  // column to field

    Report(std::string path, std::vector<std::string> columns);
    ~Report();
    Report(const Report&) = delete;
    Report& operator=(const Report&) = delete;

    // Opens the file to append (it is created when missing); false with the message.
    bool Open(std::string* error);
    // Waits for the lock (saying once on err that another run holds it); false with the
    // message, also when the run is interrupted while another run holds it.
    bool Lock(std::ostream& err, std::string* error);
    void Unlock();

    // Under the lock: the rows now in the file. A new file gets its header; a file with
    // other columns is refused (false with the message).
    bool Read(std::vector<Row>* rows, std::string* error);

    // Appends a module's row; Update rewrites it (it is the file's last while the lock is
    // held). false when the disk did not take it: the file then ends at its last whole row
    // (the row's previous state, if any), and errno says why.
    bool Append(const Row& row);
    bool Update(const Row& row);

    std::string Line(const Row& row) const;
    const std::string& Path() const { return path_; }
    const std::vector<std::string>& Columns() const { return columns_; }

private:
    std::string path_;
    std::vector<std::string> columns_;
    std::FILE* file_ = nullptr;
    bool locked_ = false;
    std::int64_t lastFrom_ = -1;  // where the row last appended starts
    std::string lastLine_;
};

// The fields of one CSV line; quoted fields may hold separators and doubled quotes.
std::vector<std::string> SplitCsv(const std::string& line);

}  // namespace cli
