#include "talvoapps/src/controls/language/ryx_warnings.h"

#include "base/notifier.h"

#include <gtest/gtest.h>

#include <string>

namespace talvoapps {
namespace {

class RyxWarningsTest : public ::testing::Test {
protected:
    void SetUp() override { RyxWarnings::setEnabled(true); }

    static std::vector<std::string> messages() {
        std::vector<std::string> out;
        for (const auto& warning : RyxWarnings::list()) out.push_back(warning.kind + ":" + warning.message);
        return out;
    }

    static void warnNumbered(int from, int to) {
        for (int i = from; i < to; ++i) RyxWarnings::warn("tag", "w" + std::to_string(i));
    }
};

using Messages = std::vector<std::string>;

TEST_F(RyxWarningsTest, OffDropsReportsWithoutRememberingThem) {
    RyxWarnings::setEnabled(false);
    RyxWarnings::warn("tag", "<foo> is not a known tag.");
    EXPECT_TRUE(RyxWarnings::list().empty());
    RyxWarnings::setEnabled(true);
    RyxWarnings::warn("tag", "<foo> is not a known tag.");
    EXPECT_EQ(messages(), Messages({"tag:<foo> is not a known tag."}));
}

TEST_F(RyxWarningsTest, SameKindAndMessageRecordedOnce) {
    RyxWarnings::warn("tag", "same");
    RyxWarnings::warn("tag", "same");
    RyxWarnings::warn("attribute", "same");
    EXPECT_EQ(messages(), Messages({"tag:same", "attribute:same"}));
}

TEST_F(RyxWarningsTest, CapKeepsFirst200AndRemembersTheLostOnes) {
    warnNumbered(0, 200);
    ASSERT_EQ(RyxWarnings::list().size(), RyxWarnings::kCap);
    RyxWarnings::warn("tag", "lost");
    EXPECT_EQ(RyxWarnings::list().size(), RyxWarnings::kCap);

    // Drop the first warning by marking after it and clearing before the mark; the list then has
    // room, but the warning lost to the cap stays seen and is not recorded.
    RyxWarnings::clear();
    warnNumbered(0, 200);
    RyxWarnings::warn("tag", "lost");
    RyxWarnings::markParse();
    RyxWarnings::clearBeforeMark();
    EXPECT_TRUE(RyxWarnings::list().empty());
    RyxWarnings::warn("tag", "lost");
    EXPECT_TRUE(RyxWarnings::list().empty());
    RyxWarnings::warn("tag", "w0");
    EXPECT_EQ(messages(), Messages({"tag:w0"}));
}

TEST_F(RyxWarningsTest, ClearBeforeMarkKeepsWarningsSinceTheMark) {
    warnNumbered(0, 3);
    EXPECT_EQ(RyxWarnings::markParse(), 3u);
    warnNumbered(3, 5);
    RyxWarnings::clearBeforeMark();
    EXPECT_EQ(messages(), Messages({"tag:w3", "tag:w4"}));

    // The dropped ones may be reported again; the kept ones are still seen.
    RyxWarnings::warn("tag", "w0");
    RyxWarnings::warn("tag", "w3");
    EXPECT_EQ(messages(), Messages({"tag:w3", "tag:w4", "tag:w0"}));

    // The mark was used up: a second clear without a new mark empties the list.
    RyxWarnings::clearBeforeMark();
    EXPECT_TRUE(RyxWarnings::list().empty());
}

TEST_F(RyxWarningsTest, MarkBeyondTheListClearsEverything) {
    warnNumbered(0, 4);
    RyxWarnings::markParse();
    RyxWarnings::clear();
    warnNumbered(10, 12);
    RyxWarnings::clearBeforeMark(); // the mark (4) is past the 2 warnings now held
    EXPECT_TRUE(RyxWarnings::list().empty());
    RyxWarnings::warn("tag", "w10");
    EXPECT_EQ(messages(), Messages({"tag:w10"}));
}

TEST_F(RyxWarningsTest, EveryChangeReplacesTheListAndNotifies) {
    int notified = 0;
    base::ListenerHandle handle(RyxWarnings::notifier(), [&] { ++notified; });
    RyxWarningList before = RyxWarnings::notifier().value();
    RyxWarnings::warn("tag", "one");
    EXPECT_EQ(notified, 1);
    EXPECT_TRUE(before->empty()); // the old list is left as it was
    EXPECT_NE(before, RyxWarnings::notifier().value());
    RyxWarnings::warn("tag", "one");
    EXPECT_EQ(notified, 1);
    RyxWarnings::clear();
    EXPECT_EQ(notified, 2);
}

TEST_F(RyxWarningsTest, ConfigurationSwitch) {
    struct Row {
        std::optional<std::string_view> setting;
        RyxConfigLoad load;
        bool before;
        bool after;
    };
    const Row rows[] = {
        {"true", RyxConfigLoad::replace, false, true},    {"Show", RyxConfigLoad::replace, false, true},
        {"ON", RyxConfigLoad::merge, false, true},        {"yes", RyxConfigLoad::replace, true, false},
        {"false", RyxConfigLoad::merge, true, false},     {std::nullopt, RyxConfigLoad::replace, true, false},
        {std::nullopt, RyxConfigLoad::merge, true, true}, {std::nullopt, RyxConfigLoad::merge, false, false},
    };
    for (const auto& row : rows) {
        RyxWarnings::setEnabled(row.before);
        RyxWarnings::applyConfig(row.setting, row.load);
        EXPECT_EQ(RyxWarnings::enabled(), row.after) << row.setting.value_or("(none)");
    }
}

TEST_F(RyxWarningsTest, ReplacingLoadDropsEarlierDocumentMergingKeepsIt) {
    RyxWarnings::warn("tag", "old document");
    RyxWarnings::markParse();
    RyxWarnings::warn("attribute", "new document");
    RyxWarnings::applyConfig("true", RyxConfigLoad::merge);
    EXPECT_EQ(messages(), Messages({"tag:old document", "attribute:new document"}));
    RyxWarnings::applyConfig("true", RyxConfigLoad::replace);
    EXPECT_EQ(messages(), Messages({"attribute:new document"}));
}

} // namespace
} // namespace talvoapps
