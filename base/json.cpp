/*
 * Turns JSON text into a Value tree and a Value tree back into JSON text. Reading descends through
 * one function per kind of value, all moving one shared position over the text; the first failure
 * sets a flag that the array and object loops check, so the partly built tree is dropped and the
 * caller gets an Error instead. Writing walks the tree and appends to a single string. Both
 * directions stop at kMaxJsonDepth, which bounds their recursion. Finite doubles are written with
 * a point or an exponent, so reading them back takes the double path and not the integer one.
 */
#include "base/json.h"

#include "base/utf16.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <system_error>

namespace base {
namespace {

// 1-based line and column of byte `offset` in `text`.
std::string positionText(std::string_view text, std::size_t offset) {
    std::size_t line = 1;
    std::size_t column = 1;
    for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// A recursive-descent reader; `fail` records the first error's offset and ends the parse.
class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    // Reads exactly one value with optional blanks around it; anything after that value is an
    // error at the first extra byte.
    Result<Value> document() {
        if (text_.substr(0, 3) == "\xEF\xBB\xBF") at_ = 3;
        skipSpace();
        Value value = readValue(0);
        if (!failed_) {
            skipSpace();
            if (at_ != text_.size()) fail();
        }
        // Must come before the test of failed_: enter sets both flags, and the plain syntax
        // message would otherwise hide the depth one.
        if (tooDeep_)
            return Error("The JSON text is nested more than " + std::to_string(kMaxJsonDepth) + " levels deep.");
        if (failed_) return Error("The JSON text is not valid at " + positionText(text_, errorAt_) + ".");
        return value;
    }

private:
    void fail() { fail(at_); }
    void fail(std::size_t offset) {
        // The first offset is kept, so a later call can't move the reported position.
        if (failed_) return;
        failed_ = true;
        errorAt_ = offset;
    }

    void skipSpace() {
        while (at_ < text_.size()) {
            const char c = text_[at_];
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
            ++at_;
        }
    }

    // All or nothing: on a mismatch the position stays put, so for "trux" the error points at the
    // "t".
    bool consume(std::string_view word) {
        if (text_.substr(at_, word.size()) != word) return false;
        at_ += word.size();
        return true;
    }

    // `depth` is the number of arrays and objects already open around this value. A failure
    // returns the same empty value as the word null, so callers have to look at failed_ and not at
    // the result.
    Value readValue(int depth) {
        if (at_ >= text_.size()) {
            fail();
            return {};
        }
        switch (text_[at_]) {
        case '{': return readObject(depth + 1);
        case '[': return readArray(depth + 1);
        case '"': {
            std::string text;
            // The returned flag can be ignored here because a failed string has also set failed_,
            // and the partial text is then discarded with the rest.
            readString(text);
            return text;
        }
        case 't':
            if (consume("true")) return true;
            break;
        case 'f':
            if (consume("false")) return false;
            break;
        case 'n':
            if (consume("null")) return {};
            break;
        default:
            if (text_[at_] == '-' || (text_[at_] >= '0' && text_[at_] <= '9')) return readNumber();
        }
        fail();
        return {};
    }

    // `depth` is the level of the container about to open, the outermost being 1, so exactly
    // kMaxJsonDepth levels are accepted. It runs before any deeper call, which keeps hostile or
    // broken nesting from exhausting the stack.
    bool enter(int depth) {
        if (depth <= kMaxJsonDepth) return true;
        tooDeep_ = true;
        fail();
        return false;
    }

    Value readArray(int depth) {
        if (!enter(depth)) return {};
        ++at_; // [
        ValueList items;
        skipSpace();
        // The empty array is settled before the loop, since the loop demands a value on every
        // pass. That same demand refuses "[1,]": after the comma readValue meets the bracket and
        // fails.
        if (at_ < text_.size() && text_[at_] == ']') {
            ++at_;
            return Value::list(std::move(items));
        }
        while (!failed_) {
            skipSpace();
            items.push_back(readValue(depth));
            if (failed_) break;
            skipSpace();
            if (at_ < text_.size() && text_[at_] == ',') {
                ++at_;
                continue;
            }
            if (at_ < text_.size() && text_[at_] == ']') {
                ++at_;
                break;
            }
            fail();
        }
        return Value::list(std::move(items));
    }

    Value readObject(int depth) {
        if (!enter(depth)) return {};
        ++at_; // {
        auto map = std::make_shared<ValueMap>();
        skipSpace();
        if (at_ < text_.size() && text_[at_] == '}') {
            ++at_;
            return Value(std::move(map));
        }
        std::string key;
        while (!failed_) {
            skipSpace();
            // Also reached after a comma, so a trailing comma before the closing brace fails here,
            // as does a key without quotes.
            if (at_ >= text_.size() || text_[at_] != '"') {
                fail();
                break;
            }
            key.clear();
            if (!readString(key)) break;
            skipSpace();
            if (at_ >= text_.size() || text_[at_] != ':') {
                fail();
                break;
            }
            ++at_;
            skipSpace();
            Value item = readValue(depth);
            if (failed_) break;
            // Repeated keys are not refused here; every pair is handed to set in the order of the
            // text.
            map->set(key, std::move(item));
            skipSpace();
            if (at_ < text_.size() && text_[at_] == ',') {
                ++at_;
                continue;
            }
            if (at_ < text_.size() && text_[at_] == '}') {
                ++at_;
                break;
            }
            fail();
        }
        return Value(std::move(map));
    }

    // Four hex digits at `at_`, or -1.
    int hex4() {
        // Nothing is consumed unless all four digits are there. For "00e9" the value goes 0, 0,
        // 14, 233.
        if (at_ + 4 > text_.size()) return -1;
        int value = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = text_[at_ + i];
            int digit = c >= '0' && c <= '9'   ? c - '0'
                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                               : -1;
            if (digit < 0) return -1;
            value = value * 16 + digit;
        }
        at_ += 4;
        return value;
    }

    // Expects the position on the opening quote and appends the decoded text to `out`, which may
    // hold a partial string when this returns false. On success the position is just past the
    // closing quote.
    bool readString(std::string& out) {
        ++at_; // opening quote
        while (at_ < text_.size()) {
            const auto c = static_cast<unsigned char>(text_[at_]);
            if (c == '"') {
                ++at_;
                return true;
            }
            if (c < 0x20) break; // raw control characters must be escaped
            if (c == '\\') {
                if (!readEscape(out)) return false;
                continue;
            }
            if (c < 0x80) {
                // Copy the run of plain ASCII at once.
                std::size_t end = at_ + 1;
                while (end < text_.size()) {
                    const auto d = static_cast<unsigned char>(text_[end]);
                    if (d == '"' || d == '\\' || d < 0x20 || d >= 0x80) break;
                    ++end;
                }
                out.append(text_.substr(at_, end - at_));
                at_ = end;
                continue;
            }
            // Bytes from 0x80 up must form valid UTF-8; a valid sequence is copied as it stands.
            const DecodedCodePoint decoded = decodeUtf8(text_, at_);
            if (!decoded.valid) break;
            out.append(text_.substr(at_, decoded.length));
            at_ += decoded.length;
        }
        // Reached by a raw control character, an invalid sequence or the end of the text. The
        // position still stands on the culprit, so that is where the error points.
        fail();
        return false;
    }

    bool readEscape(std::string& out) {
        // Kept because the position moves on while the escape is read; a bad escape is reported at
        // its backslash.
        const std::size_t start = at_;
        ++at_; // backslash
        if (at_ >= text_.size()) {
            fail(start);
            return false;
        }
        const char c = text_[at_++];
        switch (c) {
        case '"': out += '"'; return true;
        case '\\': out += '\\'; return true;
        case '/': out += '/'; return true;
        case 'b': out += '\b'; return true;
        case 'f': out += '\f'; return true;
        case 'n': out += '\n'; return true;
        case 'r': out += '\r'; return true;
        case 't': out += '\t'; return true;
        case 'u': break;
        default: fail(start); return false;
        }
        int unit = hex4();
        if (unit < 0) {
            fail(start);
            return false;
        }
        char32_t codePoint = char32_t(unit);
        if (unit >= 0xDC00 && unit <= 0xDFFF) {
            fail(start); // a low surrogate with no high one before it
            return false;
        }
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (!consume("\\u")) {
                fail(start);
                return false;
            }
            const int low = hex4();
            // One test covers two cases: hex4 gives -1 for malformed digits, which is below the
            // range as well.
            if (low < 0xDC00 || low > 0xDFFF) {
                fail(start);
                return false;
            }
            // Each half carries ten bits above a base of 0x10000. For D83D and DE00 this is
            // 0x10000 + 0xF400 + 0x200 = 0x1F600.
            codePoint = 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(low) - 0xDC00);
        }
        appendUtf8(out, codePoint);
        return true;
    }

    // Checks the JSON grammar by hand first, because from_chars accepts forms that JSON forbids,
    // such as "1." or "01". The conversion then runs over exactly the bytes that passed.
    Value readNumber() {
        const std::size_t start = at_;
        auto digit = [this] { return at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9'; };
        if (text_[at_] == '-') ++at_;
        if (!digit()) {
            fail();
            return {};
        }
        // A leading zero ends the whole part. In "01" the number stops after the 0, and the caller
        // fails on the 1 because it expects a comma, a closing bracket or the end.
        if (text_[at_] == '0') {
            ++at_;
        } else {
            while (digit()) ++at_;
        }
        bool integral = true;
        if (at_ < text_.size() && text_[at_] == '.') {
            integral = false;
            ++at_;
            if (!digit()) {
                fail();
                return {};
            }
            while (digit()) ++at_;
        }
        if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
            integral = false;
            ++at_;
            if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) ++at_;
            if (!digit()) {
                fail();
                return {};
            }
            while (digit()) ++at_;
        }
        const char* first = text_.data() + start;
        const char* last = text_.data() + at_;
        // Only digits without a fraction or exponent can become an integer, so "1.0" and "1e2" are
        // doubles. A whole number beyond 64 bits, such as 9223372036854775808, falls through and
        // is read as a double.
        if (integral) {
            std::int64_t integer = 0;
            if (auto [end, error] = std::from_chars(first, last, integer); error == std::errc() && end == last)
                return integer;
        }
        double number = 0;
        auto [end, error] = std::from_chars(first, last, number);
        if (error == std::errc::result_out_of_range) {
            // Past the double range: infinity of the sign, or zero for a tiny magnitude.
            const bool tiny = !integral && std::string_view(first, last - first).find("e-") != std::string_view::npos;
            const bool negative = *first == '-';
            number =
                tiny ? (negative ? -0.0 : 0.0)
                     : (negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity());
        } else if (error != std::errc() || end != last) {
            fail(start);
            return {};
        }
        return number;
    }

    // Only a view, so the text must outlive the reader. at_ may reach its size but never passes
    // it; substr in consume would throw otherwise.
    std::string_view text_;
    std::size_t at_ = 0;
    bool failed_ = false;
    bool tooDeep_ = false;
    std::size_t errorAt_ = 0;
};

// The output is valid UTF-8 whatever the input holds: well-formed sequences are copied unescaped,
// and a malformed one becomes U+FFFD.
void writeString(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    std::size_t i = 0;
    while (i < text.size()) {
        // A run of printable ASCII that needs no escape goes in whole.
        std::size_t plain = i;
        while (plain < text.size()) {
            const auto p = static_cast<unsigned char>(text[plain]);
            if (p < 0x20 || p >= 0x80 || p == '"' || p == '\\') break;
            ++plain;
        }
        if (plain > i) {
            out.append(text.data() + i, plain - i);
            i = plain;
            continue;
        }
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            const DecodedCodePoint decoded = decodeUtf8(text, i);
            if (decoded.valid) out.append(text.substr(i, decoded.length));
            else out += "\xEF\xBF\xBD";
            // Advances by at least one byte even when the decoder reports length 0; otherwise the
            // loop would never end.
            i += decoded.length ? decoded.length : 1;
            continue;
        }
        ++i;
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                // The two hex digits are the high and low half of the byte: 0x1F gives 1 and f.
                out += kHex[c >> 4];
                out += kHex[c & 15];
            } else {
                out += char(c);
            }
        }
    }
    out += '"';
}

// The shortest digits that read back as `number`, placed as people write them: plain decimals for
// exponents from -4 to 14 ("0.0001", "123.5", "100000000000000.0"), else "1.5e-07" and "1e+100".
void writeDouble(std::string& out, double number) {
    // Negative zero compares equal to 0, so its sign has to be asked for separately.
    if (number == 0) {
        out += std::signbit(number) ? "-0.0" : "0.0";
        return;
    }
    char buffer[32];
    // `number` must be finite: the steps below rely on finding an "e", which "inf" and "nan" lack.
    // Writer::write checks this before calling.
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, number, std::chars_format::scientific);
    (void)error; // 32 bytes hold every double
    const std::string_view scientific(buffer, end - buffer);
    const std::size_t e = scientific.find('e');
    std::string_view mantissa = scientific.substr(0, e);
    int exponent = 0;
    // from_chars takes a minus sign but not a plus, so a plus is skipped. "e+02" is read from
    // "02", "e-07" from "-07".
    std::from_chars(scientific.data() + e + 1 + (scientific[e + 1] == '+'), scientific.data() + scientific.size(),
                    exponent);
    const bool negative = mantissa.front() == '-';
    if (negative) {
        out += '-';
        mantissa.remove_prefix(1);
    }
    std::string digits;
    for (char c : mantissa)
        if (c != '.') digits += c;
    // Value = 0.digits x 10^point.
    const int point = exponent + 1;
    const int count = int(digits.size());
    // A whole number: the digits are padded with zeros up to the point. For 1e14 the digits are
    // "1" and point is 15, which adds 14 zeros and then ".0".
    if (count <= point && point <= 15) {
        out += digits;
        out.append(std::size_t(point - count), '0');
        out += ".0";
    } else if (0 < point && point <= 15) {
        // The point falls inside the digits: 123.5 is "1.235e+02", so the digits are "1235", point
        // is 3, and the split gives "123" and "5".
        out.append(digits, 0, std::size_t(point));
        out += '.';
        out.append(digits, std::size_t(point));
    } else if (-4 < point && point <= 0) {
        // For 0.0001 the exponent is -4 and point is -3, so three zeros go between "0." and the
        // "1".
        out += "0.";
        out.append(std::size_t(-point), '0');
        out += digits;
    } else {
        out += digits[0];
        if (count > 1) {
            out += '.';
            out.append(digits, 1);
        }
        out += exponent < 0 ? "e-" : "e+";
        const int magnitude = exponent < 0 ? -exponent : exponent;
        // Pads the exponent to two digits, as in "e-07".
        if (magnitude < 10) out += '0';
        out += std::to_string(magnitude);
    }
}

class Writer {
public:
    Writer(std::string& out, int indent) : out_(out), indent_(indent) {}

    void write(const Value& value, int depth) {
        // A tree built in code can be nested deeper than the reader allows; whatever lies below
        // the limit is written as null. Trees that came from parseJson stay within it and are
        // written whole.
        if (depth > kMaxJsonDepth) {
            out_ += "null";
            return;
        }
        switch (value.kind()) {
        case Value::Kind::none: out_ += "null"; return;
        case Value::Kind::boolean: out_ += value.asBool() ? "true" : "false"; return;
        case Value::Kind::integer: {
            // Enough for any 64-bit integer, whose longest form is 20 characters with the sign.
            char buffer[24];
            auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value.asInt());
            (void)error;
            out_.append(buffer, end);
            return;
        }
        case Value::Kind::number: {
            const double number = value.asDouble();
            // JSON has no notation for infinity or NaN, so both are written as null and do not
            // survive a round trip.
            if (std::isfinite(number)) writeDouble(out_, number);
            else out_ += "null";
            return;
        }
        case Value::Kind::string: writeString(out_, value.asString()); return;
        case Value::Kind::list: {
            const ValueList& items = *value.asList();
            out_ += '[';
            for (std::size_t i = 0; i < items.size(); ++i) {
                if (i) out_ += ',';
                newline(depth + 1);
                write(items[i], depth + 1);
            }
            // Skipped for an empty list, which therefore stays "[]" even when indenting.
            if (!items.empty()) newline(depth);
            out_ += ']';
            return;
        }
        case Value::Kind::map: {
            const ValueMap& entries = *value.asMap();
            out_ += '{';
            bool first = true;
            for (const auto& [key, item] : entries) {
                if (!first) out_ += ',';
                first = false;
                newline(depth + 1);
                writeString(out_, key);
                out_ += indent_ < 0 ? ":" : ": ";
                write(item, depth + 1);
            }
            if (!entries.empty()) newline(depth);
            out_ += '}';
            return;
        }
        }
    }

private:
    // A negative indent means compact output with no line breaks; 0 still breaks lines but adds no
    // spaces. With indent 2, depth 3 gives six spaces.
    void newline(int depth) {
        if (indent_ < 0) return;
        out_ += '\n';
        out_.append(std::size_t(indent_) * std::size_t(depth), ' ');
    }

    // Belongs to the caller and must outlive the writer, which only appends to it.
    std::string& out_;
    int indent_;
};

} // namespace

Result<Value> parseJson(std::string_view text) { return Reader(text).document(); }

std::string dumpJson(const Value& value, int indent) {
    std::string out;
    Writer(out, indent).write(value, 0);
    return out;
}

} // namespace base
