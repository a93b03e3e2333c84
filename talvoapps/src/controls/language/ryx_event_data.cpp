#include "talvoapps/src/controls/language/ryx_event_data.h"

#include "talvoapps/src/controls/language/ryx_expression_values.h"
#include "talvoapps/src/controls/language/ryx_text.h"

#include <algorithm>
#include <cmath>

namespace talvoapps {

namespace {

std::size_t wordEnd(std::string_view text, std::size_t from) {
    while (from < text.size() && RyxText::isWordChar(text[from])) ++from;
    return from;
}

bool startsWithIgnoringCase(std::string_view text, std::size_t pos, std::string_view prefix) {
    return base::startsWithIgnoringAsciiCase(text.substr(pos), prefix);
}

std::string escapedForPattern(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (!RyxText::isWordChar(c) && static_cast<unsigned char>(c) < 0x80) out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

// The right side of an assignment: "=" and blanks before (not the "=" of "==", "!=", "<=", ">="),
// blanks and ";" or the end after.
bool isWholeRightSide(std::string_view before, std::string_view after) {
    std::size_t end = before.size();
    while (end > 0 && RyxText::isBlank(before[end - 1])) --end;
    if (end == 0 || before[end - 1] != '=') return false;
    if (end >= 2 && std::string_view("=!<>").find(before[end - 2]) != std::string_view::npos) return false;
    std::size_t next = 0;
    while (next < after.size() && RyxText::isBlank(after[next])) ++next;
    return next == after.size() || after[next] == ';';
}

bool needsQuotes(std::string_view text) {
    if (RyxText::parse(RyxText::trim(text))) return false;
    std::string_view lead = RyxText::trim(text);
    if (!lead.empty() && (lead.front() == '[' || lead.front() == '{')) return false;
    if (text.size() >= 2 && text.front() == '\'' && text.back() == '\'') return false;
    return std::any_of(text.begin(), text.end(), [](char c) {
        return std::string_view("+-*/%().").find(c) != std::string_view::npos || RyxText::isBlank(c);
    });
}

} // namespace

base::Value RyxEventData::getEventData(std::string_view key) const {
    std::string lower = RyxText::lowerAscii(key);
    if (auto found = data_.find(lower); found != data_.end()) return found->second;
    return fallback_ ? fallback_(fallbackOwner_, lower) : base::Value();
}

bool RyxEventData::contains(std::string_view key) const {
    std::string lower = RyxText::lowerAscii(key);
    return data_.contains(lower) || (fallback_ && !fallback_(fallbackOwner_, lower).isNone());
}

void RyxEventData::setEventData(const base::ValueMap& data) {
    for (const auto& [key, value] : data) setEventData(key, value);
}

void RyxEventData::setEventData(std::string_view key, base::Value value) {
    std::string lower = RyxText::lowerAscii(key);
    auto [where, added] = data_.insert_or_assign(lower, std::move(value));
    if (!added || lower.find('.') == std::string::npos) return;
    dottedKeys_.push_back(where->first);
    std::stable_sort(dottedKeys_.begin(), dottedKeys_.end(),
                     [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
}

std::string RyxEventData::filePropertyToEventKey(std::string_view property) {
    std::string key = RyxText::lowerAscii(property);
    if (key == "path") return "value";
    if (key == "name") return "filename";
    return key;
}

std::string RyxEventData::eventRefPattern() const {
    if (dottedKeys_.empty()) return std::string(plainEventRef);
    std::string pattern = R"(\$event\.()";
    for (const std::string& key : dottedKeys_) {
        pattern += escapedForPattern(key);
        pattern += '|';
    }
    pattern += R"(\w+)(?!\w))";
    return pattern;
}

std::optional<RyxEventRef> RyxEventData::eventRefAt(std::string_view text, std::size_t pos) const {
    constexpr std::string_view kHead = "$event.";
    if (!startsWithIgnoringCase(text, pos, kHead)) return std::nullopt;
    std::size_t keyStart = pos + kHead.size();
    for (const std::string& key : dottedKeys_) {
        if (!startsWithIgnoringCase(text, keyStart, key)) continue;
        std::size_t end = keyStart + key.size();
        if (end < text.size() && RyxText::isWordChar(text[end])) continue;
        return RyxEventRef{pos, end, std::string(text.substr(keyStart, key.size()))};
    }
    std::size_t end = wordEnd(text, keyStart);
    if (end == keyStart) return std::nullopt;
    return RyxEventRef{pos, end, std::string(text.substr(keyStart, end - keyStart))};
}

std::optional<RyxEventRef> RyxEventData::fileRefAt(std::string_view text, std::size_t pos) {
    constexpr std::string_view kHead = "$file.";
    if (text.substr(pos, kHead.size()) != kHead) return std::nullopt;
    std::size_t keyStart = pos + kHead.size();
    std::size_t end = wordEnd(text, keyStart);
    if (end == keyStart) return std::nullopt;
    return RyxEventRef{pos, end, std::string(text.substr(keyStart, end - keyStart))};
}

std::string RyxEventData::statementText(const base::Value& value) {
    if (value.isNone()) return {};
    if (value.isDouble()) {
        double real = value.asDouble();
        if (std::isfinite(real) && std::trunc(real) == real) return RyxValues::fixedText(real, 0);
        return RyxValues::fixedText(real, 1);
    }
    return RyxValues::textForm(value);
}

std::string RyxEventData::eventText(std::string_view text, const RyxEventRef& ref, EventText events) const {
    base::Value value = getEventData(ref.key);
    if (events == EventText::value) return value.isNone() ? std::string() : RyxValues::textForm(value);
    std::string written = statementText(value);
    if (value.isNumber() || !isWholeRightSide(text.substr(0, ref.start), text.substr(ref.end)) || !needsQuotes(written))
        return written;
    std::string quoted = "'";
    for (char c : written) {
        if (c == '\'') quoted.push_back('\\');
        quoted.push_back(c);
    }
    quoted.push_back('\'');
    return quoted;
}

std::string RyxEventData::resolveEventVars(std::string_view text) const {
    return substitute(text, nullptr, EventText::statement);
}

std::string RyxEventData::resolveReferences(std::string_view text, VariableText variables, EventText events) const {
    return substitute(text, &variables, events);
}

std::string RyxEventData::substitute(std::string_view text, const VariableText* variables, EventText events) const {
    if (text.find('$') == std::string_view::npos) return std::string(text);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] != '$') {
            out.push_back(text[i++]);
            continue;
        }
        if (auto ref = eventRefAt(text, i)) {
            out += eventText(text, *ref, events);
            i = ref->end;
            continue;
        }
        if (!variables) {
            out.push_back(text[i++]);
            continue;
        }
        if (auto ref = fileRefAt(text, i)) {
            std::string key = filePropertyToEventKey(ref->key);
            if (contains(key)) {
                out += RyxValues::textForm(getEventData(key));
                i = ref->end;
                continue;
            }
        }
        std::size_t end = i + 1;
        while (end < text.size() && RyxText::isDottedNameChar(text[end])) ++end;
        if (end == i + 1) {
            out.push_back(text[i++]);
            continue;
        }
        std::string name = RyxText::lowerAscii(text.substr(i + 1, end - i - 1));
        if (auto written = (*variables)(name)) {
            out += *written;
        } else {
            out.append(text.substr(i, end - i));
        }
        i = end;
    }
    return out;
}

} // namespace talvoapps
