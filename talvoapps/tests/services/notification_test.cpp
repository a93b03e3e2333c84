// Notifications: the payload written into actions (never adding statements), the times of `at`,
// the permission mapping of a phone's backend, launch taps and the element on a page.

#include "talvoapps/src/controls/device/notification_service.h"
#include "talvoapps/src/controls/language/ryx_app_run.h"
#include "talvoapps/src/services/notification_element.h"
#include "talvoapps/tests/controls/language/warnings_support.h"
#include "talvoapps/tests/tools/device_builders.h"

#include "base/json.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/host/method_channel.h"
#include "toolkit/widgets/sized_box.h"

#include <gtest/gtest.h>

#include <string>

namespace talvoapps {
namespace {

NotificationPayload payload(std::string title, std::optional<std::string> body, std::string_view dataJson) {
    return {std::move(title), std::move(body), base::parseJson(dataJson).valueOr({})};
}

TEST(NotificationSubstitution, ValuesGoInLongestKeyFirstAndAddNoStatement) {
    const NotificationPayload p = payload("Hi", std::nullopt, R"({"user": {"id": 7}, "u": 1})");
    const struct {
        const char* action;
        const char* expected;
    } rows[] = {
        {"file:/$notify.data.user.id", "file:/7"},
        {"$x = $notify.data.u", "$x = 1"},
        {"$t = '$notify.title'; $b = '$notify.body'", "$t = 'Hi'; $b = ''"},
    };
    for (const auto& row : rows) EXPECT_EQ(NotificationBuilders::substituteNotifyVars(row.action, p), row.expected);

    const NotificationPayload hostile =
        payload("a'; navigate:back; $x = '1", "line\nnext #db.delete:all @{1}", R"({"k": "$notify.title \\"})");
    EXPECT_EQ(NotificationBuilders::substituteNotifyVars("$t = '$notify.title'", hostile),
              "$t = 'a%27%3B navigate:back%3B %24x = %271'");
    EXPECT_EQ(NotificationBuilders::substituteNotifyVars("$b = '$notify.body'", hostile),
              "$b = 'line%0Anext %23db.delete:all %40{1}'");
    EXPECT_EQ(NotificationBuilders::substituteNotifyVars("go:/$notify.data.k", hostile), "go:/%24notify.title %5C");
}

TEST(NotificationSubstitution, DeepDataStopsAt32Levels) {
    std::string json = "1";
    for (int i = 0; i < 40; ++i) json = R"({"a": )" + json + "}";
    const std::map<std::string, base::Value> flat =
        NotificationBuilders::flattenNotifyData(base::parseJson(json).value(), "notify.data.");
    EXPECT_TRUE(flat.empty());
    std::string shallow = "1";
    for (int i = 0; i < 32; ++i) shallow = R"({"a": )" + shallow + "}";
    EXPECT_EQ(NotificationBuilders::flattenNotifyData(base::parseJson(shallow).value(), "p.").size(), 1u);
}

TEST(NotificationSchedule, HoursAndMinutesFallOnTheNextSuchTime) {
    const RyxDateTime eight{2026, 3, 5, 8, 0, 0};
    const RyxDateTime ten{2026, 3, 5, 10, 0, 0};
    const struct {
        const char* at;
        RyxDateTime now;
        std::optional<std::string> expected;
    } rows[] = {
        {"7:05", eight, "2026-03-06T07:05:00"},
        {"23:59", ten, "2026-03-05T23:59:00"},
        {"25:00", ten, "2026-03-06T01:00:00"},
        {"2026-04-01T09:30", ten, "2026-04-01T09:30:00"},
        {"7:5", ten, std::nullopt},
        {"noon", ten, std::nullopt},
        {"123:00", ten, std::nullopt},
    };
    for (const auto& row : rows) {
        std::optional<RyxDateTime> at = NotificationBuilders::scheduleAt(row.at, row.now);
        EXPECT_EQ(at ? std::optional<std::string>(at->text()) : std::nullopt, row.expected) << row.at;
    }
}

TEST(NotificationPermission, APhonesAnswerIsMappedAndOtherAnswersLeaveItAlone) {
    NotificationService::backend().set(
        [] { return std::shared_ptr<PushBackend>(std::make_shared<NativePushBackend>()); });
    std::string answer;
    toolkit::MethodChannel platform(std::string(NativePushBackend::kChannel), toolkit::ChannelSide::platform);
    platform.setMethodCallHandler([&](const toolkit::MethodCall& call, toolkit::MethodReply reply) {
        ASSERT_EQ(call.method, "permissionStatus");
        answer.empty() ? reply.error("failed", "no") : reply.success(base::Value(answer));
    });
    const struct {
        const char* answer;
        const char* permission;
    } rows[] = {
        {"authorized", "granted"},    {"provisional", "provisional"}, {"denied", "denied"}, {"ephemeral", "granted"},
        {"notDetermined", "unknown"}, {"maybe", "unknown"},           {"", "unknown"}};
    for (const auto& row : rows) {
        answer = row.answer;
        base::runTask(NotificationService::readAuthorization());
        EXPECT_EQ(NotificationService::readings().permission->value(), base::Value(row.permission)) << row.answer;
    }
    NotificationService::backend().reset();
    answer = "granted";
    EXPECT_EQ(base::runTask(NotificationService::readAuthorization()), std::nullopt); // the desktop asks nobody
}

TEST(NotificationPermission, EnabledNeedsSupportAndAGrant) {
    base::runTask(NotificationService::initialize());
    const NotificationService::Readings& r = NotificationService::readings();
    EXPECT_EQ(base::runTask(NotificationService::requestPermission()), false);
    EXPECT_EQ(r.enabled->value(), base::Value(false));
    r.supported->setValue(base::Value(true));
    r.permission->setValue(base::Value("granted"));
    EXPECT_EQ(r.enabled->value(), base::Value(true));
    RyxAppRun::start(); // another app starts from the beginning
    EXPECT_EQ(r.permission->value(), base::Value("unknown"));
    EXPECT_EQ(r.enabled->value(), base::Value(false));
}

class NotificationElementTest : public WarningsTest {
protected:
    void TearDown() override {
        host_.pumpWidget(toolkit::SizedBox::shrink());
        base::cancelSpawnedTasks();
    }
    void show(std::string_view markup) {
        showWithDeviceBuilders(host_, markup);
        host_.pump();
    }
    bool shows(std::string_view text) { return !toolkit::find::text(host_, std::string(text)).empty(); }

    toolkit::HeadlessHost host_{{393, 852}, 1};
};

TEST_F(NotificationElementTest, TapsAndMessagesRunTheirActionsWithThePayload) {
    NotificationService::queueInitialTap(payload("Launch", std::nullopt, "{}"));
    show(R"(<column var-t="none" var-m="none">
        <notification id="first" permission="Silent"></notification>
        <notification id="n" on-tap="$t = '$notify.title'" on-receive="$m = '$notify.body'"></notification>
        <text @text="$t">-</text><text @text="$m">-</text></column>)");
    EXPECT_TRUE(shows("none")); // the first element took the launch tap without an on-tap
    NotificationService::deliverTap(payload("Dinner; $m = 'hacked'", "x", "{}"));
    NotificationService::deliverMessage(payload("T", "Ready", "{}"));
    host_.pump();
    EXPECT_TRUE(shows("Dinner%3B %24m = %27hacked%27"));
    EXPECT_TRUE(shows("Ready"));
    EXPECT_EQ(NotificationService::readings().title->value(), base::Value("T"));
    show("<column></column>");
    NotificationService::deliverTap(payload("late", std::nullopt, "{}")); // nobody listens: lost
}

} // namespace
} // namespace talvoapps
