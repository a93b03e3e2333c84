#include "talvoapps/src/controls/language/ryx_path.h"

#include "talvoapps/src/controls/language/ryx_text.h"

#include "base/ascii.h"
#include "base/notifier.h"
#include "base/utf16.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <cstdint>
#include <utility>

namespace talvoapps {

RyxVariablePtr makeVariable(base::Value value) { return std::make_shared<RyxVariable>(std::move(value)); }

namespace {

std::string lowerUnicode(std::string_view text) {
    auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    unicode.toLower(icu::Locale::getRoot());
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

bool isCountWord(std::string_view segment) { return segment == "length" || segment == "count"; }

/// One step of a path; `found` is false when the path ends in nothing.
base::Value pathStep(const base::Value& current, std::string_view segment, bool& found) {
    found = true;
    switch (current.kind()) {
    case base::Value::Kind::map: {
        const auto& map = current.asMap();
        if (const auto* entry = map->find(segment)) return *entry;
        for (const auto& [key, value] : *map) {
            if (ryxSameName(key, segment)) return value;
        }
        if (RyxPathHooks::relationResolver) {
            if (auto related = RyxPathHooks::relationResolver(map, segment)) return std::move(*related);
        }
        if (isCountWord(segment)) return base::Value(static_cast<std::int64_t>(map->size()));
        break;
    }
    case base::Value::Kind::list: {
        const auto& list = *current.asList();
        if (isCountWord(segment)) return base::Value(static_cast<std::int64_t>(list.size()));
        if (segment == "first" || segment == "last") {
            if (list.empty()) break;
            return segment == "first" ? list.front() : list.back();
        }
        if (auto index = ryxListIndex(segment, list.size())) return list[*index];
        break;
    }
    case base::Value::Kind::string: {
        if (segment != "length") break;
        const auto& text = current.asString();
        return base::Value(static_cast<std::int64_t>(base::utf16Length(text)));
    }
    default: break;
    }
    found = false;
    return {};
}

template <typename Segment>
base::Value resolve(const base::Value& value, std::span<const Segment> segments) {
    base::Value current = value;
    for (const auto& segment : segments) {
        if (current.isNone()) return {};
        bool found = false;
        current = pathStep(current, segment, found);
        if (!found) return {};
    }
    return current;
}

} // namespace

base::Value resolveRyxPath(const base::Value& value, std::span<const std::string> segments) {
    return resolve(value, segments);
}

base::Value resolveRyxPath(const base::Value& value, std::span<const std::string_view> segments) {
    return resolve(value, segments);
}

base::Value resolveRyxPath(const base::Value& value, std::string_view dottedPath) {
    auto segments = splitRyxPath(dottedPath);
    return resolveRyxPath(value, std::span<const std::string>(segments));
}

bool ryxSameName(std::string_view a, std::string_view b) {
    if (base::isAscii(a) && base::isAscii(b)) return base::equalsIgnoringAsciiCase(a, b);
    return lowerUnicode(a) == lowerUnicode(b);
}

std::optional<std::size_t> ryxListIndex(std::string_view segment, std::size_t size) {
    if (!RyxText::isIntLiteral(segment)) return std::nullopt;
    auto number = RyxText::parse(segment);
    if (!number || !number->isInt || number->i < 0 || static_cast<std::uint64_t>(number->i) >= size)
        return std::nullopt;
    return static_cast<std::size_t>(number->i);
}

std::vector<std::string> splitRyxPath(std::string_view dottedPath) {
    std::vector<std::string> segments;
    std::size_t start = 0;
    while (true) {
        auto dot = dottedPath.find('.', start);
        if (dot == std::string_view::npos) {
            segments.emplace_back(dottedPath.substr(start));
            return segments;
        }
        segments.emplace_back(dottedPath.substr(start, dot - start));
        start = dot + 1;
    }
}

namespace {

bool isVowel(char c) { return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u'; }

} // namespace

std::string pluralizeRyx(std::string_view word) {
    std::string lower = RyxText::lowerAscii(word);
    if (lower.size() >= 2 && lower.back() == 'y' && !isVowel(lower[lower.size() - 2])) {
        lower.pop_back();
        return lower + "ies";
    }
    for (std::string_view end : {"s", "x", "z", "ch", "sh"}) {
        if (lower.ends_with(end)) return lower + "es";
    }
    return lower + "s";
}

std::string singularizeRyx(std::string_view word) {
    std::string lower = RyxText::lowerAscii(word);
    if (lower.size() > 3 && lower.ends_with("ies")) return lower.substr(0, lower.size() - 3) + "y";
    if (lower.size() > 2) {
        for (std::string_view end : {"ses", "xes", "zes", "ches", "shes"}) {
            if (lower.ends_with(end)) return lower.substr(0, lower.size() - 2);
        }
    }
    if (lower.size() > 1 && lower.back() == 's' && !lower.ends_with("ss")) return lower.substr(0, lower.size() - 1);
    return lower;
}

} // namespace talvoapps
