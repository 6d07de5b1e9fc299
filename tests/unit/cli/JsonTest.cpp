// Our JSON text against Qt's, which velta printed before: each document is built once, made a
// QJsonValue as Qt's own types hold it, and both texts must be the same bytes.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "Json.h"

using cli::Json;

namespace {

// Goes down the document by recursion and picks the Qt constructor by kind, so an integer stays an
// integer on Qt's side and a double stays a double.
QJsonValue ToQt(const Json& v) {
    switch (v.Type()) {
        case Json::Kind::Null:
            return QJsonValue(QJsonValue::Null);
        case Json::Kind::Bool:
            return v.AsBool();
        case Json::Kind::Integer:
            // As a double, the largest long long, 9223372036854775807, would round up to
            // 9223372036854775808; qint64 keeps the last digits.
            return QJsonValue(static_cast<qint64>(v.AsInteger()));
        case Json::Kind::Double:
            return v.AsDouble();
        case Json::Kind::String:
            // Qt decodes the bytes as UTF-8 and puts U+FFFD where they are malformed, so JsonText
            // has to come to the same characters from the raw bytes.
            return QString::fromStdString(v.AsString());
        case Json::Kind::Array: {
            QJsonArray a;
            for (const Json& item : v.Items()) a.append(ToQt(item));
            return a;
        }
        case Json::Kind::Object: {
            QJsonObject o;
            // insert() replaces the value of a key it already holds, so keys that differ as bytes
            // but decode to the same QString end as one member, with the value inserted last.
            for (const auto& [key, value] : v.Members())
                o.insert(QString::fromStdString(key), ToQt(value));
            return o;
        }
    }
    return {};
}

std::string QtText(const Json& doc, bool indented) {
    const QJsonValue q = ToQt(doc);
    // A QJsonDocument holds an object or an array. toArray() on a bare number or string gives an
    // empty array, so a scalar passed here would be compared with "[]"; callers put it through
    // Wrapped first.
    const QJsonDocument d = q.isObject() ? QJsonDocument(q.toObject()) : QJsonDocument(q.toArray());
    return d.toJson(indented ? QJsonDocument::Indented : QJsonDocument::Compact).toStdString();
}

void ExpectSameAsQt(const Json& doc, const std::string& what) {
    for (bool indented : {false, true})
        EXPECT_EQ(cli::JsonText(doc, indented), QtText(doc, indented))
            << what << (indented ? " (indented)" : "");
}

Json Wrapped(Json v) {
    return Json::Array({std::move(v)});
}

}  // namespace

TEST(JsonText, NumbersAsQtWroteThem) {
    const double inf = std::numeric_limits<double>::infinity();
    // The labels name the rule each number tries. 123456789012e5 takes 17 characters both as
    // 12345678901200000 and as 1.23456789012e+16, and the plain form wins the tie; 0.00012345 ties
    // with 1.2345e-04 at 10 characters.
    const struct {
        const char* what;
        Json value;
    } cases[] = {
        {"100.0", 100.0},
        {"1e16: past 2^53, a double", 1e16},
        {"1e21", 1e21},
        {"1e15: whole, an integer", 1e15},
        {"2^53", 9007199254740992.0},
        {"9.1e15: whole but past 2^53", 9.1e15},
        {"1.2345e16", 1.2345e16},
        {"plain and exponent as long: plain", 123456789012e5},
        {"1.2345678901234568e22", 1.2345678901234568e22},
        {"1.2345678901234567e21", 12345678901234567e5},
        {"0.0001", 0.0001},
        {"1e-5", 1e-5},
        {"0.00012345: as long, plain", 0.00012345},
        {"0.001", 0.001},
        {"-0.0", -0.0},
        {"25.3", 25.3},
        {"65535.0", 65535.0},
        {"-2.5", -2.5},
        {"0.1 + 0.2", 0.1 + 0.2},
        {"1e300", 1e300},
        {"1e-300", 1e-300},
        {"the smallest double", 5e-324},
        {"the largest double", std::numeric_limits<double>::max()},
        {"NaN", std::nan("")},
        {"inf", inf},
        {"-inf", -inf},
        {"int", 65535},
        {"negative int", -40},
        {"long long max", std::numeric_limits<long long>::max()},
        {"long long min", std::numeric_limits<long long>::min()},
        {"unsigned", 4000000000U},
        {"unsigned long long past long long", std::numeric_limits<unsigned long long>::max()},
        {"true", true},
        {"false", false},
        {"null", nullptr},
    };
    for (const auto& c : cases) ExpectSameAsQt(Wrapped(c.value), c.what);
}

// Every magnitude and every digit count, from random bit patterns (a fixed seed: a failure
// shows the same number again).
TEST(JsonText, RandomDoublesAsQtWroteThem) {
    std::mt19937_64 bits(34);
    Json a = Json::Array();
    for (int i = 0; i < 20000; ++i) {
        double d;
        const std::uint64_t b = bits();
        // Copying the bits, not converting the number, spreads the values over the whole exponent
        // range; NaN and the infinities can turn up too.
        std::memcpy(&d, &b, sizeof d);
        a.Append(d);
        // Short decimals and whole numbers around 2^53, where the forms change.
        a.Append(static_cast<double>(static_cast<std::int64_t>(b % 100000)) / 1000.0);
        // The factor is at most 4095 and the power of two runs from 2 to 81, so the results are
        // whole and stay below 2^93. With b = 51 the value is 51 * 2^53.
        a.Append(std::ldexp(static_cast<double>(b % 4096), static_cast<int>(b % 80) + 2));
    }
    // The 60000 numbers go into one array and are compared as one text, in the compact form only.
    EXPECT_EQ(cli::JsonText(a, false), QtText(a, false));
}

TEST(JsonText, StringsAsQtWroteThem) {
    // The text is a std::string because one row holds a zero byte: its length 7 counts the three
    // control bytes and " end", where a plain literal would stop at the zero.
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"quote and backslash", "say \"hi\" \\ there /"},
        {"named escapes", "\b\f\n\r\t"},
        {"other control bytes", std::string("\x01\x1f\x00 end", 7)},
        {"DEL", "a\x7f"},
        {"UTF-8", "温度 °C é 𝄞"},
        {"a byte that is no UTF-8", "bad \xff byte"},
        {"a cut sequence inside", "\xe4\xb8 z"},
        {"a cut sequence at the end", "end \xe4\xb8"},
        {"a surrogate", "\xed\xa0\x80"},
        {"U+FFFF", "\xef\xbf\xbf"},
        {"past U+10FFFF", "\xf4\x90\x80\x80"},
        {"overlong", "\xc0\x80 \xe0\x80\x80 \xf0\x80\x80\x80"},
        {"a lone continuation byte", "\x80\xbf"},
        {"empty", ""},
    };
    for (const auto& c : cases) {
        ExpectSameAsQt(Wrapped(c.text), c.what);
        // ToQt decodes keys in a separate step from string values, so each text is tried as a key
        // as well.
        Json o = Json::Object();
        o[c.text] = 1;
        ExpectSameAsQt(o, std::string("as a key: ") + c.what);
    }
    std::mt19937 bytes(34);
    for (int i = 0; i < 2000; ++i) {
        std::string s;
        // One byte in four is forced to 0x80 or above and the rest are drawn from the full range,
        // so about five in eight are non-ASCII and broken sequences are frequent.
        for (int k = 0; k < 12; ++k)
            s += static_cast<char>(bytes() % 4 == 0 ? 0x80 + bytes() % 0x80 : bytes() % 256);
        ExpectSameAsQt(Wrapped(s), "random bytes");
    }
}

TEST(JsonText, LayoutAndKeyOrderAsQtWroteThem) {
    Json nested = Json::Object();
    nested["b"] = 1;
    nested["a"] = Json::Object();
    nested["c"] = Json::Array();
    nested["é"] = 2;
    nested["Z"] = 3;
    nested["aa"] = Json::Array({1, Json::Object(), Json::Array({Json::Array()})});
    // Index 1 is the empty object put into the array on the line before; it becomes {"x":"y"}.
    nested["aa"].Items()[1]["x"] = "y";
    // Indexing a key that is not there adds it, and a null value becomes an object when indexed,
    // so this one line makes two nested objects.
    nested["a1"]["deep"]["deeper"] = Json::Array({nullptr, false, 2.5});
    // UTF-16 order: a character past U+FFFF sorts before U+E000..U+FFFF, unlike UTF-8's bytes.
    nested["\xef\xbf\xbd"] = 1;
    // U+1D11E is D834 DD1E in UTF-16, below E000 and FFFD, while its first UTF-8 byte F0 is above
    // their EE and EF. A plain byte comparison would put it last.
    nested["𝄞"] = 2;
    nested["\xee\x80\x80"] = 3;
    nested["𝄞a"] = 4;
    nested["𐀀"] = 5;
    nested[""] = 6;
    // Keys that Qt made the same text are one member.
    nested["\xff"] = 7;
    // Neither byte is valid UTF-8, so both keys decode to U+FFFD, which is also the key given 1
    // above: three assignments meet in one member.
    nested["\xfe"] = 8;

    const struct {
        const char* what;
        Json doc;
    } cases[] = {
        {"empty object", Json::Object()},
        {"empty array", Json::Array()},
        {"nested", nested},
        {"array of objects", Json::Array({nested, Json::Object(), nested})},
    };
    for (const auto& c : cases) ExpectSameAsQt(c.doc, c.what);
    // These two texts are written out by hand, so they hold whatever Qt does: the indented form
    // ends in a newline, the compact one does not.
    EXPECT_EQ(cli::JsonText(Json::Object(), true), "{\n}\n");
    EXPECT_EQ(cli::JsonText(Json::Array({1, 2}), false), "[1,2]");
}

TEST(JsonText, MembersAndItems) {
    Json o;
    EXPECT_TRUE(o.IsNull());
    EXPECT_EQ(o.Find("a"), nullptr);
    o["b"] = "x";
    o["a"] = 1;
    o["b"] = "y";  // replaced, not added
    ASSERT_TRUE(o.IsObject());
    EXPECT_EQ(o.Size(), 2U);
    ASSERT_NE(o.Find("b"), nullptr);
    EXPECT_EQ(o.Find("b")->AsString(), "y");
    // "b" was added first, so "a" at the front shows that members are kept in key order, not in
    // order of insertion.
    EXPECT_EQ(o.Members().front().first, "a");
    EXPECT_TRUE(o.Remove("a"));
    EXPECT_FALSE(o.Remove("a"));
    EXPECT_EQ(o.Size(), 1U);

    // A null value turns into an array at its first Append, as o above turned into an object at
    // its first key.
    Json a;
    a.Append(1);
    a.Append(Json::Array());
    EXPECT_TRUE(a.IsArray());
    EXPECT_EQ(a.Size(), 2U);
    EXPECT_EQ(a.Find("x"), nullptr);
    // Equality goes by the number, not by the C++ type it came from, but a number never equals its
    // text.
    EXPECT_EQ(Json(100.0), Json(100));
    EXPECT_NE(Json(1), Json("1"));
}
