// TextsMemo looks the texts up as they are and writes a key out only for a new combination: every
// lookup must answer what was made for exactly those texts.

#include "talvoapps/src/assembly/apps_build_memo.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <tuple>

namespace talvoapps {
namespace {

using Text = std::optional<std::string>;

std::optional<std::string_view> viewOf(const Text& text) {
    return text ? std::optional<std::string_view>(*text) : std::nullopt;
}

TEST(TextsMemoTest, AnswersWhatWasMadeForExactlyTheseTexts) {
    // Two runs of one letter, so that neighbours split one run differently ("aa" + "a" against
    // "a" + "aa") and lengths cross a word of eight, then a text of a few kinds; absent and empty
    // texts among all three. Fewer combinations than the memo keeps, so each is made once.
    const std::array<Text, 6> thirds = {std::nullopt, "", "flex", "text-sm p-2 rounded-lg", "a", "b"};
    std::mt19937 random(71);
    auto run = [&]() -> Text {
        const int size = static_cast<int>(random() % 13) - 1;
        return size < 0 ? std::nullopt : Text(std::string(static_cast<std::size_t>(size), 'a'));
    };
    TextsMemo<int> memo;
    std::map<std::tuple<Text, Text, Text>, int> made;
    int makes = 0;
    for (int round = 0; round < 5000; ++round) {
        const Text first = run();
        const Text second = run();
        const Text& third = thirds[random() % thirds.size()];
        const int value = memo.of({viewOf(first), viewOf(second), viewOf(third)}, [&] { return ++makes; });
        const auto [kept, fresh] = made.emplace(std::tuple(first, second, third), value);
        if (fresh) EXPECT_EQ(value, makes) << "a new combination was answered from another one";
        else EXPECT_EQ(value, kept->second) << "a combination met before was made again or mixed up";
    }
    EXPECT_EQ(makes, static_cast<int>(made.size()));
    // As many texts given one by one are another combination than the same texts joined.
    EXPECT_NE(memo.of({"aa", "a", ""}, [] { return -1; }), memo.of({"aaa", "", ""}, [] { return -2; }));
}

} // namespace
} // namespace talvoapps
