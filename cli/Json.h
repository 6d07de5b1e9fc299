#pragma once
// JSON documents as velta prints them, in plain C++: the command line links no JSON library,
// and its text stays byte for byte what its scripts have always read.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cli {

// A JSON value as velta prints it; an object's keys come out sorted, as they always did.
class Json {
public:
    enum class Kind { Null, Bool, Integer, Double, String, Array, Object };
    using Member = std::pair<std::string, Json>;

    Json() = default;
    Json(std::nullptr_t) {}
    Json(bool b) : kind_(Kind::Bool), bool_(b) {}
    Json(int i) : Json(static_cast<long long>(i)) {}
    Json(long i) : Json(static_cast<long long>(i)) {}
    Json(long long i) : kind_(Kind::Integer), int_(i) {}
    Json(unsigned i) : Json(static_cast<long long>(i)) {}
    Json(unsigned long i) : Json(static_cast<unsigned long long>(i)) {}
    // Above the largest signed 64-bit integer, a number is a double, as it was in Qt's JSON.
    Json(unsigned long long i);
    Json(double d) : kind_(Kind::Double), double_(d) {}
    Json(const char* s) : Json(std::string(s)) {}
    Json(std::string s) : kind_(Kind::String), string_(std::move(s)) {}
    Json(std::string_view s) : Json(std::string(s)) {}
    template <class T>
    Json(T*) = delete;  // no pointer silently made a bool

    static Json Object();
    static Json Array(std::initializer_list<Json> items = {});

    // Object member, made when absent; a value that is no object becomes an empty one first.
    Json& operator[](const std::string& key);
    // nullptr when absent or not an object.
    const Json* Find(const std::string& key) const;
    Json* Find(const std::string& key);
    bool Remove(const std::string& key);
    // Array item; a value that is no array becomes an empty one first.
    void Append(Json v);

    Kind Type() const { return kind_; }
    bool IsNull() const { return kind_ == Kind::Null; }
    bool IsBool() const { return kind_ == Kind::Bool; }
    bool IsInteger() const { return kind_ == Kind::Integer; }
    bool IsNumber() const { return kind_ == Kind::Integer || kind_ == Kind::Double; }
    bool IsString() const { return kind_ == Kind::String; }
    bool IsArray() const { return kind_ == Kind::Array; }
    bool IsObject() const { return kind_ == Kind::Object; }

    // The value, or the fallback when it is of another kind.
    bool AsBool(bool fallback = false) const { return IsBool() ? bool_ : fallback; }
    long long AsInteger(long long fallback = 0) const;
    double AsDouble(double fallback = 0) const;
    const std::string& AsString() const;  // empty when no string

    // Items of an array, members of an object (sorted by key); empty for other kinds.
    const std::vector<Json>& Items() const { return items_; }
    std::vector<Json>& Items() { return items_; }
    const std::vector<Member>& Members() const { return members_; }
    // Items of an array or members of an object; 0 for other kinds.
    std::size_t Size() const;

    // The same document as the JSON text would say it (a double 100 equals the integer 100).
    friend bool operator==(const Json& a, const Json& b);

private:
    Kind kind_ = Kind::Null;
    bool bool_ = false;
    long long int_ = 0;
    double double_ = 0;
    std::string string_;
    std::vector<Json> items_;
    std::vector<Member> members_;  // sorted as the text lists them
};

// The text exactly as QJsonDocument(doc).toJson(Indented / Compact) gave it: 4 spaces a level
// and a line end after the document when indented, no white space at all when compact. Text
// that is not UTF-8 comes out with U+FFFD for each byte that does not fit.
std::string JsonText(const Json& doc, bool indented);

// The length of the well-formed UTF-8 sequence at text[i] (RFC 3629: no overlong forms, no
// surrogates, nothing above U+10FFFF); 0 when the byte there starts none. The one rule for
// the JSON text (each byte of an ill-formed sequence becomes U+FFFD, as Qt's decoder took it)
// and for messages that quote input (such a byte shown as \xNN).
std::size_t Utf8SequenceAt(std::string_view text, std::size_t i);

// A string as the text quotes it, without the quotes.
std::string JsonEscaped(std::string_view text);

}  // namespace cli
