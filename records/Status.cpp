/*
 * Gives each status a text for the log column and a word for JSON. StatusWord folds three kinds
 * into "port_error", so its word does not always lead back to one Status. A value outside the enum
 * falls past the cases to the last return.
 */
#include "Status.h"

namespace records {

std::string StatusText(Status status, const std::string& detail) {
    switch (status) {
        case Status::Ok:
            return {};
        case Status::NoAnswer:
            return detail.empty() ? "no answer" : detail;
        case Status::Refused:
            return detail.empty() ? "refused" : detail;
        case Status::PortError:
            return detail.empty() ? "port error" : "port error: " + detail;
        case Status::NotOpen:
            return detail.empty() ? "port not open" : detail;
        // The detail is ignored here and for WriteFailed.
        case Status::BadStation:
            return "invalid station address";
        case Status::WriteFailed:
            return "write failed";
    }
    return "unknown";
}

const char* StatusWord(Status status) {
    switch (status) {
        case Status::Ok:
            return "ok";
        case Status::NoAnswer:
            return "no_answer";
        case Status::Refused:
            return "refused";
        case Status::PortError:
        case Status::NotOpen:
        case Status::WriteFailed:
            return "port_error";
        case Status::BadStation:
            return "usage";
    }
    return "error";
}

}  // namespace records
