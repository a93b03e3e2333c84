// The rate-app and feedback elements: their statements and faces, a tap, and the automatic
// request made once per key in an app's run.

#include "talvoapps/src/controls/device/device_actions.h"
#include "talvoapps/src/controls/language/ryx_app_run.h"
#include "talvoapps/src/tags/builders/review_builders.h"
#include "talvoapps/tests/controls/language/warnings_support.h"
#include "talvoapps/tests/tools/device_builders.h"

#include "base/clock.h"
#include "base/loop.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/widgets/sized_box.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace talvoapps {
namespace {

RateAppArgs argsOf(std::initializer_list<std::pair<const char*, const char*>> attributes, bool feedback = false) {
    RateAppArgs args{.feedback = feedback};
    for (const auto& [name, value] : attributes) args.attributes.emplace(name, value);
    return args;
}

TEST(RateApp, StatementsAndLabels) {
    const struct {
        RateAppArgs args;
        const char* statement;
        const char* label;
    } rows[] = {
        {argsOf({}), "review:request", "Rate this app"},
        {argsOf({{"type", " Listing "}}), "review:store", "Rate us on the store"},
        {argsOf({{"type", "feedback"}}), "feedback:", "Send feedback"},
        {argsOf({{"to", "r@example.com"}, {"subject", "Hi"}}, true), "feedback:r@example.com:Hi", "Send feedback"},
        {argsOf({{"subject", " Hi "}}, true), "feedback:Hi", "Send feedback"},
        {argsOf({{"type", "email"}, {"label", "Write to us"}}), "feedback:", "Write to us"},
        {argsOf({{"type", "stars"}}, true), "review:request", "Rate this app"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(RateAppElement::statementOf(row.args), row.statement);
        EXPECT_EQ(RateAppElement::labelOf(row.args), row.label);
    }
}

class ReviewElementTest : public WarningsTest {
protected:
    void SetUp() override {
        WarningsTest::SetUp();
        DeviceActions::externalLauncher().set([this](std::string uri) { return record(&opened_, std::move(uri)); });
    }
    void TearDown() override {
        host_.pumpWidget(toolkit::SizedBox::shrink());
        base::cancelSpawnedTasks();
    }
    static base::Task<bool> record(std::vector<std::string>* opened, std::string uri) {
        opened->push_back(std::move(uri));
        co_return true;
    }
    std::size_t reviewWarnings() const {
        base::Loop::runPending(); // the statements' own tasks
        std::size_t n = 0;
        for (const std::string& line : warnings()) n += line.find("(review:)") != std::string::npos;
        return n;
    }

    base::FakeClock& clock() { return host_.clock(); }
    toolkit::HeadlessHost host_{{393, 852}, 1};
    std::vector<std::string> opened_;
};

TEST_F(ReviewElementTest, AFaceTapSendsItsStatement) {
    showWithDeviceBuilders(host_, R"(<column><rate-app></rate-app>
        <feedback to="r@example.com" subject="Hi"><text>Tell us</text></feedback></column>)");
    EXPECT_EQ(toolkit::find::text(host_, "Rate this app").size(), 1u);
    host_.tapAt(toolkit::find::text(host_, "Rate this app").front().rect.center());
    host_.pump();
    EXPECT_EQ(reviewWarnings(), 1u);                                  // review:request reached the device statements
    EXPECT_TRUE(toolkit::find::text(host_, "Send feedback").empty()); // the child is the face
    host_.tapAt(toolkit::find::text(host_, "Tell us").front().rect.center());
    host_.pump();
    ASSERT_EQ(opened_.size(), 1u);
    EXPECT_TRUE(opened_[0].starts_with("mailto:r@example.com")) << opened_[0];
}

TEST_F(ReviewElementTest, AutomaticRequestsGoOncePerKeyInARun) {
    // Two without an id share the key "review:request"; "b" has its own. A repeated warning is kept
    // once, so the list is cleared after each request.
    const char* page = R"(<column><rate-app trigger="auto" delay="2.5"></rate-app>
        <rate-app trigger="auto" delay="soon"></rate-app><rate-app trigger=" AUTO " id="b" delay="6"></rate-app></column>)";
    showWithDeviceBuilders(host_, page, false);
    EXPECT_EQ(reviewWarnings(), 0u);
    host_.pump(std::chrono::milliseconds(2500));
    EXPECT_EQ(reviewWarnings(), 1u);
    RyxWarnings::clear();
    host_.pump(std::chrono::milliseconds(1000)); // "soon" is 3 s, but its key was taken
    EXPECT_EQ(reviewWarnings(), 0u);
    host_.pump(std::chrono::milliseconds(2500));
    EXPECT_EQ(reviewWarnings(), 1u); // "b"
    RyxWarnings::clear();
    showWithDeviceBuilders(host_, page, false); // shown again in the same run: nothing more
    host_.pump(std::chrono::seconds(7));
    EXPECT_EQ(reviewWarnings(), 0u);
    RyxAppRun::start();
    showWithDeviceBuilders(host_, page, false); // another app's run asks again
    host_.pump(std::chrono::seconds(7));
    EXPECT_EQ(reviewWarnings(), 1u);
    EXPECT_TRUE(toolkit::find::text(host_, "Rate this app").empty()); // nothing shown
}

TEST_F(ReviewElementTest, AFaceShownWhenAvailableStaysHiddenHere) {
    showWithDeviceBuilders(host_, R"(<rate-app when-available="TRUE"></rate-app>)");
    host_.pump();
    EXPECT_TRUE(toolkit::find::text(host_, "Rate this app").empty());
}

} // namespace
} // namespace talvoapps
