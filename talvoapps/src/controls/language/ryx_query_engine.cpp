#include "talvoapps/src/controls/language/ryx_query_engine.h"

#include "talvoapps/src/controls/language/ryx_expression.h"
#include "talvoapps/src/controls/language/ryx_text.h"

#include "base/notifier.h"
#include "base/utf16.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <set>

namespace talvoapps {

namespace {

constexpr std::string_view kRowPrefix = "__row.";

/// Whether the row holds the column as a key, exactly or ignoring case.
bool hasColumn(const base::Value& row, std::string_view column) {
    const auto& map = row.asMap();
    if (!map) return false;
    if (map->contains(column)) return true;
    for (const auto& [key, value] : *map) {
        if (ryxSameName(key, column)) return true;
    }
    return false;
}

// Value classes of the sort order, in their order.
enum class SortClass { absent, number, text, boolean, other };

/// A column value prepared once per row for sorting.
struct SortValue {
    SortClass sortClass = SortClass::absent;
    RyxNumber number;   // numbers
    bool isNaN = false; // numbers: NaN sorts after every other number
    bool flag = false;  // booleans
    std::string text;   // texts, lists and maps
};

SortValue prepare(const base::Value& value) {
    SortValue out;
    switch (value.kind()) {
    case base::Value::Kind::none: return out;
    case base::Value::Kind::integer:
        out.sortClass = SortClass::number;
        out.number = RyxNumber{true, value.asInt(), 0};
        return out;
    case base::Value::Kind::number:
        out.sortClass = SortClass::number;
        out.number = RyxNumber{false, 0, value.asDouble()};
        out.isNaN = std::isnan(value.asDouble());
        return out;
    case base::Value::Kind::boolean:
        out.sortClass = SortClass::boolean;
        out.flag = value.asBool();
        return out;
    case base::Value::Kind::string:
        if (auto number = RyxText::parse(RyxText::trim(value.asString()))) {
            out.sortClass = SortClass::number;
            out.number = *number;
            out.isNaN = !number->isInt && std::isnan(number->d);
            return out;
        }
        out.sortClass = SortClass::text;
        out.text = value.asString();
        return out;
    default:
        out.sortClass = SortClass::other;
        out.text = RyxExpression::text(value);
        return out;
    }
}

template <typename T>
int threeWay(const T& a, const T& b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

/// An integer against a double, exactly (no rounding of large integers).
int compareIntDouble(std::int64_t i, double d) {
    constexpr double kTwo63 = 9223372036854775808.0;
    if (d >= kTwo63) return -1;
    if (d < -kTwo63) return 1;
    double floor = std::floor(d);
    auto whole = static_cast<std::int64_t>(floor);
    if (i != whole) return threeWay(i, whole);
    return d > floor ? -1 : 0;
}

int compareSortNumbers(const SortValue& a, const SortValue& b) {
    if (a.isNaN || b.isNaN) return threeWay(a.isNaN, b.isNaN);
    const RyxNumber& x = a.number;
    const RyxNumber& y = b.number;
    if (x.isInt && y.isInt) return threeWay(x.i, y.i);
    if (x.isInt) return compareIntDouble(x.i, y.d);
    if (y.isInt) return -compareIntDouble(y.i, x.d);
    return threeWay(x.d, y.d);
}

/// The first UTF-16 code unit of a code point.
char32_t leadUnit(char32_t c) { return c < 0x10000 ? c : 0xD800 + ((c - 0x10000) >> 10); }

/// Texts by UTF-16 code unit, case-sensitive.
int compareTexts(std::string_view a, std::string_view b) {
    // Up to the first byte that differs the texts are alike; where both bytes there are ASCII, they
    // order the texts as their code units do.
    const auto [ia, ib] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    const bool aEnds = ia == a.end();
    const bool bEnds = ib == b.end();
    if (aEnds || bEnds) return threeWay(!aEnds, !bEnds);
    const auto x0 = static_cast<unsigned char>(*ia);
    const auto y0 = static_cast<unsigned char>(*ib);
    if (x0 < 0x80 && y0 < 0x80) return threeWay(x0, y0);
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        auto x = base::decodeUtf8(a, i);
        auto y = base::decodeUtf8(b, j);
        if (x.value != y.value) {
            char32_t lx = leadUnit(x.value);
            char32_t ly = leadUnit(y.value);
            // Equal lead units mean two code points above U+FFFF: their order is their trail unit's.
            return lx != ly ? threeWay(lx, ly) : threeWay(x.value, y.value);
        }
        i += x.length ? x.length : 1;
        j += y.length ? y.length : 1;
    }
    return threeWay(i < a.size(), j < b.size());
}

int compareSortValues(const SortValue& a, const SortValue& b) {
    if (a.sortClass != b.sortClass) return threeWay(static_cast<int>(a.sortClass), static_cast<int>(b.sortClass));
    switch (a.sortClass) {
    case SortClass::absent: return 0;
    case SortClass::number: return compareSortNumbers(a, b);
    case SortClass::boolean: return threeWay(a.flag, b.flag);
    default: return compareTexts(a.text, b.text);
    }
}

struct SortKey {
    std::vector<std::string> path;
    bool descending = false;
};

std::vector<SortKey> parseOrder(std::string_view order) {
    std::vector<SortKey> keys;
    std::size_t start = 0;
    while (start <= order.size()) {
        auto comma = order.find(',', start);
        auto part = RyxText::trim(
            order.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        start = comma == std::string_view::npos ? order.size() + 1 : comma + 1;
        if (part.empty()) continue;
        // Words are separated by runs of white space; the first names the column, the second may
        // make the key descending.
        std::vector<std::string_view> words = RyxText::words(part);
        if (words.empty()) continue;
        SortKey key;
        key.path = splitRyxPath(words[0]);
        key.descending = words.size() > 1 && RyxText::lowerAscii(words[1]) == "desc";
        keys.push_back(std::move(key));
    }
    return keys;
}

/// The places of the first `kept` rows of the stable order of `rows` by `keys`, in that order.
std::vector<std::size_t> sortedPlaces(const base::ValueList& rows, const std::vector<SortKey>& keys, std::size_t kept) {
    // Each row's values at the key paths are prepared once, then the rows are sorted stably by them.
    // Side by side, a row's values after the row before's: a comparison reads one place of memory.
    const std::size_t width = keys.size();
    std::vector<SortValue> prepared;
    prepared.reserve(rows.size() * width);
    for (const base::Value& row : rows) {
        for (const auto& key : keys)
            prepared.push_back(prepare(resolveRyxPath(row, std::span<const std::string>(key.path))));
    }
    std::vector<std::size_t> indexes(rows.size());
    std::iota(indexes.begin(), indexes.end(), 0);
    // Rows of equal keys keep their order: the order of their places decides between them, which
    // makes the order total, so the first rows found alone are the first of the whole sort.
    auto before = [&](std::size_t a, std::size_t b) {
        for (std::size_t k = 0; k < keys.size(); ++k) {
            int c = compareSortValues(prepared[a * width + k], prepared[b * width + k]);
            if (c != 0) return keys[k].descending ? c > 0 : c < 0;
        }
        return a < b;
    };
    if (kept < indexes.size()) {
        std::partial_sort(indexes.begin(), indexes.begin() + static_cast<std::ptrdiff_t>(kept), indexes.end(), before);
        indexes.resize(kept);
    } else {
        std::sort(indexes.begin(), indexes.end(), before);
    }
    return indexes;
}

/// Sorts `rows` stably by `order`; only the first `kept` rows of the order are kept when fewer
/// are wanted (an offset and a limit), which are sorted alone.
void sortRows(base::ValueList& rows, std::string_view order, std::size_t kept) {
    auto keys = parseOrder(order);
    if (keys.empty() || rows.size() < 2) {
        if (kept < rows.size()) rows.resize(kept);
        return;
    }
    base::ValueList sorted;
    sorted.reserve(std::min(kept, rows.size()));
    for (auto index : sortedPlaces(rows, keys, kept)) sorted.push_back(std::move(rows[index]));
    rows = std::move(sorted);
}

bool isBlankText(std::string_view text) { return RyxText::trim(text).empty(); }

} // namespace

base::ValueList RyxQueryEngine::apply(const base::ValueList& rows, const WarningSink& sink,
                                      std::optional<std::string_view> where, const Options& options) {
    base::ValueList out;
    if (where && !isBlankText(*where)) {
        std::set<std::string, std::less<>> reported;
        auto once = [&](std::string_view message) {
            if (reported.find(message) != reported.end()) return;
            reported.emplace(message);
            sink(message);
        };
        Condition condition(*where, options.resolver, sink ? WarningSink(once) : WarningSink());
        if (auto failure = condition.constantFailure()) {
            if (!rows.empty() && sink) sink(*failure);
            return {};
        }
        for (const auto& row : rows) {
            if (condition.matches(row)) out.push_back(row);
        }
    } else {
        out = rows;
    }
    if (options.order && !isBlankText(*options.order)) {
        // A page of the order needs its rows sorted, and those before it, but none after it.
        std::size_t kept = out.size();
        if (options.limit && *options.limit >= 0) {
            const auto offset = static_cast<std::uint64_t>(std::max<std::int64_t>(0, options.offset.value_or(0)));
            const auto limit = static_cast<std::uint64_t>(*options.limit);
            if (offset < out.size() && limit < out.size() - offset) kept = static_cast<std::size_t>(offset + limit);
        }
        sortRows(out, *options.order, kept);
    }
    if (options.offset && *options.offset > 0) {
        auto offset = static_cast<std::uint64_t>(*options.offset);
        if (offset >= out.size()) out.clear();
        else out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(offset));
    }
    if (options.limit && *options.limit >= 0 && static_cast<std::uint64_t>(*options.limit) < out.size())
        out.resize(static_cast<std::size_t>(*options.limit));
    return out;
}

RyxQueryEngine::Condition::Condition(std::string_view where, const Resolver& resolver, const WarningSink& onWarning)
    : program_(ConditionEvaluator::compile(rewriteColumns(where))), resolver_(resolver),
      evaluator_([this](std::string_view name) { return lookup(name); },
                 onWarning ? ConditionEvaluator::WarningSink(onWarning) : ConditionEvaluator::WarningSink(),
                 [this](std::size_t slot, base::Value& scratch) { return slotValue(slot, scratch); }) {
    for (const std::string& name : ConditionEvaluator::references(*program_)) {
        Slot slot;
        slot.name = name;
        if (std::string_view(name).starts_with(kRowPrefix))
            slot.path = splitRyxPath(std::string_view(name).substr(kRowPrefix.size()));
        slots_.push_back(std::move(slot));
    }
}

bool RyxQueryEngine::Condition::matches(const base::Value& row) {
    row_ = &row;
    return evaluator_.evaluate(*program_);
}

std::optional<std::string_view> RyxQueryEngine::Condition::constantFailure() const {
    return ConditionEvaluator::constantFailure(*program_);
}

const base::Value* RyxQueryEngine::Condition::rowValue(const std::vector<std::string>& segments,
                                                       base::Value& scratch) const {
    if (segments.size() == 1) {
        // A column the row holds under its own name is its value.
        if (const base::MapPtr& map = row_->asMap())
            if (const base::Value* value = map->find(segments[0])) return value;
        if (!hasColumn(*row_, segments[0])) return nullptr;
    }
    scratch = resolveRyxPath(*row_, std::span<const std::string>(segments));
    return &scratch;
}

const base::Value* RyxQueryEngine::Condition::slotValue(std::size_t index, base::Value& scratch) {
    Slot& slot = slots_[index];
    if (!slot.path.empty()) return rowValue(slot.path, scratch);
    if (std::string_view(slot.name).starts_with(kRowPrefix)) {
        std::optional<base::Value> value = lookup(slot.name);
        if (!value) return nullptr;
        scratch = std::move(*value);
        return &scratch;
    }
    // The same variable answers every row of one reading.
    if (!slot.asked) {
        slot.asked = true;
        if (resolver_) slot.variable = resolver_(slot.name);
    }
    if (!slot.variable) return nullptr;
    scratch = slot.variable->value();
    return &scratch;
}

std::optional<base::Value> RyxQueryEngine::Condition::lookup(std::string_view name) {
    if (name.starts_with(kRowPrefix)) {
        auto found = paths_.find(name);
        if (found == paths_.end())
            found = paths_.emplace(std::string(name), splitRyxPath(name.substr(kRowPrefix.size()))).first;
        base::Value scratch;
        const base::Value* value = rowValue(found->second, scratch);
        if (!value) return std::nullopt;
        return *value;
    }
    if (!resolver_) return std::nullopt;
    auto variable = resolver_(name);
    if (!variable) return std::nullopt;
    return variable->value();
}

bool RyxQueryEngine::matches(const base::Value& row, std::string_view where, const Resolver& resolver,
                             const WarningSink& onWarning) {
    return Condition(where, resolver, onWarning).matches(row);
}

std::string RyxQueryEngine::rewriteColumns(std::string_view where) {
    std::string out;
    out.reserve(where.size() + 16);
    std::size_t i = 0;
    while (i < where.size()) {
        char c = where[i];
        if (c == '\'' || c == '"') {
            auto close = where.find(c, i + 1);
            std::size_t end = close == std::string_view::npos ? where.size() : close + 1;
            out.append(where.substr(i, end - i));
            i = end;
            continue;
        }
        if (c == '$' || c == '#') {
            std::size_t end = i + 1;
            while (end < where.size() && (RyxText::isWordChar(where[end]) || where[end] == '.')) ++end;
            out.append(where.substr(i, end - i));
            i = end;
            continue;
        }
        if (RyxText::isNameStart(c)) {
            std::size_t end = i + 1;
            while (end < where.size() && (RyxText::isWordChar(where[end]) || where[end] == '.')) ++end;
            auto identifier = where.substr(i, end - i);
            if (identifier == "true" || identifier == "false" || RyxText::lowerAscii(identifier) == "contains")
                out.append(identifier);
            else out.append("$").append(kRowPrefix).append(identifier);
            i = end;
            continue;
        }
        out.push_back(c);
        ++i;
    }
    return out;
}

std::vector<std::size_t> RyxQueryEngine::orderOf(const base::ValueList& rows, std::string_view order) {
    auto keys = parseOrder(order);
    if (keys.empty() || rows.size() < 2) {
        std::vector<std::size_t> places(rows.size());
        std::iota(places.begin(), places.end(), 0);
        return places;
    }
    return sortedPlaces(rows, keys, rows.size());
}

std::size_t RyxQueryEngine::placeInOrder(const base::ValueList& rows, const std::vector<std::size_t>& places,
                                         std::size_t place, std::string_view order) {
    const auto keys = parseOrder(order);
    std::vector<SortValue> own;
    own.reserve(keys.size());
    for (const auto& key : keys)
        own.push_back(prepare(resolveRyxPath(rows[place], std::span<const std::string>(key.path))));
    // Whether the row at `place` comes before the row at `other`, as the sort decides it.
    auto before = [&](std::size_t other) {
        for (std::size_t k = 0; k < keys.size(); ++k) {
            const int c = compareSortValues(
                own[k], prepare(resolveRyxPath(rows[other], std::span<const std::string>(keys[k].path))));
            if (c != 0) return keys[k].descending ? c > 0 : c < 0;
        }
        return place < other;
    };
    std::size_t low = 0;
    std::size_t high = places.size();
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (before(places[middle])) high = middle;
        else low = middle + 1;
    }
    return low;
}

namespace {

std::string firstSegment(std::string_view path) {
    auto dot = path.find('.');
    return RyxText::lowerAscii(path.substr(0, dot));
}

} // namespace

std::vector<std::string> RyxQueryEngine::whereColumns(std::string_view where) {
    std::vector<std::string> out;
    const std::string rewritten = rewriteColumns(where);
    const std::string marker = "$" + std::string(kRowPrefix);
    for (std::size_t at = rewritten.find(marker); at != std::string::npos; at = rewritten.find(marker, at)) {
        at += marker.size();
        std::size_t end = at;
        while (end < rewritten.size() && (RyxText::isWordChar(rewritten[end]) || rewritten[end] == '.')) ++end;
        out.push_back(firstSegment(std::string_view(rewritten).substr(at, end - at)));
    }
    return out;
}

std::vector<std::string> RyxQueryEngine::orderColumns(std::string_view order) {
    std::vector<std::string> out;
    for (const SortKey& key : parseOrder(order))
        out.push_back(key.path.empty() ? std::string() : RyxText::lowerAscii(key.path[0]));
    return out;
}

int RyxQueryEngine::compareValues(const base::Value& a, const base::Value& b) {
    return compareSortValues(prepare(a), prepare(b));
}

} // namespace talvoapps
