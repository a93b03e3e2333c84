#include "talvoapps/src/controls/language/element_readings.h"

#include "base/error.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace talvoapps {
namespace {

class ElementReadingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        MediaStateRegistry::reset();
        MediaCommandRegistry::reset();
    }
    void TearDown() override {
        MediaStateRegistry::reset();
        MediaCommandRegistry::reset();
    }
    int ownerA = 0;
    int ownerB = 0;
};

TEST_F(ElementReadingsTest, ParseCommands) {
    struct Row {
        const char* text;
        std::optional<RyxCommand> command;
    };
    const Row rows[] = {
        {"#player.play", RyxCommand{"player", "play", std::nullopt}},
        {"#player.seek:+10", RyxCommand{"player", "seek", "+10"}},
        {"#a.b.c:x:y", RyxCommand{"a", "b.c", "x:y"}},
        {"#player.seek:", RyxCommand{"player", "seek", ""}},
        {"#.play", std::nullopt},
        {"#player.", std::nullopt},
        {"#player", std::nullopt},
        {"player.play", std::nullopt},
        {"#a.:5", RyxCommand{"a", "", "5"}},
        {"#aplay", std::nullopt},
    };
    for (const Row& row : rows) EXPECT_EQ(MediaCommandRegistry::parse(row.text), row.command) << row.text;
}

TEST_F(ElementReadingsTest, PerVerbHandlersWinOverTheElementHandler) {
    std::vector<std::string> calls;
    auto animate = MediaCommandRegistry::registerCommand(
        "fx", "animate", [&](const std::optional<std::string>& arg) { calls.push_back("verb:" + arg.value_or("-")); });
    MediaCommandRegistry::registerHandler(
        "fx", [&](const std::string& verb, const std::optional<std::string>&) { calls.push_back("element:" + verb); },
        &ownerA);
    EXPECT_TRUE(MediaCommandRegistry::dispatch("fx", "animate", "pulse"));
    EXPECT_TRUE(MediaCommandRegistry::dispatch("fx", "play", std::nullopt));
    EXPECT_FALSE(MediaCommandRegistry::dispatch("nobody", "play", std::nullopt));
    EXPECT_EQ(calls, (std::vector<std::string>{"verb:pulse", "element:play"}));
    EXPECT_EQ(MediaCommandRegistry::noTargetMessage("player", "play"),
              "#player.play: no element with id=\"player\" takes commands on this screen, so it did nothing.");

    // Only the handler that registered a verb removes it; a newer one survives an older removal.
    auto newer = MediaCommandRegistry::registerCommand("fx", "animate", [](const auto&) {});
    MediaCommandRegistry::unregisterCommand("fx", "animate", animate);
    MediaCommandRegistry::unregisterHandler("fx", &ownerB);
    EXPECT_TRUE(MediaCommandRegistry::hasTarget("fx"));
    MediaCommandRegistry::unregisterCommand("fx", "animate", newer);
    MediaCommandRegistry::unregisterHandler("fx", &ownerA);
    EXPECT_FALSE(MediaCommandRegistry::hasTarget("fx"));
}

TEST_F(ElementReadingsTest, HandingBackReadingsRestoresTheirInitialValues) {
    RyxVariablePtr playing = MediaStateRegistry::registerReading("a", "playing", false, {}, &ownerA);
    RyxVariablePtr nested = MediaStateRegistry::registerReading("a.b", "x", base::Value(), {}, &ownerA);
    int heard = 0;
    base::ListenerHandle listening(*playing, [&] { ++heard; });
    playing->setValue(true);
    nested->setValue(5);
    EXPECT_EQ(MediaStateRegistry::registerReading("a", "playing"), playing) << "the same notifier, value kept";
    EXPECT_EQ(playing->value(), base::Value(true));

    // Another owner took the id: nothing changes. The holder hands back every "a." key.
    MediaStateRegistry::registerReading("a", "playing", false, {}, &ownerB);
    MediaStateRegistry::unregister("a", &ownerA);
    EXPECT_EQ(playing->value(), base::Value(true));
    MediaStateRegistry::unregister("a", &ownerB);
    EXPECT_EQ(playing->value(), base::Value(false));
    EXPECT_EQ(nested->value(), base::Value(false)) << "no initial value falls back to false; keys match by prefix";
    EXPECT_EQ(heard, 2);
    EXPECT_EQ(MediaStateRegistry::get("a.playing"), playing);
    EXPECT_EQ(MediaStateRegistry::get("a.never"), nullptr);
}

TEST_F(ElementReadingsTest, AnIdHandsBackItsKeysInTheOrderTheyCameAndNoOtherIdsKeys) {
    std::vector<std::string> removed;
    MediaStateRegistry::setOnUnregister([&](const std::string& key) { removed.push_back(key); });
    for (const char* name : {"zeta", "alpha", "mid"}) MediaStateRegistry::registerReading("a", name, 1);
    MediaStateRegistry::registerReading("ab", "x", 1);
    MediaStateRegistry::registerReading("a.b", "y", 1);
    MediaStateRegistry::registerReading("a-", "z", 1);
    MediaStateRegistry::unregister("a", nullptr);
    EXPECT_EQ(removed, (std::vector<std::string>{"a.zeta", "a.alpha", "a.mid", "a.b.y"}));
    // Keys registered after a hand-back are found by the next one.
    removed.clear();
    MediaStateRegistry::registerReading("ab", "w", 1);
    MediaStateRegistry::unregister("ab", nullptr);
    EXPECT_EQ(removed, (std::vector<std::string>{"ab.x", "ab.w"}));
}

TEST_F(ElementReadingsTest, HooksHearEarlierAndLaterRegistrations) {
    MediaStateRegistry::registerReading("x", "one", 1);
    MediaStateRegistry::registerReading("x", "two", 2);
    std::vector<std::string> registered, removed;
    MediaStateRegistry::onRegister([&](const std::string& key, const RyxVariablePtr&) { registered.push_back(key); });
    MediaStateRegistry::setOnUnregister([&](const std::string& key) { removed.push_back(key); });
    MediaStateRegistry::registerReading("x", "three", 3);
    EXPECT_EQ(registered, (std::vector<std::string>{"x.one", "x.two", "x.three"}));
    MediaStateRegistry::unregisterProperties("x", {"two", "missing"}, nullptr);
    EXPECT_EQ(removed, (std::vector<std::string>{"x.two"}));
}

TEST_F(ElementReadingsTest, DemandNotifiersAndKindConflicts) {
    auto demand = std::make_shared<DemandNotifier>(0);
    int demands = 0;
    demand->onDemand = [&] { ++demands; };
    base::ListenerHandle a(*demand, [] {}), b(*demand, [] {}), c(*demand, [] {});
    EXPECT_EQ(demands, 3);

    const MediaStateRegistry::Create makeDemand = [](const base::Value& v) {
        return std::make_shared<DemandNotifier>(v);
    };
    MediaStateRegistry::registerReading("v", "chapter", 0);
    try {
        MediaStateRegistry::registerReading("v", "chapter", 0, makeDemand);
        ADD_FAILURE() << "a conflicting kind must fail";
    } catch (const base::Exception& e) {
        EXPECT_EQ(std::string(e.what()),
                  "$v.chapter is already registered as a ValueNotifier (the element's own chapter= attribute, "
                  "published as a reading), so the DemandNotifier its builder asked for can't be registered. "
                  "Declare StateSpec('chapter') on the tag in lib/src/spec/ryx_spec.");
    }
    RyxVariablePtr cue = MediaStateRegistry::registerReading("v", "cue", 0, makeDemand);
    EXPECT_EQ(MediaStateRegistry::registerReading("v", "cue", 1, makeDemand), cue);
}

TEST_F(ElementReadingsTest, AnOlderPublisherTakesBackOnlyItsOwnDemandCallback) {
    DemandNotifier reading(0);
    int older = 0, newer = 0;
    reading.setOnDemand([&] { ++older; }, &ownerA);
    reading.setOnDemand([&] { ++newer; }, &ownerB);
    reading.clearOnDemand(&ownerA); // the older tracker goes away after the newer took over
    base::ListenerHandle first(reading, [] {});
    EXPECT_EQ(older, 0);
    EXPECT_EQ(newer, 1);
    reading.clearOnDemand(&ownerB);
    base::ListenerHandle second(reading, [] {});
    EXPECT_EQ(newer, 1);
}

TEST_F(ElementReadingsTest, AReadingTakenBackBeforeTheHookNeverReachesIt) {
    std::vector<std::string> registered, removed;
    MediaStateRegistry::setOnUnregister([&](const std::string& key) { removed.push_back(key); });
    MediaStateRegistry::registerReading("x", "gone", 1, {}, &ownerA);
    MediaStateRegistry::registerReading("y", "kept", 1);
    MediaStateRegistry::unregister("x", &ownerA);
    MediaStateRegistry::onRegister([&](const std::string& key, const RyxVariablePtr&) { registered.push_back(key); });
    EXPECT_EQ(registered, (std::vector<std::string>{"y.kept"}));
    EXPECT_EQ(removed, (std::vector<std::string>{"x.gone"}));
    // Taking back named readings forgets the owner: any owner may then take back the rest.
    MediaStateRegistry::registerReading("z", "value", 1, {}, &ownerA);
    MediaStateRegistry::registerReading("z", "other", 1, {}, &ownerA)->setValue(5);
    MediaStateRegistry::unregisterProperties("z", {"value"}, &ownerA);
    MediaStateRegistry::unregister("z", &ownerB);
    EXPECT_EQ(MediaStateRegistry::get("z.other")->value(), base::Value(1));
}

} // namespace
} // namespace talvoapps
