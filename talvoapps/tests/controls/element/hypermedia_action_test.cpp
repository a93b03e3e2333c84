#include "talvoapps/src/controls/element/hypermedia_action.h"

#include "talvoapps/src/controls/records/tag_data.h"

#include "base/json.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace talvoapps {
namespace {

using std::chrono::milliseconds;

TEST(HypermediaActionTest, DelayModifiers) {
    struct Row {
        const char* trigger;
        const char* name;
        std::optional<milliseconds> delay;
    };
    const Row rows[] = {
        {"click", "click", std::nullopt},
        {"click:delay-1.5s", "click", milliseconds(1500)},
        {"click:delay-0.4ms", "click", milliseconds(0)},
        {"click:delay-0.5ms", "click", milliseconds(1)},
        {"click:foo:delay-200ms:delay-5s", "click", milliseconds(200)},
        {"click:delay-2S", "click", std::nullopt},
        {"click:delay-2", "click", std::nullopt},
        {"click:delay-.5s", "click", std::nullopt},
        {"click:delay-1.s", "click", std::nullopt},
        {"load:", "load", std::nullopt},
    };
    for (const Row& row : rows) {
        auto [name, delay] = HypermediaAction::splitDelay(row.trigger);
        EXPECT_EQ(name, row.name) << row.trigger;
        EXPECT_EQ(delay, row.delay) << row.trigger;
    }
}

TEST(HypermediaActionTest, FromAttributesAppliesDefaultsAndTheSourceAttributeWins) {
    HypermediaAction plain = HypermediaAction::fromAttributes({{"action", "/a"}, {"method", "post"}}, "button");
    EXPECT_EQ(plain.trigger, "click");
    EXPECT_EQ(plain.swap, "outer");
    EXPECT_EQ(plain.method, "POST");
    EXPECT_EQ(plain.source, "network");
    EXPECT_EQ(plain.tagName, "button");
    EXPECT_FALSE(plain.delay);

    const TagAttributes file{{"action", "file:/pages/a.ryx"}};
    EXPECT_EQ(HypermediaAction::fromAttributes(file, "box").source, "file");
    const TagAttributes fileOverNetwork{{"action", "file:/pages/a.ryx"}, {"source", "network"}};
    EXPECT_EQ(HypermediaAction::fromAttributes(fileOverNetwork, "box").source, "network");
    EXPECT_EQ(HypermediaAction::fromTriggerAttribute("click", "file:/pages/a.ryx", fileOverNetwork, "box").source,
              "file")
        << "in an action- attribute the value's prefix wins";
    EXPECT_EQ(HypermediaAction::fromTriggerAttribute("click", "folder:/x", {}, "box").source, "folder");

    const TagAttributes delayed{{"action", "/a"}, {"trigger", "load:delay-300ms"}};
    HypermediaAction load = HypermediaAction::fromAttributes(delayed, "box");
    EXPECT_EQ(load.trigger, "load");
    EXPECT_EQ(load.delay, milliseconds(300));
}

TEST(HypermediaActionTest, BottomNavItemsTargetMainExceptFromActionAttributes) {
    EXPECT_EQ(HypermediaAction::fromAttributes({{"action", "/a"}}, "bottom-nav-item").target, "#main");
    EXPECT_EQ(HypermediaAction::fromAttributes({{"action", "/a"}, {"target", ""}}, "bottom-nav-item").target, "#main");
    EXPECT_EQ(HypermediaAction::fromAttributes({{"action", "/a"}, {"target", "#x"}}, "bottom-nav-item").target, "#x");
    EXPECT_FALSE(HypermediaAction::fromTriggerAttribute("click", "/a", {}, "bottom-nav-item").target);
    auto json = HypermediaAction::fromJson(base::parseJson(R"({"action":"/a"})").value(), "bottom-nav-item");
    ASSERT_TRUE(json);
    EXPECT_EQ(json->target, "#main");
}

TEST(HypermediaActionTest, FromJsonKeepsTheTriggerWholeAndRefusesWrongKinds) {
    auto item = HypermediaAction::fromJson(
        base::parseJson(R"({"action":"folder:/a","trigger":"click:delay-1s","method":"put"})").value(), "box");
    ASSERT_TRUE(item);
    EXPECT_EQ(item->trigger, "click:delay-1s");
    EXPECT_FALSE(item->delay);
    EXPECT_EQ(item->method, "PUT");
    EXPECT_EQ(item->source, "folder");
    EXPECT_EQ(item->swap, "outer");
    EXPECT_FALSE(HypermediaAction::fromJson(base::parseJson(R"({"action":5})").value(), "box"));
    EXPECT_FALSE(HypermediaAction::fromJson(base::parseJson(R"({"source":true})").value(), "box"));
    EXPECT_FALSE(HypermediaAction::fromJson(base::parseJson(R"("text")").value(), "box"));
}

TEST(HypermediaActionTest, CopyWithReplacesOnlyWhatIsGiven) {
    HypermediaAction action =
        HypermediaAction::fromAttributes({{"action", "/a"}, {"trigger", "click:delay-300ms"}}, "b");
    HypermediaAction undelayed = action.copyWith({.clearDelay = true});
    EXPECT_FALSE(undelayed.delay);
    undelayed.delay = action.delay;
    EXPECT_EQ(undelayed, action);
    HypermediaAction changed = action.copyWith({.action = "/b", .method = "DELETE"});
    EXPECT_EQ(changed.action, "/b");
    EXPECT_EQ(changed.method, "DELETE");
    EXPECT_EQ(changed.delay, milliseconds(300));
}

} // namespace
} // namespace talvoapps
