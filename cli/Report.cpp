/*
 * Keeps a shared CSV file whose rows are added and rewritten under a file lock. A caller opens it,
 * takes the lock, reads the rows present and then appends a row that later updates replace in
 * place. Append records where the row starts and what it says, because Update needs both to
 * rewrite it; Unlock forgets the position, so an Update without a fresh Append adds a new row.
 */
#include "Report.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#include "Cli.h"
#include "Platform.h"
#include "RowFile.h"
#include "WatchCsv.h"

namespace cli {

// Starts with one empty field, so an empty line gives one field and a,,b gives three. Quotes
// toggle the quoted state and are dropped, except a doubled one inside quotes: "x,""y""" yields
// x,"y" as one field.
std::vector<std::string> SplitCsv(const std::string& line) {
    std::vector<std::string> out(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
            out.back() += '"';
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            out.emplace_back();
        } else {
            out.back() += c;
        }
    }
    return out;
}

Report::Report(std::string path, std::vector<std::string> columns)
    : path_(std::move(path)), columns_(std::move(columns)) {}

Report::~Report() {
    // The lock is released through file_, so this comes before the file is closed.
    Unlock();
    if (file_)
        std::fclose(file_);
}

bool Report::Open(std::string* error) {
    file_ = std::fopen(path_.c_str(), "a");
    if (!file_)
        *error = "cannot write " + path_ + ": " + std::strerror(errno);
    return file_ != nullptr;
}

bool Report::Lock(std::ostream& err, std::string* error) {
    constexpr std::int64_t kRetryUs = 50000;
    if (locked_)
        return true;
    // Tried once even after Ctrl-C, so that an interrupted module still gets its row.
    for (bool said = false;; said = true) {
        bool busy = false;
        if (TryLockFile(file_, path_, &busy, error)) {
            locked_ = true;
            return true;
        }
        if (!busy) {
            *error = "cannot lock " + path_ + ": " + *error;
            return false;
        }
        if (Interrupted()) {
            *error = path_ + " is held by another run";
            return false;
        }
        if (!said)
            err << "velta: waiting for " << path_ << ": another run is writing to it\n";
        SleepSliceUs(kRetryUs);
    }
}

void Report::Unlock() {
    if (locked_)
        UnlockFile(file_, path_);
    locked_ = false;
    // Another run may append once the lock is gone, so the remembered row may no longer be the
    // last and must not be cut off.
    lastFrom_ = -1;
}

std::string Report::Line(const Row& row) const {
    std::string line;
    for (const auto& c : columns_) {
        const auto it = row.find(c);
        line += (line.empty() ? "" : ",") + CsvField(it == row.end() ? "" : it->second);
    }
    return line;
}

bool Report::Read(std::vector<Row>* rows, std::string* error) {
    std::string header;
    for (const auto& c : columns_) header += (header.empty() ? "" : ",") + c;
    rows->clear();
    std::ifstream in(path_, std::ios::binary);
    std::string line;
    if (!in || !std::getline(in, line) || line.empty()) {
        // No first line and no bytes means a new file, which gets the header; bytes behind an
        // empty first line are left untouched.
        if (FileSize(file_) > 0) {
            *error = path_ + " does not start with a header: use another report";
            return false;
        }
        if (!AppendLine(file_, header)) {
            *error = "cannot write " + path_ + ": " + std::strerror(errno);
            return false;
        }
        return true;
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    if (line != header) {
        *error = path_ + " has other columns than this plan: use another report";
        return false;
    }
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const auto fields = SplitCsv(line);
        Row row;
        // A short row leaves its last columns out of the map, and fields beyond the known columns
        // are ignored.
        for (std::size_t i = 0; i < fields.size() && i < columns_.size(); ++i)
            row[columns_[i]] = fields[i];
        rows->push_back(std::move(row));
    }
    return true;
}

bool Report::Append(const Row& row) {
    const std::int64_t from = FileSize(file_);
    const std::string line = Line(row);
    if (from < 0 || !AppendLine(file_, line))
        return false;
    lastFrom_ = from;
    lastLine_ = line;
    return true;
}

bool Report::Update(const Row& row) {
    if (lastFrom_ < 0)
        return Append(row);
    const std::string line = Line(row);
    // On failure lastLine_ keeps the old text, which is what ReplaceLastLine tries to put back.
    if (!ReplaceLastLine(file_, lastFrom_, lastLine_, line))
        return false;
    lastLine_ = line;
    return true;
}

}  // namespace cli
