#include "talvo_core/src/store/accounts/store_setup.h"

#include "base/json.h"
#include "base/value.h"
#include "talvo_core/models/project.h"
#include "talvo_core/src/store/accounts/store_calendar.h"
#include "talvo_core/tests/tools/temp_folder.h"

#include <gtest/gtest.h>

namespace {

using talvo_core::SetupStep;
using talvo_core::StoreSetup;
using talvo_core::testing::contentOf;
using talvo_core::testing::TempFolder;

SetupStep::Time at(const char* iso) { return *talvo_core::parseIso8601(iso); }

TEST(StoreSetup, AMissingFileHasNoStepsAndSavesVersionAndSteps) {
    TempFolder home;
    const std::string path = StoreSetup::pathIn(home.path());
    EXPECT_EQ(path, home / ".talvo/store-setup.json");
    StoreSetup setup = StoreSetup::load(path);
    EXPECT_TRUE(setup.steps.empty());
    EXPECT_FALSE(setup.done("apple-id"));
    ASSERT_TRUE(setup.save().ok());
    EXPECT_EQ(contentOf(path), "{\n  \"version\": 1,\n  \"steps\": {}\n}");
}

TEST(StoreSetup, SaveMergesKeepingOtherKeysInPlace) {
    TempFolder home;
    const std::string path = home.write(".talvo/store-setup.json", R"({"note":"mine","steps":{
        "apple-id":{"done":true,"by":"ticked","at":"2026-01-02T03:04:05.000Z"},
        "play-closed-test":{"done":false,"started":"2026-03-01T00:00:00.000Z","remind":"2026-03-15T09:00:00.000Z"}},
        "later":[1]})");
    StoreSetup setup = StoreSetup::load(path);
    ASSERT_EQ(setup.steps.size(), 2u);
    EXPECT_EQ(setup.steps.begin()->first, "apple-id"); // the file's order
    setup.tick("play-closed-test", at("2026-03-20T10:00:00.000Z"), "ticked");
    setup.tick("android-key-backup", at("2026-03-21T10:00:00.000Z"), "detected");
    // Someone else added a step meanwhile: it stays.
    home.write(".talvo/store-setup.json", R"({"note":"mine","steps":{"apple-id":{"done":true},"other":{"done":true}},
        "later":[1]})");
    ASSERT_TRUE(setup.save().ok());
    EXPECT_EQ(contentOf(path), R"({
  "note": "mine",
  "steps": {
    "apple-id": {
      "done": true,
      "by": "ticked",
      "at": "2026-01-02T03:04:05.000Z"
    },
    "other": {
      "done": true
    },
    "play-closed-test": {
      "done": true,
      "by": "ticked",
      "at": "2026-03-20T10:00:00.000Z",
      "started": "2026-03-01T00:00:00.000Z",
      "remind": "2026-03-15T09:00:00.000Z"
    },
    "android-key-backup": {
      "done": true,
      "by": "detected",
      "at": "2026-03-21T10:00:00.000Z"
    }
  },
  "later": [
    1
  ],
  "version": 1
})");
}

TEST(StoreSetup, StepsAreReadStrictly) {
    struct Case {
        const char* json;
        bool done;
        bool hasAt;
    };
    const Case cases[] = {
        {R"({"done":true,"at":"2026-01-02T03:04:05Z"})", true, true},
        {R"({"done":"true"})", false, false},
        {R"({"done":1})", false, false},
        {R"({"done":true,"at":"yesterday"})", true, false},
        {R"({"done":true,"at":7})", true, false},
    };
    for (const Case& c : cases) {
        SetupStep step = SetupStep::of(base::parseJson(c.json).value());
        EXPECT_EQ(step.done, c.done) << c.json;
        EXPECT_EQ(step.at.has_value(), c.hasAt) << c.json;
    }
}

TEST(StoreSetup, DamagedFilesLoadWhatTheyCanAndStepsThatAreNotAnObjectRefuseASave) {
    struct Case {
        std::string text;
        std::size_t steps;
        bool saves;
    };
    const Case cases[] = {
        {R"({"steps":{"a":{"done":true},"b":"text","c":{"done":true}}})", 2, true},
        {R"({"steps":[1,2]})", 0, false},
        {R"({"steps":null})", 0, false},
        {R"({"steps":{"a":{"done":tr)", 0, true},
        {"[1]", 0, true},
        {std::string(1000, '[') + std::string(1000, ']'), 0, true},
    };
    for (const Case& c : cases) {
        TempFolder home;
        const std::string path = home.write(".talvo/store-setup.json", c.text);
        StoreSetup setup = StoreSetup::load(path);
        EXPECT_EQ(setup.steps.size(), c.steps) << c.text.substr(0, 40);
        setup.tick("x", at("2026-01-01T00:00:00Z"), "ticked");
        base::Status saved = setup.save();
        EXPECT_EQ(saved.ok(), c.saves) << c.text.substr(0, 40);
        if (!c.saves) {
            EXPECT_EQ(contentOf(path), c.text);
        }
    }
}

TEST(StoreSetup, ADroppedRecordLeavesTheFileAtTheNextSave) {
    TempFolder home;
    const std::string path =
        home.write(".talvo/store-setup.json", R"({"steps":{"a":{"done":true},"b":{"done":true}}})");
    StoreSetup setup = StoreSetup::load(path);
    setup.drop("a");
    ASSERT_TRUE(setup.save().ok());
    StoreSetup again = StoreSetup::load(path);
    EXPECT_FALSE(again.steps.contains("a"));
    EXPECT_TRUE(again.done("b"));
}

class StoreCalendarTest : public ::testing::Test {
protected:
    /// Local noon of a day, so the local calendar date is that day in any time zone.
    static talvo_core::CalendarTime noon(int year, unsigned month, unsigned day) {
        std::tm local{};
        local.tm_year = year - 1900;
        local.tm_mon = static_cast<int>(month) - 1;
        local.tm_mday = static_cast<int>(day);
        local.tm_hour = 12;
        local.tm_isdst = -1;
        return std::chrono::time_point_cast<std::chrono::microseconds>(
            std::chrono::system_clock::from_time_t(std::mktime(&local)));
    }
    static std::chrono::sys_days day(int year, unsigned month, unsigned d) {
        return std::chrono::sys_days(std::chrono::year(year) / month / d);
    }
};

TEST_F(StoreCalendarTest, TheXcodeReminderFrom60DaysBefore) {
    struct Case {
        talvo_core::CalendarTime now;
        std::optional<int> xcode;
        std::vector<std::string> texts;
    };
    const std::string sentence = ", App Store uploads must be built with Xcode 26 or later. This Mac has Xcode 16: "
                                 "update it from the Mac App Store.";
    const Case cases[] = {
        {noon(2026, 2, 26), 16, {}},
        {noon(2026, 2, 27), 16, {"From April 28, 2026" + sentence}},
        {noon(2026, 4, 27), 16, {"From April 28, 2026" + sentence}},
        {noon(2026, 4, 28), 16, {"Since April 28, 2026" + sentence}},
        {noon(2027, 1, 1), 16, {"Since April 28, 2026" + sentence}},
        {noon(2026, 4, 28), 26, {}},
        {noon(2026, 4, 28), 27, {}},
        {noon(2026, 4, 28), std::nullopt, {}},
        {noon(2026, 9, 1), std::nullopt, {}}, // the Play row's level is not above the player's
    };
    for (const Case& c : cases) {
        std::vector<std::string> texts;
        for (const talvo_core::StoreReminder& reminder : talvo_core::storeReminders(c.now, c.xcode)) {
            texts.push_back(reminder.text);
            EXPECT_EQ(reminder.id, "apple-xcode-26");
            EXPECT_EQ(reminder.date, day(2026, 4, 28));
            EXPECT_EQ(reminder.link, "https://developer.apple.com/news/upcoming-requirements/");
        }
        EXPECT_EQ(texts, c.texts);
    }
}

TEST_F(StoreCalendarTest, LongDatesAndRenewals) {
    EXPECT_EQ(talvo_core::longDate(day(2026, 4, 28)), "April 28, 2026");
    EXPECT_EQ(talvo_core::longDate(day(2027, 1, 1)), "January 1, 2027");
    struct Case {
        std::chrono::sys_days start;
        talvo_core::CalendarTime now;
        std::chrono::sys_days renewal;
    };
    const Case cases[] = {
        {day(2024, 2, 29), noon(2027, 2, 28), day(2027, 2, 28)},
        {day(2024, 2, 29), noon(2027, 3, 1), day(2028, 2, 28)},
        {day(2024, 2, 29), noon(2028, 2, 1), day(2028, 2, 28)},
        {day(2025, 6, 10), noon(2026, 6, 10), day(2026, 6, 10)},
        {day(2025, 6, 10), noon(2026, 6, 11), day(2027, 6, 10)},
        {day(2025, 12, 31), noon(2026, 1, 1), day(2026, 12, 31)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(talvo_core::nextRenewal(c.start, c.now), c.renewal)
            << talvo_core::longDate(c.start) << " at " << talvo_core::longDate(talvo_core::localDay(c.now));
}

} // namespace
