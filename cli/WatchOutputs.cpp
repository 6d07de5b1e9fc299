/*
 * Turns the readings of a watch into padded terminal lines, JSON lines or CSV rows, behind the
 * factories at the end. The terminal and JSON outputs flush each reading to the context's output
 * stream and report that stream's state through Open, which is how a closed pipe is noticed. The
 * CSV output opens its log while it is constructed, so a file it cannot use is refused before the
 * watch opens its port, and it is the one output here whose Take can end the watch. Each keeps a
 * reference to the context, which must outlive it.
 */
#include "WatchOutputs.h"

#include <algorithm>
#include <cerrno>

#include "Output.h"
#include "RowFile.h"
#include "WatchLog.h"

namespace cli {
namespace {

class Terminal : public WatchOutput {
public:
    Terminal(const Context& ctx, const std::vector<std::string>& keys) : ctx_(ctx), keys_(keys) {
        // These follow the 29 and 7 already in width_, since member initializers run before this
        // body; the order must stay that of the cells in Begin and Take.
        for (const auto& key : keys) width_.push_back(std::max<std::size_t>(key.size(), 9));
    }

    void Begin() override {
        std::vector<std::string> head = {"TIME", "STATION"};
        head.insert(head.end(), keys_.begin(), keys_.end());
        head.push_back("STATUS");
        Line(head);
        ctx_.io.out.flush();
    }

    std::optional<int> Take(const Reading& r) override {
        std::vector<std::string> cells = {r.time, std::to_string(r.station)};
        cells.insert(cells.end(), r.shown.begin(), r.shown.end());
        cells.push_back(r.status);
        Line(cells);
        ctx_.io.out.flush();
        return std::nullopt;
    }

    // Take's flush makes a failed write show in the stream's state by the time this is asked after
    // the round.
    bool Open() const override { return static_cast<bool>(ctx_.io.out); }

    // Port messages go to standard error, so redirected output holds the table alone.
    void PortDown(const std::string& port, const std::string& reason) override {
        ctx_.io.err << "velta: " << port << ": " << reason << "; trying again\n";
    }

    void PortBack(const std::string& port) override {
        ctx_.io.err << "velta: " << port << " is back\n";
    }

private:
    // Pads each cell but the last to its column's width plus two spaces: five characters in a
    // column of nine get 4 + 2. A longer cell is not cut; it shifts the rest of its line and still
    // gets the two spaces. Trailing spaces, as an empty status leaves, are dropped.
    void Line(const std::vector<std::string>& cells) {
        std::string line;
        for (std::size_t i = 0; i < cells.size(); ++i) {
            line += cells[i];
            if (i + 1 < cells.size())
                line += std::string(
                    (i < width_.size() && cells[i].size() < width_[i] ? width_[i] - cells[i].size()
                                                                      : 0) +
                        2,
                    ' ');
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        ctx_.io.out << line << "\n";
    }

    const Context& ctx_;
    std::vector<std::string> keys_;
    // A timestamp with milliseconds and offset takes 29 characters, the heading STATION 7.
    std::vector<std::size_t> width_ = {29, 7};  // time, station, then each key
};

// Keeps the inherited empty Begin, PortDown and PortBack, so the stream carries one object per
// reading and nothing else.
class JsonLines : public WatchOutput {
public:
    explicit JsonLines(const Context& ctx) : ctx_(ctx) {}

    std::optional<int> Take(const Reading& r) override {
        Json doc = Json::Object();
        doc["time"] = r.time;
        doc["station"] = r.station;
        doc["values"] = r.values;
        // The kind comes from the exit code; the wording of a bad row goes to "reason", which a
        // good row does not have.
        doc["status"] = KindOf(r.code);
        if (!r.status.empty())
            doc["reason"] = r.status;
        ctx_.io.out << JsonText(doc, false) << "\n";
        ctx_.io.out.flush();
        return std::nullopt;
    }

    bool Open() const override { return static_cast<bool>(ctx_.io.out); }

private:
    const Context& ctx_;
};

class Csv : public WatchOutput {
public:
    Csv(const Context& ctx, const std::string& path, const std::vector<std::string>& keys)
        : ctx_(ctx), path_(path) {
        // A new file gets the header, one with the same columns is appended to, one with
        // other columns is refused untouched.
        const std::string header = records::WatchHeader(keys);
        // Holds the columns found in the file after OtherColumns, but the cause of the failure
        // after Failed.
        std::string error;
        switch (log_.Open(path, header, &error)) {
            case records::RowFile::Opened::Ok:
                return;
            case records::RowFile::Opened::OtherColumns:
                throw UsageError{path + " has other columns (" + Shown(error) +
                                 ") than this watch (" + header + "): use another file"};
            case records::RowFile::Opened::Failed:
                throw UsageError{records::OpenFailedText(path, error)};
        }
    }

    // A row that cannot be kept ends the watch at once, so the log does not go on with a reading
    // silently left out.
    std::optional<int> Take(const Reading& r) override {
        if (!Keep(records::WatchRow(r.time, r.station, r.fields, r.status)))
            return kNotRecorded;
        return std::nullopt;
    }

private:
    // Appends a row to the log at its path (opened again when it was replaced under the
    // run); false, with the row on standard error, when it cannot be kept.
    bool Keep(const std::string& row) {
        std::string error;
        // Asked before each row, since a log still open after a replacement would no longer be the
        // file at path_.
        if (log_.Replaced()) {
            const auto opened = log_.Reopen(&error);
            // Worded here so that the message below can print it as it stands; a failed opening
            // gets its text from OpenFailedText instead.
            if (opened == records::RowFile::Opened::OtherColumns)
                error = "it has other columns (" + Shown(error) + ")";
            if (opened != records::RowFile::Opened::Ok) {
                ctx_.io.err << "velta: " << path_ << " was replaced: "
                            << (opened == records::RowFile::Opened::Failed
                                    ? records::OpenFailedText(path_, error)
                                    : error)
                            << "; the row that is not in it:\n"
                            << row << "\n";
                return false;
            }
        }
        if (log_.Append(row))
            return true;
        ctx_.io.err << "velta: " << records::RowNotWrittenText(path_, errno, row) << "\n";
        ctx_.io.err.flush();
        return false;
    }

    const Context& ctx_;
    std::string path_;
    records::RowFile log_;
};

}  // namespace

std::unique_ptr<WatchOutput> TerminalOutput(const Context& ctx,
                                            const std::vector<std::string>& keys) {
    return std::make_unique<Terminal>(ctx, keys);
}

std::unique_ptr<WatchOutput> JsonOutput(const Context& ctx) {
    return std::make_unique<JsonLines>(ctx);
}

// Throws UsageError when the log cannot be opened or has other columns, so the caller never holds
// an output without a usable file.
std::unique_ptr<WatchOutput> CsvOutput(const Context& ctx, const std::string& path,
                                       const std::vector<std::string>& keys) {
    return std::make_unique<Csv>(ctx, path, keys);
}

}  // namespace cli
