/*
 * Runs short scripts of cache operations and compares the surviving keys, in order of age, with
 * the expected ones. Each Scenario goes through one parameterized test, which decodes the steps,
 * applies them to a fresh cache and then empties it to learn the order. The last test covers
 * lookup by string_view and the stability of value addresses.
 */
#include "base/lru_cache.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

using Cache = base::LruCache<std::string, int>;

// Keys from the least to the most recently used; empties the cache.
std::vector<std::string> drainByAge(Cache& cache) {
    std::vector<std::string> keys;
    while (!cache.empty()) {
        // The key is copied out before its entry is erased. Reading the oldest does not touch it,
        // so the order holds while the cache is drained.
        keys.push_back(cache.oldest());
        cache.erase(std::string(keys.back()));
    }
    return keys;
}

// One step of a scenario: "+key:cost" inserts, "?key" finds, "=key" peeks, "-key" erases.
struct Scenario {
    const char* name;
    std::size_t capacity;
    std::size_t maxCost;
    std::vector<std::string> steps;
    std::vector<std::string> expected; // keys left, least recently used first
    std::size_t expectedCost;
};

class LruCacheScenarioTest : public ::testing::TestWithParam<Scenario> {};

TEST_P(LruCacheScenarioTest, KeepsTheMostRecentlyUsedWithinItsBounds) {
    const Scenario& s = GetParam();
    Cache cache(s.capacity, s.maxCost);
    for (const std::string& step : s.steps) {
        // For "+d:6" the colon is at 2, so one character from position 1 gives "d". Without a
        // colon, npos - 1 is a huge count that substr cuts at the end of the text, so "?a" gives
        // "a".
        std::string key = step.substr(1, step.find(':') - 1);
        switch (step[0]) {
        case '+': {
            std::size_t cost = step.find(':') == std::string::npos ? 0 : std::stoul(step.substr(step.find(':') + 1));
            // The stored value is arbitrary; only keys and costs are compared.
            cache.insert(key, int(cache.size()), cost);
            break;
        }
        case '?': cache.find(key); break;
        case '=': cache.peek(key); break;
        case '-': cache.erase(key); break;
        }
    }
    // Has to come before drainByAge, which erases the entries and brings the cost to 0.
    EXPECT_EQ(cache.cost(), s.expectedCost) << s.name;
    EXPECT_EQ(drainByAge(cache), s.expected) << s.name;
    EXPECT_EQ(cache.cost(), 0u) << s.name;
}

// In "cost bound evicts several", a, b and c cost 4 + 4 + 2 = 10, which just fits. Adding d would
// make 16, so a goes (12) and then b (8), leaving c and d. The newest entry is never evicted, even
// when it alone exceeds a bound.
INSTANTIATE_TEST_SUITE_P(
    Steps, LruCacheScenarioTest,
    ::testing::Values(
        Scenario{"fills to capacity", 3, Cache::kUnbounded, {"+a", "+b", "+c"}, {"a", "b", "c"}, 0},
        Scenario{"evicts the oldest", 2, Cache::kUnbounded, {"+a", "+b", "+c"}, {"b", "c"}, 0},
        Scenario{"a hit saves an entry", 2, Cache::kUnbounded, {"+a", "+b", "?a", "+c"}, {"a", "c"}, 0},
        Scenario{"a peek does not", 2, Cache::kUnbounded, {"+a", "+b", "=a", "+c"}, {"b", "c"}, 0},
        Scenario{"a miss changes nothing", 2, Cache::kUnbounded, {"+a", "+b", "?z", "+c"}, {"b", "c"}, 0},
        Scenario{"re-inserting touches", 2, Cache::kUnbounded, {"+a", "+b", "+a", "+c"}, {"a", "c"}, 0},
        Scenario{"erase frees a place", 2, Cache::kUnbounded, {"+a", "+b", "-a", "+c"}, {"b", "c"}, 0},
        Scenario{"capacity zero keeps the newest", 0, Cache::kUnbounded, {"+a", "+b"}, {"b"}, 0},
        Scenario{"cost bound evicts several", 10, 10, {"+a:4", "+b:4", "+c:2", "+d:6"}, {"c", "d"}, 8},
        Scenario{"an entry over the cost bound stays alone", 10, 10, {"+a:4", "+b:30"}, {"b"}, 30},
        Scenario{"re-inserting replaces the cost", 10, 10, {"+a:4", "+b:4", "+a:1", "+c:5"}, {"b", "a", "c"}, 10},
        Scenario{"erase gives its cost back", 10, 10, {"+a:6", "-a", "+b:6"}, {"b"}, 6}));

TEST(LruCacheTest, FindsByViewAndKeepsValuesAtTheirAddress) {
    // is_transparent here and in std::equal_to<> allows lookup by string_view without building a
    // std::string.
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    base::LruCache<std::string, std::vector<int>, Hash, std::equal_to<>> cache(100);
    std::vector<int>& first = cache.insert("first", {1, 2});
    // Makes 51 entries, under the capacity of 100, so "first" is not evicted and its address has
    // to survive the growth of the table.
    for (int i = 0; i < 50; ++i) cache.insert("k" + std::to_string(i), {i});
    ASSERT_EQ(cache.find(std::string_view("first")), &first);
    // Read before the erase below, which ends the life of the value behind this reference.
    EXPECT_EQ(first, (std::vector<int>{1, 2}));
    EXPECT_EQ(cache.find(std::string_view("absent")), nullptr);
    EXPECT_TRUE(cache.erase(std::string_view("first")));
    EXPECT_FALSE(cache.contains(std::string_view("first")));
}

} // namespace
