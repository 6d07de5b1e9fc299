#include "TrendLog.h"

#include <QDateTime>
#include <string>

#include "Parameters.h"
#include "WatchCsv.h"

namespace {
const Parameters::Row& Temperature() {
    static const Parameters::Row& row = *Parameters::Find("temperature");
    return row;
}

// The status column as velta writes it: empty for a reading, else why there is none.
std::string StatusText(TrendSample::Status status) {
    using S = TrendSample::Status;
    switch (status) {
        case S::Ok:
        case S::SensorError:  // the value column says "error"
            return {};
        case S::NoAnswer:
            return "no answer";
        case S::NotOpen:
            return "port not open";
        case S::BadStation:
            return "invalid station address";
        case S::WriteFailed:
            return "write failed";
    }
    return "unknown";
}
}  // namespace

QString TrendLog::Header() {
    return QString::fromStdString(cli::WatchHeader({std::string(Temperature().key)}));
}

QString TrendLog::Row(const QDateTime& when, const TrendSample& s) {
    const bool reading =
        s.status == TrendSample::Status::Ok || s.status == TrendSample::Status::SensorError;
    const std::string value = reading ? Parameters::ValueText(Temperature(), s.raw) : std::string();
    return QString::fromStdString(
        cli::WatchRow(cli::LocalTimestamp(when), s.station, {value}, StatusText(s.status)));
}

TrendLog::OpenResult TrendLog::Open(const QString& path, QString* why) {
    Close();
    file_.setFileName(path);
    const QString header = Header();
    if (!cli::OtherColumns(path, header.toStdString()).empty())
        return OpenResult::OtherColumns;
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Append)) {
        if (why)
            *why = file_.errorString();
        return OpenResult::Failed;
    }
    if (file_.size() == 0) {
        const QByteArray line = (header + QLatin1Char('\n')).toUtf8();
        if (file_.write(line) != line.size() || !file_.flush()) {
            if (why)
                *why = file_.errorString();
            file_.close();
            return OpenResult::Failed;
        }
    }
    return OpenResult::Ok;
}

void TrendLog::Close() {
    if (file_.isOpen())
        file_.close();
}

bool TrendLog::Append(const QDateTime& when, const TrendSample& sample, QString* why) {
    if (!file_.isOpen())
        return false;
    const QByteArray line = (Row(when, sample) + QLatin1Char('\n')).toUtf8();
    // Flushed per row: a reading is in the file as soon as it is shown.
    if (file_.write(line) != line.size() || !file_.flush()) {
        if (why)
            *why = file_.errorString();
        file_.close();
        return false;
    }
    return true;
}
