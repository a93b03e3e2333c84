#include "talvoapps/src/controls/device/device_actions.h"

#include "talvoapps/src/controls/device/device_info.h"
#include "talvoapps/src/controls/device/platform_support.h"
#include "talvoapps/src/controls/device/ryx_haptics.h"
#include "talvoapps/tests/controls/language/warnings_support.h"

#include "base/json.h"

#include "toolkit/host/method_channel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace talvoapps {
namespace {

std::string same(std::string_view text) { return std::string(text); }

class DeviceActionsTest : public WarningsTest {
protected:
    void SetUp() override {
        WarningsTest::SetUp();
        DeviceActions::host().get().configValue = [this](std::string_view key) -> std::optional<std::string> {
            auto found = config_.find(std::string(key));
            if (found == config_.end()) return std::nullopt;
            return found->second;
        };
    }
    void TearDown() override { base::cancelSpawnedTasks(); }

    /// Runs a statement and answers what it opened.
    std::vector<std::string> run(std::string_view statement, bool tapped) {
        std::vector<std::string> opened;
        auto launcher = DeviceActions::externalLauncher().scoped([&](std::string uri) -> base::Task<bool> {
            opened.push_back(uri);
            co_return true;
        });
        auto handle = [&] { EXPECT_TRUE(DeviceActions::handle(statement, same, {})) << statement; };
        if (tapped) {
            UserActivation tap;
            handle();
        } else {
            handle();
        }
        return opened;
    }

    std::map<std::string, std::string> config_;
};

TEST_F(DeviceActionsTest, AddressesOpenOnlyFromATapAndOnlyForTheirSchemes) {
    struct Row {
        const char* statement;
        bool tapped;
        std::vector<std::string> opened;
    };
    const Row rows[] = {
        {"tel:+123", true, {"tel:+123"}},
        {"open:https://example.com/a?b=1", true, {"https://example.com/a?b=1"}},
        {"mailto:ada@example.com", true, {"mailto:ada@example.com"}},
        {"sms:+44", true, {"sms:+44"}},
        {"open:HTTP://example.com", true, {"HTTP://example.com"}},
        // Not a person's doing: a load, a timer or a stream runs statements without a tap.
        {"open:https://example.com", false, {}},
        {"tel:+123", false, {}},
        // Schemes an app may not hand to the desktop.
        {"open:file:///etc/passwd", true, {}},
        {"open:javascript:alert(1)", true, {}},
        {"open:ssh://host", true, {}},
        {"open:https://exa mple.com", true, {}},
        {"open:not a uri", true, {}},
    };
    for (const Row& row : rows) EXPECT_EQ(run(row.statement, row.tapped), row.opened) << row.statement;
    EXPECT_FALSE(DeviceActions::handle("TEL:+123", same, {})) << "heads are case-sensitive";
}

TEST_F(DeviceActionsTest, PasteReadsTheClipboardOnlyFromATap) {
    std::vector<std::string> set;
    auto setVariable = [&](std::string_view name, std::string_view value) {
        set.push_back(std::string(name) + "=" + std::string(value));
    };
    auto paste = DeviceActions::host().get().pasteText = []() -> base::Task<std::optional<std::string>> {
        co_return std::string("secret");
    };
    (void)paste;
    DeviceActions::handle("clipboard:paste:$draft", same, setVariable);
    EXPECT_TRUE(set.empty()) << "no tap, no read";
    {
        UserActivation tap;
        DeviceActions::handle("clipboard:paste:draft", same, setVariable);
        DeviceActions::handle("clipboard:paste: $draft ", same, setVariable);
        UserActivation::Synthetic keyStatement;
        DeviceActions::handle("clipboard:paste:$other", same, setVariable);
    }
    EXPECT_EQ(set, std::vector<std::string>{"draft=secret"});
}

TEST_F(DeviceActionsTest, SpeechAndReviewWarnThatLinuxLacksThem) {
    for (const char* statement : {"speak:Hello:fr-FR:1.5", "speak:stop", "review:", "rate:store", "review:later"})
        EXPECT_TRUE(DeviceActions::handle(statement, same, {})) << statement;
    EXPECT_EQ(warnings(), (std::vector<std::string>{
                              "platform: Speech (speak:) isn't available on Linux: speak: does nothing.",
                              "platform: The in-app review prompt (review:) isn't available on Linux: review: does "
                              "nothing.",
                          }));
    EXPECT_FALSE(PlatformSupport::require(RyxFeature::sensors,
                                          "$sensor values stay at rest and shake / tilt / rotate never fire"));
    EXPECT_EQ(warnings().back(), "platform: Motion sensors ($sensor, shake, tilt) isn't available on Linux: $sensor "
                                 "values stay at rest and shake / tilt / rotate never fire.");
    EXPECT_EQ(PlatformSupport::unavailable(RyxFeature::video), "Video isn't available on Linux");
    EXPECT_TRUE(PlatformSupport::lacks("web", RyxFeature::review));
    EXPECT_FALSE(PlatformSupport::lacks("web", RyxFeature::video));
    EXPECT_FALSE(PlatformSupport::lacks("android", RyxFeature::camera));
    struct Rate {
        double written, rate;
    };
    for (const Rate& r : {Rate{1.5, 1.5}, Rate{0, 1}, Rate{-2, 1}, Rate{9, 4.0}, Rate{0.01, 0.1}})
        EXPECT_EQ(DeviceActions::speechRateFor(r.written), r.rate) << r.written;
}

TEST_F(DeviceActionsTest, NotifyStatementsParse) {
    auto resolve = [](std::string_view text) {
        std::string out(text);
        if (out == "$n") return std::string("4");
        return out;
    };
    struct Row {
        const char* text;
        const char* parsed;
    };
    const Row rows[] = {
        {"Reminder:Drink water:delay:60", "show(title: Reminder, body: Drink water, delay: 60s)"},
        {"Reminder:Drink water:delay:1.5", "show(title: Reminder, body: Drink water:delay:1.5)"},
        {"Meeting:Now:at:2025-03-01T09:30:00", "show(title: Meeting, body: Now, at: 2025-03-01T09:30:00)"},
        {"Done:badge:3", "show(title: Done, badge: 3)"},
        {"Done:badge:$n", "show(title: Done, badge: 4)"},
        {"Hello", "show(title: Hello)"},
        {"badge:-2", "badge(0)"},
        {"badge:2.6", "badge(3)"},
        {"badge:clear", "badge(0)"},
        {"badge:x", "invalid(badge is not a number: x)"},
        {"badge:1:2", "invalid(badge needs a number or \"clear\")"},
        {"cancel:all", "cancelAll"},
        {"cancel:daily:9", "cancel(daily:9)"},
        {"cancel", "invalid(cancel needs a tag or \"all\")"},
        {"permission:request", "permissionRequest"},
        {"permission:open-settings", "permissionOpenSettings"},
        {"permission:later", "invalid(Unknown permission subcommand: permission:later)"},
        {":", "invalid(Empty title and body)"},
        {"", "invalid(Empty notify statement)"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(DeviceActions::parseNotifyStatement(row.text, resolve).text(), row.parsed) << row.text;
    EXPECT_TRUE(DeviceActions::handle("notify:badge:2", same, {}));
    EXPECT_EQ(NotificationService::readings().badge->value(), base::Value(2));
    EXPECT_EQ(warnings(), std::vector<std::string>{
                              "badge: This platform has no app icon count: notify:badge sets $notify.badge only."});
}

TEST_F(DeviceActionsTest, ReviewAndFeedbackPayloadsParse) {
    struct Review {
        const char* statement;
        std::optional<ReviewCommand> command;
    };
    for (const Review& r :
         {Review{"review:", ReviewCommand::request}, Review{"review: Prompt ", ReviewCommand::request},
          Review{"rate:app", ReviewCommand::request}, Review{"review:LISTING", ReviewCommand::store},
          Review{"rate:open", ReviewCommand::store}, Review{"review:later", std::nullopt}})
        EXPECT_EQ(DeviceActions::parseReviewStatement(r.statement), r.command) << r.statement;

    using P = DeviceActions::FeedbackPayload;
    struct Feedback {
        const char* payload;
        P parsed;
    };
    const Feedback rows[] = {
        {"", {}},
        {" Send ", {}},
        {"Crash on save", {.subject = "Crash on save"}},
        {"Crash: on save", {.subject = "Crash: on save"}},
        {"team@example.com:Crash on save", {.subject = "Crash on save", .address = "team@example.com"}},
        {" team@example.com ", {.address = "team@example.com"}},
        {"team@example.com: ", {.address = "team@example.com"}},
    };
    for (const Feedback& row : rows)
        EXPECT_EQ(DeviceActions::parseFeedbackPayload(row.payload), row.parsed) << row.payload;
}

TEST_F(DeviceActionsTest, FeedbackMailsOnlyOnePlainAddress) {
    EXPECT_EQ(DeviceActions::buildFeedbackMailto("\n\n\u2014\u2014\nApp 1.0 (7) \u00b7 linux", "Crash & burn",
                                                 "team+app@example.com"),
              "mailto:team%2Bapp@example.com?subject=Crash%20%26%20burn&body=%0A%0A%E2%80%94%E2%80%94%0AApp%201.0%20%"
              "287%29%20%C2%B7%20linux");
    EXPECT_EQ(DeviceActions::buildFeedbackMailto("", "Hi", "a@b.c"), "mailto:a@b.c?subject=Hi");
    for (const char* address : {"a@b.c?cc=evil@x.y", "a@b.c&bcc=x@y.z", "a@b.c,c@d.e", "a b@c.d", "a@b@c", "ab.c",
                                "@b.c", "a@", "a@b.c\r\nBcc: x@y.z"})
        EXPECT_FALSE(DeviceActions::buildFeedbackMailto("", "Hi", address)) << address;

    std::vector<std::string> mailed;
    auto launcher = DeviceActions::feedbackLauncher().scoped([&](std::string uri) -> base::Task<void> {
        mailed.push_back(uri);
        co_return;
    });
    auto diagnostics = DeviceActions::feedbackDiagnostics().scoped([]() -> base::Task<std::string> { co_return "d"; });
    DeviceActions::handle("feedback:Crash on save", same, {});
    EXPECT_TRUE(mailed.empty()) << "no configured address, no mail";
    config_["feedback_email"] = "help@example.com";
    config_["feedback-diagnostics"] = "False";
    DeviceActions::handle("feedback:Crash on save", same, {});
    DeviceActions::handle("feedback", same, {});
    DeviceActions::handle("feedback:x@y.z?cc=evil@x.y:Hi", same, {});
    config_["feedback_diagnostics"] = "true";
    DeviceActions::handle("feedback:ops@example.com:Down", same, {});
    EXPECT_EQ(mailed,
              (std::vector<std::string>{"mailto:help@example.com?subject=Crash%20on%20save",
                                        "mailto:help@example.com?subject=App%20feedback",
                                        "mailto:ops@example.com?subject=Down&body=%0A%0A%E2%80%94%E2%80%94%0Ad"}));
}

TEST_F(DeviceActionsTest, DeviceTagsAndGates) {
    using Tags = DeviceInfo::TagSet;
    EXPECT_EQ(DeviceInfo::tagsStatic(), (Tags{"desktop", "linux"}));
    auto passes = [](const char* show, const char* ignore) {
        std::vector<std::string> s = DeviceInfo::splitTags(show ? std::optional<std::string_view>(show) : std::nullopt);
        std::vector<std::string> i =
            DeviceInfo::splitTags(ignore ? std::optional<std::string_view>(ignore) : std::nullopt);
        return DeviceInfo::passesGate(DeviceInfo::tagsStatic(), &i, &s);
    };
    EXPECT_FALSE(passes("phone", nullptr));
    EXPECT_TRUE(passes(nullptr, "mobile,tv"));
    EXPECT_TRUE(passes("desktop watch", nullptr));
    EXPECT_TRUE(passes(" , ,", nullptr)) << "only commas and blanks: no show list";
    struct Row {
        Tags tags;
        double side;
        Tags result;
    };
    const Row rows[] = {
        {{"android"}, 412, {"android", "phone", "mobile"}},  {{"android"}, 800, {"android", "tablet", "mobile"}},
        {{"ios"}, 600, {"ios", "tablet", "mobile", "ipad"}}, {{"watch", "android"}, 300, {"watch", "android"}},
        {{"linux", "desktop"}, 300, {"linux", "desktop"}},
    };
    for (const Row& row : rows) {
        Tags tags = row.tags;
        DeviceInfo::addFormFactor(tags, row.side);
        EXPECT_EQ(tags, row.result) << row.side;
    }
    WearPlatform::setWatchMode(true);
    EXPECT_EQ(DeviceInfo::tagsStatic(), (Tags{"desktop", "linux", "watch", "wearable"}));
}

TEST_F(DeviceActionsTest, WatchPlansFollowWhatTheWatchSupports) {
    auto support = [](const char* json) { return base::parseJson(json).value(); };
    struct Row {
        const char* name;
        const char* support;
        std::optional<std::string> plan;
    };
    const Row rows[] = {
        {"light", R"({"vibrator":true,"primitives":{"tick":true}})", "primitive tick \u00d7 0.6"},
        {"selection", R"({"vibrator":true,"primitives":{"tick":true}})", "primitive tick \u00d7 0.3"},
        {"selection", R"({"vibrator":true,"primitives":{"low_tick":true,"tick":true}})",
         "primitive low_tick \u00d7 1.0"},
        {"selection", R"({"vibrator":true})", "one-shot 8 ms @ 60"},
        {"light", R"({"vibrator":true,"effects":{"tick":true}})", "effect tick"},
        {"light", R"({"vibrator":true})", "one-shot 15 ms @ 100"},
        {"medium", R"({"vibrator":true,"primitives":{"click":true}})", "primitive click \u00d7 0.7"},
        {"medium", R"({"vibrator":true,"effects":{"click":true}})", "effect click"},
        {"medium", R"({"vibrator":true,"primitives":{"click":false}})", "one-shot 28 ms @ 170"},
        {"heavy", R"({"vibrator":true,"effects":{"heavy_click":true},"primitives":{"thud":true}})",
         "effect heavy_click"},
        {"buzz", R"({"vibrator":true,"primitives":{"thud":true,"click":true}})", "primitive thud \u00d7 1.0"},
        {"heavy", R"({"vibrator":true,"primitives":{"click":true}})", "primitive click \u00d7 1.0"},
        {"heavy", R"({"vibrator":true})", "one-shot 45 ms @ 255"},
        {"heavy", R"({"vibrator":false,"primitives":{"thud":true}})", std::nullopt},
        {"light", R"({})", std::nullopt},
    };
    for (const Row& row : rows) {
        std::optional<WearHaptic> plan = RyxHaptics::wearPlan(row.name, support(row.support));
        EXPECT_EQ(plan ? std::optional<std::string>(plan->text()) : std::nullopt, row.plan) << row.name << row.support;
    }
    EXPECT_EQ(base::dumpJson(RyxHaptics::wearPlan("heavy", support(R"({"vibrator":true})"))->arguments()),
              R"({"kind":"oneshot","name":"","scale":1.0,"ms":45,"amplitude":255})");
}

TEST_F(DeviceActionsTest, HapticsPlayOnTheWatchChannelElseThePlatform) {
    std::vector<std::string> calls;
    auto feedback = RyxHaptics::feedback().scoped(
        [&](HapticFeedback kind) { calls.push_back("platform " + std::to_string(static_cast<int>(kind))); });
    base::Value answer = base::parseJson(R"({"vibrator":true,"primitives":{"tick":true}})").value();
    bool played = true;
    auto channel = RyxHaptics::channel().scoped(
        [&](std::string method, base::Value arguments) -> base::Task<std::optional<base::Value>> {
            calls.push_back(method + (arguments.isMap() ? " " + arguments.get("name").asString() : std::string()));
            if (method == "support") co_return answer;
            co_return base::Value(played);
        });
    DeviceActions::handle("haptic:medium", same, {});
    DeviceActions::handle("haptic:buzz", same, {});
    WearPlatform::setWatchMode(true);
    DeviceActions::handle("haptic: light ", same, {});
    played = false;
    DeviceActions::handle("haptic:selection", same, {});
    EXPECT_EQ(calls, (std::vector<std::string>{"platform 1", "platform 4", "support", "play tick", "play tick",
                                               "platform 3"}));
    calls.clear();
    RyxHaptics::forgetSupport();
    answer = base::parseJson(R"({"vibrator":false})").value();
    DeviceActions::handle("haptic:heavy", same, {});
    EXPECT_EQ(calls, std::vector<std::string>{"support"}) << "a watch without a vibrator plays nothing at all";
}

// With no host's channel put in, watch haptics reach the watch over its named channel; a phone's
// never ask it.
TEST_F(DeviceActionsTest, WatchHapticsGoOverTheWatchChannel) {
    std::vector<std::string> calls;
    toolkit::MethodChannel watch(std::string(RyxHaptics::kChannel), toolkit::ChannelSide::platform);
    watch.setMethodCallHandler([&calls](const toolkit::MethodCall& call, toolkit::MethodReply reply) {
        calls.push_back(call.method + (call.arguments.isMap() ? " " + call.arguments.get("name").asString() : ""));
        if (call.method == "support")
            return reply.success(base::parseJson(R"({"vibrator":true,"effects":{"click":true}})").value());
        reply.success(base::Value(true));
    });
    DeviceActions::handle("haptic:medium", same, {});
    EXPECT_TRUE(calls.empty());
    WearPlatform::setWatchMode(true);
    DeviceActions::handle("haptic:medium", same, {});
    DeviceActions::handle("haptic:medium", same, {});
    watch.setMethodCallHandler({});
    EXPECT_EQ(calls, (std::vector<std::string>{"support", "play click", "play click"}));
}

} // namespace
} // namespace talvoapps
