#include "Report.h"

#include <chrono>
#include <thread>

#include "Csv.h"

namespace records {

std::vector<std::string> ReportColumns(const std::vector<std::string>& keys) {
    std::vector<std::string> columns = {"time", "id", "result", "station_old", "station_new"};
    for (const auto& key : keys) {
        columns.push_back(key + "_old");
        columns.push_back(key + "_new");
    }
    return columns;
}

Report::Report(std::string path, std::vector<std::string> columns)
    : path_(std::move(path)), columns_(std::move(columns)) {}

std::string Report::OtherColumnsText(const std::string& first) const {
    return first.empty() ? path_ + " does not start with a header: use another report"
                         : path_ + " has other columns than this plan: use another report";
}

bool Report::Open(std::string* error) {
    // The header of a new report is written under the lock, so that two runs starting on it
    // at once write it once.
    switch (file_.Open(path_, CsvLine(columns_), error, true)) {
        case RowFile::Opened::Ok:
            return true;
        case RowFile::Opened::OtherColumns:
            *error = OtherColumnsText(*error);
            return false;
        case RowFile::Opened::Failed:
            *error = OpenFailedText(path_, *error);
            return false;
    }
    return false;
}

bool Report::Lock(std::ostream& err, const std::function<bool()>& stop, std::string* error) {
    constexpr auto kRetry = std::chrono::milliseconds(50);
    if (file_.Locked())
        return true;
    // Tried once even after Ctrl-C, so that an interrupted module still gets its row.
    for (bool said = false;; said = true) {
        bool busy = false;
        if (file_.TryLock(&busy, error)) {
            if (!file_.Replaced())
                return true;
            // Saved over by an editor, or moved away: the rows go to the file at the path.
            file_.Unlock();
            const RowFile::Opened opened = file_.Open(path_, file_.Header(), error, true);
            if (opened == RowFile::Opened::OtherColumns)
                *error = OtherColumnsText(*error);
            if (opened == RowFile::Opened::Failed)
                *error = OpenFailedText(path_, *error);
            if (opened != RowFile::Opened::Ok)
                return false;
            continue;
        }
        if (!busy) {
            *error = "cannot lock " + path_ + ": " + *error;
            return false;
        }
        if (stop && stop()) {
            *error = path_ + " is held by another run";
            return false;
        }
        if (!said)
            err << "velta: waiting for " << path_ << ": another run is writing to it\n";
        std::this_thread::sleep_for(kRetry);
    }
}

void Report::Unlock() {
    file_.Unlock();
}

std::string Report::Line(const Row& row) const {
    std::vector<std::string> fields;
    for (const auto& c : columns_) {
        const auto it = row.find(c);
        fields.push_back(it == row.end() ? "" : it->second);
    }
    return CsvLine(fields);
}

bool Report::Read(std::vector<Row>* rows, std::string* error) {
    rows->clear();
    switch (file_.WriteHeader(error)) {
        case RowFile::Opened::Ok:
            break;
        case RowFile::Opened::OtherColumns:
            *error = OtherColumnsText(*error);
            return false;
        case RowFile::Opened::Failed:
            *error = "cannot write " + path_ + ": " + *error;
            return false;
    }
    std::vector<std::string> lines;
    if (!file_.ReadRows(&lines, error)) {
        *error = "cannot read " + path_ + ": " + *error;
        return false;
    }
    for (const auto& line : lines) {
        const auto fields = SplitCsv(line);
        Row row;
        for (std::size_t i = 0; i < fields.size() && i < columns_.size(); ++i)
            row[columns_[i]] = fields[i];
        rows->push_back(std::move(row));
    }
    return true;
}

bool Report::Append(const Row& row) {
    return file_.Append(Line(row));
}

bool Report::Update(const Row& row) {
    return file_.ReplaceLast(Line(row));
}

bool Report::UpdateAt(std::size_t index, const Row& row) {
    return file_.ReplaceRow(index, Line(row));
}

}  // namespace records
