/*
 * Writes trend samples as rows of the watch CSV through a records::RowFile. Open ties the log to a
 * path and hands over the header the file must match; Append turns a sample into text with Row,
 * which picks the status word through StatusOf, and writes it. A failed Append closes the file, so
 * later calls return false at once, leaving *why untouched, until Open succeeds again.
 */
#include "TrendLog.h"

#include <QDateTime>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <string>

#include "Parameters.h"
#include "Status.h"
#include "WatchLog.h"

namespace {
const Parameters::Row& Temperature() {
    // Looked up once and kept; the catalogue must hold this key, as the result is dereferenced
    // unchecked.
    static const Parameters::Row& row = *Parameters::Find("temperature");
    return row;
}

records::Status StatusOf(TrendSample::Status status) {
    using S = TrendSample::Status;
    switch (status) {
        case S::Ok:
        case S::SensorError:  // the value column says "error"
            return records::Status::Ok;
        case S::NoAnswer:
            return records::Status::NoAnswer;
        case S::NotOpen:
            return records::Status::NotOpen;
        case S::BadStation:
            return records::Status::BadStation;
        case S::WriteFailed:
            return records::Status::WriteFailed;
    }
    return records::Status::PortError;
}

// The path as the row file takes it: the system's bytes (UTF-8 on Windows).
std::string FilePath(const QString& path) {
#ifdef _WIN32
    return path.toStdString();
#else
    return QFile::encodeName(path).toStdString();
#endif
}
}  // namespace

QString TrendLog::Header() {
    return QString::fromStdString(records::WatchHeader({std::string(Temperature().key)}));
}

QString TrendLog::Row(const QDateTime& when, const TrendSample& s) {
    // SensorError passes as a reading too, so its raw register reaches ValueText. A gap leaves the
    // value empty but keeps its column.
    const bool reading = StatusOf(s.status) == records::Status::Ok;
    const std::string value = reading ? Parameters::ValueText(Temperature(), s.raw) : std::string();
    return QString::fromStdString(
        records::WatchRow(records::LocalTimestamp(when.toMSecsSinceEpoch()), s.station, {value},
                          records::StatusText(StatusOf(s.status))));
}

TrendLog::OpenResult TrendLog::Open(const QString& path, QString* why) {
    Close();
    // Set before the outcome is known, so Path() names the new file even when opening fails.
    path_ = path;
    std::string error;
    switch (file_.Open(FilePath(path), Header().toStdString(), &error)) {
        case records::RowFile::Opened::Ok:
            return OpenResult::Ok;
        case records::RowFile::Opened::OtherColumns:
            return OpenResult::OtherColumns;
        case records::RowFile::Opened::Failed:
            break;
    }
    if (why)
        *why = QString::fromStdString(error);
    return OpenResult::Failed;
}

void TrendLog::Close() {
    file_.Close();
}

bool TrendLog::Append(const QDateTime& when, const TrendSample& sample, QString* why) {
    if (!file_.IsOpen())
        return false;
    // A file saved over by an editor: the rows go on in the file at the path.
    std::string error;
    if (file_.Replaced()) {
        const auto opened = file_.Reopen(&error);
        // Anything but Ok ends the log here, before the row is written.
        if (opened != records::RowFile::Opened::Ok) {
            if (why)
                *why = opened == records::RowFile::Opened::OtherColumns
                           ? QStringLiteral("replaced by a file with other columns")
                           : QString::fromStdString(error);
            file_.Close();
            return false;
        }
    }
    if (file_.Append(Row(when, sample).toStdString()))
        return true;
    // Read before Close, whose own system calls could overwrite errno.
    if (why)
        *why = QString::fromLocal8Bit(std::strerror(errno));
    file_.Close();
    return false;
}
