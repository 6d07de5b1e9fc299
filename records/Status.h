#pragma once
// Why a row of readings holds no value: the kinds that the watch log, the trend window's log
// and the service share, with their words in a log's status column and in JSON.

#include <string>

namespace records {

enum class Status {
    Ok,           // a reading (a sensor's error value is one too: the value column says so)
    NoAnswer,     // nothing, or nothing that answers the request
    Refused,      // the module answered with an exception
    PortError,    // the port failed on the way
    NotOpen,      // no open port to ask through
    BadStation,   // the station address given is none
    WriteFailed,  // the request could not be sent
};

// The status column: empty for a reading; else the kind's words, or, where the reader learns
// more from it, the detail ("bad CRC" for a no-answer, "port error: <why>").
std::string StatusText(Status status, const std::string& detail = {});
// The kind's word in JSON: "ok", "no_answer", "refused", "port_error", "usage".
const char* StatusWord(Status status);

}  // namespace records
