#pragma once

// RyxRandom: random values that stay the same where the markup wants them stable. Seeded draws and
// orders come from a SHA-256 digest of the seed text, so one seed gives the same result on every run
// and device; an element gets its seeds by stamping its random(...) and shuffle(...) calls with a
// number when its tag data is built. Unseeded draws use one process-wide generator.
//
// UI thread only (the generator and the loop-order memory are process-wide).

#include "base/function_ref.h"
#include "base/value.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace talvoapps {

class RyxRandom {
public:
    using KeyFunction = base::FunctionRef<std::string(const base::Value& item)>;

    /// A number between low and high (in either order): an integer when both are whole, else a
    /// double in [lo, hi). Without a bound, the unit value itself. An absent seed draws fresh.
    static base::Value draw(const base::Value& low, const base::Value& high, std::optional<std::string_view> seed,
                            std::string_view salt);

    /// The first 6 digest bytes of seed and salt over 2^48: a double in [0, 1).
    static double unit(std::string_view seed, std::string_view salt);

    /// The items sorted by the digest of the seed and each item's key; an item's place depends only
    /// on the seed and its own key.
    static std::vector<base::Value> order(const std::vector<base::Value>& items, std::string_view seed,
                                          KeyFunction keyOf);

    /// "k:" and the id field's text for a map holding it, else "v:" and the item's JSON.
    static std::string keyOf(const base::Value& item, std::string_view idField = "id");

    /// Seeded order by keyOf, or a fresh shuffle without a seed.
    static std::vector<base::Value> shuffle(const std::vector<base::Value>& items,
                                            std::optional<std::string_view> seed);

    /// A seeded order that a loop keeps while its list changes: items drawn before keep their
    /// places, new ones follow, and an item that returns takes its old place.
    static std::vector<base::Value> loopOrder(const std::vector<base::Value>& items, std::string_view seed,
                                              KeyFunction keyOf);

    /// A fresh stamp number in [0, 2^30).
    static std::int64_t newSeed();
    /// How many stamp numbers `newSeed` has given so far: a reader that keeps what it made can
    /// tell whether it drew any (what did would differ when made again).
    static std::uint64_t seedsDrawn();

    /// Whether the text holds a random( or shuffle( call (any case).
    static bool calls(std::string_view text);
    static bool isRandomOrder(std::optional<std::string_view> text);

    /// The text with each random(/shuffle( call written as name@n(.
    static std::string stamp(std::string_view text, std::int64_t n);
    /// The same inside each @{...} template only.
    static std::string stampTemplates(std::string_view text, std::int64_t n);

    /// Stamps one attribute value of a tag; nothing when it stays as it is.
    static std::optional<std::string> stampAttribute(std::string_view tag, std::string_view name,
                                                     std::string_view value);
    /// Stamps every attribute of an attribute map (name to text) in place.
    static void stampAttributes(std::string_view tag, base::Value& attributes);
    static bool isStatementAttr(std::string_view name);

    /// The number of seeds in the loop-order memory (at most 200).
    static std::size_t loopMemorySize();
    /// The number of keys the loop-order memory holds for one seed.
    static std::size_t loopMemoryKeys(std::string_view seed);
    /// Forgets every seed's loop order (tests).
    static void forgetLoopOrders();

    static constexpr std::size_t kLoopMemory = 200;
    /// Most keys of items no longer in its list that one seed remembers; the items still in the
    /// list are always remembered.
    static constexpr std::size_t kLoopMemoryGoneKeys = 1000;
};

} // namespace talvoapps
