#pragma once
// The trend's log file: one row per reading, in the columns `velta watch --csv` writes, each
// row whole on the disk before the next reading.

#include <QString>

#include "RowFile.h"
#include "TrendSeries.h"

class QDateTime;

class TrendLog {
public:
    enum class OpenResult { Ok, OtherColumns, Failed };

    // A new or empty file gets the header; one with the same columns is appended to; one with
    // other columns is left untouched. *why holds the system's text on Failed.
    OpenResult Open(const QString& path, QString* why = nullptr);
    void Close();
    bool IsOpen() const { return file_.IsOpen(); }
    QString Path() const { return path_; }

    // False when the row could not be written (the file is closed then, with *why); the file
    // ends at its last whole row.
    bool Append(const QDateTime& when, const TrendSample& sample, QString* why = nullptr);

    // The header line and a row, without line ends.
    static QString Header();
    static QString Row(const QDateTime& when, const TrendSample& sample);

private:
    records::RowFile file_;
    QString path_;
};
