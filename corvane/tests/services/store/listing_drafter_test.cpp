#include "corvane/services/store/listing_drafter.h"

#include "base/files.h"
#include "base/task.h"
#include "corvane/tests/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using corvane::ListingDrafter;

TEST(ListingDrafter, LimitsFitsAndCleans) {
    EXPECT_EQ(ListingDrafter::limitOf("title"), 30);
    EXPECT_EQ(ListingDrafter::limitOf("short"), 80);
    EXPECT_EQ(ListingDrafter::limitOf("keywords"), 100);
    EXPECT_EQ(ListingDrafter::limitOf("nickname"), 4000);

    const std::vector<std::tuple<std::string, int, std::string>> fits = {
        {"Short enough", 30, "Short enough"},
        // The 31st character falls inside "planner"; the last break lies past 15.
        {"Meal notes, weekly shopping, planner for families", 30, "Meal notes, weekly shopping"},
        {"Groceries, recipes and, planner tools", 30, "Groceries, recipes and"},
        {std::string(40, 'w'), 30, std::string(30, 'w')},
        {"Ab cdefghijklmnopqrstuvwxyzabcdefghij", 30, "Ab cdefghijklmnopqrstuvwxyzabc"},
        {"Éàü ééééé ééééé ééééé ééééé éééé", 30, "Éàü ééééé ééééé ééééé ééééé"},
        {"One two three four five six, seven", 28, "One two three four five six"},
    };
    for (const auto& [text, limit, fitted] : fits) EXPECT_EQ(ListingDrafter::fit(text, limit), fitted) << text;

    const std::vector<std::pair<std::string, std::string>> cleans = {
        {"Title: \"Meal Planner\"", "Meal Planner"},
        {"<think>the user\nwants a name</think>\n  Meal Planner  ", "Meal Planner"},
        {"WHAT'S NEW : Faster sync.", "Faster sync."},
        {"“Plan meals together”", "Plan meals together"},
        {"\"", "\""},
        {"Subtitles are nice", "Subtitles are nice"},
    };
    for (const auto& [text, cleaned] : cleans) EXPECT_EQ(ListingDrafter::clean(text), cleaned) << text;
}

TEST(ListingDrafter, DraftAsksOnceAndFitsTheAnswer) {
    std::string prompt;
    int calls = 0;
    ListingDrafter drafter(
        [&](std::string, std::string asked, int tokens, double temperature) -> base::Task<std::string> {
            ++calls;
            prompt = asked;
            EXPECT_EQ(tokens, 700);
            EXPECT_DOUBLE_EQ(temperature, 0.4);
            co_return "Title: \"Meal notes, weekly shopping, planner for families\"";
        });
    auto draft = base::runTask(drafter.draft("title", "Meals", "English", ""));
    EXPECT_EQ(draft, "Meal notes, weekly shopping");
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(prompt,
              "The app's name as it should appear in the store, at most 30 characters, in the language of English.\n\n"
              "App name: Meals\n\nWords on its screens:\n(none found)");

    ListingDrafter silent(
        [](std::string, std::string, int, double) -> base::Task<std::string> { co_return "<think>x</think>"; });
    EXPECT_EQ(base::runTask(silent.draft("promo", "Meals", "English", "Plan")), std::nullopt);
}

TEST(ListingDrafter, ScreensTextKeepsShownWordsOnce) {
    corvane::testing::TempFolder temp;
    auto write = [&](const std::string& relative, const std::string& text) {
        fs::create_directories((temp / relative).parent_path());
        ASSERT_TRUE(base::writeFile(temp / relative, text).ok());
    };
    write("app/home.ryx", "<app><screen><h1>Plan your week</h1><input placeholder=\"Add a meal\" name=\"meal\"/>"
                          "<text>Hello $name</text><p label=\"{{ greeting }}\">Plan   your\n week</p></screen></app>");
    write("app/b/about.ryx", "<p title='About us'>x</p>");
    write("app/build/out.ryx", "<p>Built copy</p>");
    write("app/store/shots.ryx", "<p>Store words</p>");
    write("app/notes.txt", "<p>Not markup</p>");
    EXPECT_EQ(ListingDrafter::screensText((temp / "app").string()), "About us\nPlan your week\nAdd a meal");
    EXPECT_EQ(ListingDrafter::screensText((temp / "missing").string()), "");
}

} // namespace
