/*
 * Turns seed text into repeatable numbers and list orders, and rewrites markup so that its random
 * calls carry a number. Digests feed both: unit() takes a fraction from one, which draw() scales
 * to a range, and order() sorts items by them. loopOrder() starts from order() but lays the result
 * over a process-wide memory of earlier keys, so its answer depends on past calls too. Stamping
 * runs from stampAttributes() through stampAttribute(), which takes one number from newSeed() for
 * stamp() or stampTemplates(). Unseeded draws, shuffles and stamp numbers advance one shared
 * generator.
 */
#include "talvoapps/src/controls/language/ryx_random.h"

#include "base/crypto.h"
#include "base/hook.h"
#include "base/json.h"
#include "base/lru_cache.h"
#include "talvoapps/src/controls/language/ryx_expression.h"
#include "talvoapps/src/controls/language/ryx_text.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <unordered_map>
#include <unordered_set>

namespace talvoapps {

namespace {

// Changing the prefix or the separators changes every seeded number and order.
std::string hash(std::string_view seed, std::string_view salt) {
    std::string text = "ryx-random\n";
    text += seed;
    text.push_back('\n');
    text += salt;
    return base::sha256(text);
}

// The sort key of one item: 12 digest bytes as 24 hex digits.
std::string key(std::string_view seed, std::string_view text) {
    return base::hexOf(std::string_view(hash(seed, text)).substr(0, 12));
}

std::mt19937_64& freshVariable() {
    static std::mt19937_64 generator{std::random_device{}()};
    return generator;
}

double freshUnit() { return std::uniform_real_distribution<double>(0.0, 1.0)(freshVariable()); }

// One key of the loop-order memory and the draw at which its item was last in the list.
struct DrawnKey {
    std::string key;
    std::uint64_t seen = 0;
};

// The loop-order memory: seed to the keys drawn for it; the seeds least recently drawn go first.
struct DrawnMemory {
    base::LruCache<std::string, std::vector<DrawnKey>> seeds{RyxRandom::kLoopMemory};
    std::uint64_t draws = 0; // loop orders drawn so far, the clock of `DrawnKey::seen`
};

DrawnMemory& drawn() {
    static auto* memory = new DrawnMemory();
    // The static makes the hook join once, on first use. Its callback comes back through drawn(),
    // so it must not run while this line is still initializing.
    static const std::uint64_t joined =
        base::ResettableState::join("RyxRandom loop orders", [] { RyxRandom::forgetLoopOrders(); });
    (void)joined;
    return *memory;
}

// The next \b(shuffle|random)\s*\( from `from`.
std::optional<RyxText::CallMatch> findCall(std::string_view text, std::size_t from) {
    static constexpr std::string_view kNames[] = {"random", "shuffle"};
    // Every call has its "(": most texts (each attribute value of a parse) have none.
    if (text.find('(', from) == std::string_view::npos) return std::nullopt;
    return RyxText::findCall(text, from, kNames, false);
}

} // namespace

double RyxRandom::unit(std::string_view seed, std::string_view salt) {
    std::string digest = hash(seed, salt);
    std::uint64_t bits = 0;
    // Six bytes, high byte first, make 48 bits, which a double holds exactly, so the quotient
    // stays below 1. A digest starting 80 00 00 00 00 00 gives 0.5.
    for (int i = 0; i < 6; ++i) bits = (bits << 8) | static_cast<unsigned char>(digest[i]);
    return static_cast<double>(bits) / 281474976710656.0; // 2^48
}

base::Value RyxRandom::draw(const base::Value& low, const base::Value& high, std::optional<std::string_view> seed,
                            std::string_view salt) {
    double c = seed ? unit(*seed, salt) : freshUnit();
    if (low.isNone() || high.isNone()) return base::Value(c);
    double a = low.isInt() ? static_cast<double>(low.asInt()) : low.asDouble();
    double b = high.isInt() ? static_cast<double>(high.asInt()) : high.asDouble();
    double lo = std::min(a, b);
    double hi = std::max(a, b);
    // Whole bounds give a whole number; non-finite ones or ones beyond 64 bits draw a double.
    constexpr double kLimit = 9223372036854775808.0;
    // The upper test is strict because 2^63 does not fit a signed 64-bit integer, while -2^63
    // does. A double such as 3.0 counts as whole, so 1 and 3.0 draw an integer, but 1 and 2.5 draw
    // a double.
    bool whole = (low.isInt() && high.isInt()) || (std::isfinite(lo) && std::isfinite(hi) && std::round(lo) == lo &&
                                                   std::round(hi) == hi && lo >= -kLimit && hi < kLimit);
    if (!whole) return base::Value(lo + c * (hi - lo));
    // Two integers are compared as integers, since going through double would round values beyond
    // 2^53.
    auto loInt = low.isInt() && high.isInt() ? std::min(low.asInt(), high.asInt()) : static_cast<std::int64_t>(lo);
    auto hiInt = low.isInt() && high.isInt() ? std::max(low.asInt(), high.asInt()) : static_cast<std::int64_t>(hi);
    // 128 bits are needed: the full 64-bit range has a span of 2^64 - 1, and span + 1 below must
    // not wrap to 0.
    auto span = static_cast<unsigned __int128>(static_cast<__int128>(hiInt) - loInt);
    // Both bounds can be drawn, hence span + 1 outcomes. For 1 to 6 and c = 0.5, span is 5, k is
    // floor(0.5 * 6) = 3 and the result is 4.
    auto k =
        static_cast<unsigned __int128>(std::floor(static_cast<long double>(c) * static_cast<long double>(span + 1)));
    // Rounding in the product could reach span + 1; the clamp keeps the result from passing the
    // high bound.
    k = std::min(k, span);
    // The sum is taken unsigned because k may exceed the signed range; it wraps to the right
    // value, as -2^63 plus 2^64 - 1 gives 2^63 - 1.
    return base::Value(static_cast<std::int64_t>(static_cast<std::uint64_t>(loInt) + static_cast<std::uint64_t>(k)));
}

// The prefixes keep an id's text from equalling the JSON of an item without one. A map lacking the
// field is keyed by its whole content, so its key changes with any edit.
std::string RyxRandom::keyOf(const base::Value& item, std::string_view idField) {
    if (item.isMap()) {
        if (const base::Value* id = item.asMap()->find(idField)) return "k:" + RyxExpression::text(*id);
    }
    return "v:" + base::dumpJson(item);
}

std::vector<base::Value> RyxRandom::order(const std::vector<base::Value>& items, std::string_view seed,
                                          KeyFunction keyOf) {
    std::unordered_map<std::string, int> seen;
    std::vector<std::pair<std::string, std::size_t>> keyed;
    keyed.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        std::string itemKey = keyOf(items[i]);
        int& count = seen[itemKey];
        // Repeated keys are numbered so that each copy gets its own digest: keys a, b, a become
        // a#0, b#0, a#1. Adding or removing an item with another key leaves these unchanged.
        itemKey += "#" + std::to_string(count++);
        keyed.emplace_back(key(seed, itemKey), i);
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<base::Value> result;
    result.reserve(items.size());
    for (const auto& entry : keyed) result.push_back(items[entry.second]);
    return result;
}

std::vector<base::Value> RyxRandom::shuffle(const std::vector<base::Value>& items,
                                            std::optional<std::string_view> seed) {
    // The lambda supplies the default id field, since KeyFunction passes the item alone.
    if (seed) return order(items, *seed, [](const base::Value& item) { return keyOf(item); });
    std::vector<base::Value> copy = items;
    std::shuffle(copy.begin(), copy.end(), freshVariable());
    return copy;
}

// `keyOf` runs twice on each item, once inside order() and once here, and must give the same key
// both times. An empty list returns nothing but keeps the seed's keys, so a list that refills gets
// its old order back.
std::vector<base::Value> RyxRandom::loopOrder(const std::vector<base::Value>& items, std::string_view seed,
                                              KeyFunction keyOf) {
    std::vector<base::Value> seeded = order(items, seed, keyOf);
    std::vector<std::string> keys;
    keys.reserve(seeded.size());
    for (const base::Value& item : seeded) keys.push_back(keyOf(item));

    DrawnMemory& memory = drawn();
    // Counting up first makes `now` larger than every stored `seen`, which lets `seen != now`
    // below mean that the key is gone. It also keeps every `seen` above 0.
    std::uint64_t now = ++memory.draws;
    std::vector<DrawnKey> earlier;
    // This empties the stored list, so the insert further down must put the new one back.
    if (std::vector<DrawnKey>* found = memory.seeds.find(std::string(seed))) earlier = std::move(*found);

    // The new order of distinct keys: the earlier ones still present in their earlier order, then
    // the new ones in seeded order.
    std::unordered_set<std::string> present(keys.begin(), keys.end());
    std::vector<std::string> keyOrder;
    std::unordered_set<std::string> placed;
    // With a, b, c remembered and d, c, a in the list, the order becomes a, c, d. The memory then
    // holds a, b, c, d, so a returning b lands between a and c.
    for (const DrawnKey& drawnKey : earlier) {
        if (present.count(drawnKey.key) && placed.insert(drawnKey.key).second) keyOrder.push_back(drawnKey.key);
    }
    for (const std::string& key : keys) {
        if (placed.insert(key).second) keyOrder.push_back(key);
    }

    // Remember the keys drawn for the seed, so a returning item takes its old place. Of the keys
    // whose items are gone, those gone longest are forgotten past a bound; present ones never are.
    std::vector<DrawnKey> remembered;
    remembered.reserve(earlier.size() + keyOrder.size());
    std::vector<std::uint64_t> goneSince;
    for (DrawnKey& drawnKey : earlier) {
        if (present.count(drawnKey.key)) drawnKey.seen = now;
        else goneSince.push_back(drawnKey.seen);
    }
    std::uint64_t forgetBefore = 0; // gone keys last seen before this draw are forgotten
    std::size_t forgetAtIt = 0;     // and this many of those last seen exactly at it
    // With 1003 gone keys, 3 must go. If one was last seen at draw 1 and five at draw 4,
    // forgetBefore is 4 and forgetAtIt is 3 - 1 = 2: the key from draw 1 goes, and the first two
    // from draw 4. Within the bound both stay 0 and nothing is dropped.
    if (goneSince.size() > kLoopMemoryGoneKeys) {
        std::size_t dropped = goneSince.size() - kLoopMemoryGoneKeys;
        std::nth_element(goneSince.begin(), goneSince.begin() + static_cast<std::ptrdiff_t>(dropped - 1),
                         goneSince.end());
        forgetBefore = goneSince[dropped - 1];
        forgetAtIt = dropped - static_cast<std::size_t>(
                                   std::count_if(goneSince.begin(), goneSince.end(),
                                                 [forgetBefore](std::uint64_t seen) { return seen < forgetBefore; }));
    }
    std::unordered_set<std::string> known;
    // Walks the earlier keys in their stored order, gone ones included, because that order is what
    // gives a returning item its place.
    for (DrawnKey& drawnKey : earlier) {
        if (drawnKey.seen != now) {
            if (drawnKey.seen < forgetBefore) continue;
            if (drawnKey.seen == forgetBefore && forgetAtIt > 0) {
                --forgetAtIt;
                continue;
            }
        }
        known.insert(drawnKey.key);
        remembered.push_back(std::move(drawnKey));
    }
    // Present earlier keys are already known, so this appends just the new ones, behind everything
    // remembered.
    for (const std::string& key : keyOrder) {
        if (known.insert(key).second) remembered.push_back(DrawnKey{key, now});
    }
    memory.seeds.insert(std::string(seed), std::move(remembered));

    // Items sharing a key share one place and come out side by side in seeded order: keys a, b, a
    // give positions 0, 2, 1.
    std::unordered_map<std::string, std::vector<std::size_t>> groups;
    for (std::size_t i = 0; i < seeded.size(); ++i) groups[keys[i]].push_back(i);
    std::vector<base::Value> result;
    result.reserve(seeded.size());
    for (const std::string& key : keyOrder) {
        for (std::size_t i : groups[key]) result.push_back(seeded[i]);
    }
    return result;
}

std::size_t RyxRandom::loopMemorySize() { return drawn().seeds.size(); }

// The draw counter runs on; the next loop order of any seed is the plain seeded one.
void RyxRandom::forgetLoopOrders() { drawn().seeds.clear(); }

// Counts gone keys that are still remembered as well as present ones.
std::size_t RyxRandom::loopMemoryKeys(std::string_view seed) {
    const std::vector<DrawnKey>* found = drawn().seeds.peek(std::string(seed));
    return found ? found->size() : 0;
}

namespace {

std::uint64_t& drawnSeeds() {
    static std::uint64_t count = 0;
    return count;
}

} // namespace

std::uint64_t RyxRandom::seedsDrawn() { return drawnSeeds(); }

std::int64_t RyxRandom::newSeed() {
    ++drawnSeeds();
    return static_cast<std::int64_t>(std::uniform_int_distribution<std::uint64_t>(0, (1u << 30) - 1)(freshVariable()));
}

bool RyxRandom::calls(std::string_view text) { return findCall(text, 0).has_value(); }

// The whole trimmed text must be the word, in any case; "random desc" or absent text is not a
// random order.
bool RyxRandom::isRandomOrder(std::optional<std::string_view> text) {
    if (!text) return false;
    std::string_view trimmed = RyxText::trim(*text);
    return RyxText::lowerAscii(trimmed) == "random";
}

// The name keeps its case and spaces before the parenthesis are dropped: "Shuffle (items)" with 7
// becomes "Shuffle@7(items)". Scanning resumes inside the arguments, so nested calls get the same
// number. Stamped calls no longer match, so a second pass leaves them alone.
std::string RyxRandom::stamp(std::string_view text, std::int64_t n) {
    std::string out;
    std::size_t pos = 0;
    while (auto call = findCall(text, pos)) {
        out.append(text.substr(pos, call->start - pos));
        out.append(text.substr(call->start, call->nameLength));
        out.push_back('@');
        out += std::to_string(n);
        out.push_back('(');
        pos = call->end;
    }
    out.append(text.substr(pos));
    return out;
}

std::string RyxRandom::stampTemplates(std::string_view text, std::int64_t n) {
    // Each @{...} template without inner braces.
    std::string out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        auto open = text.find("@{", pos);
        if (open == std::string_view::npos) break;
        // The first brace of either kind decides. In "@{f(@{random()})}" the outer opening meets
        // "{" and is passed over, then the inner template is stamped. An opening with no brace
        // after it ends the loop, and the rest is copied unchanged.
        auto close = text.find_first_of("{}", open + 2);
        if (close == std::string_view::npos) break;
        if (text[close] == '{') {
            // No template starts here; look again from the next character.
            out.append(text.substr(pos, open + 1 - pos));
            pos = open + 1;
            continue;
        }
        out.append(text.substr(pos, open - pos));
        out += stamp(text.substr(open, close + 1 - open), n);
        pos = close + 1;
    }
    out.append(text.substr(pos));
    return out;
}

// Apart from the exact onclick, names starting with "on" need a separator, so "once" does not
// match.
bool RyxRandom::isStatementAttr(std::string_view name) {
    std::string lower = RyxText::lowerAscii(name);
    return lower == "action" || lower == "onclick" || lower.starts_with("action-") || lower.starts_with("action_") ||
           lower.starts_with("on-") || lower.starts_with("on_") || lower.starts_with("@on") ||
           lower.starts_with("@click");
}

std::optional<std::string> RyxRandom::stampAttribute(std::string_view tag, std::string_view name,
                                                     std::string_view value) {
    if (!calls(value) || isStatementAttr(name)) return std::nullopt;
    // These values are stamped throughout, as in each="shuffle(items)" on a ryx- tag; elsewhere a
    // call in plain text outside @{...} stays as written. Unlike the statement test, these
    // comparisons are case-sensitive.
    bool whole =
        name.starts_with("@") || (tag.starts_with("ryx-") && (name == "in" || name == "each" || name == "test"));
    // Drawn after the early return, so values without calls leave seedsDrawn() unchanged. All
    // calls in one value share this number.
    std::int64_t seed = newSeed();
    return whole ? stamp(value, seed) : stampTemplates(value, seed);
}

// Each attribute that needs stamping gets its own number. Values that are not strings are left
// alone, as is anything that is not a map.
void RyxRandom::stampAttributes(std::string_view tag, base::Value& attributes) {
    if (!attributes.isMap()) return;
    for (const std::string& name : attributes.asMap()->keys()) {
        base::Value value = attributes.get(name);
        if (!value.isString()) continue;
        if (auto stamped = stampAttribute(tag, name, value.asString()))
            attributes.set(name, base::Value(std::move(*stamped)));
    }
}

} // namespace talvoapps
