/*
 * Rebuilds a Json tree as Qt JSON values by recursion, one case per kind, with arrays and objects
 * converting their children before holding them.
 */
#pragma once
// A plain JSON value as Qt's JSON types hold it, for the outputs that still build Qt's.

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include "Json.h"

namespace cli {

inline QJsonValue QtJson(const Json& v) {
    switch (v.Type()) {
        case Json::Kind::Null:
            return QJsonValue(QJsonValue::Null);
        case Json::Kind::Bool:
            return v.AsBool();
        case Json::Kind::Integer:
            // Goes in as a 64-bit integer, not by way of a double, which cannot hold every whole
            // number above 2^53.
            return QJsonValue(static_cast<qint64>(v.AsInteger()));
        case Json::Kind::Double:
            return v.AsDouble();
        case Json::Kind::String:
            return QString::fromStdString(v.AsString());
        case Json::Kind::Array: {
            QJsonArray a;
            for (const Json& item : v.Items()) a.append(QtJson(item));
            return a;
        }
        case Json::Kind::Object: {
            QJsonObject o;
            for (const auto& [key, value] : v.Members())
                o.insert(QString::fromStdString(key), QtJson(value));
            return o;
        }
    }
    // Reached only if the kind is none of those above; the result is then a null value.
    return {};
}

}  // namespace cli
