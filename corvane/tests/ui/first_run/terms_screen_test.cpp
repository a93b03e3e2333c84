/*
 * Drives the terms screen in a headless 1280x720 window, over a TermsAgreement that keeps its
 * files in a temporary folder and talks to a service played by a lambda. SetUp mounts the screen,
 * the helpers find widgets by key and send taps and keys, and pumping the host lets time pass
 * before a test looks at the result. The counters for agreeing, quitting and reports show what
 * reached the outside. Two groups without the fixture check the rule for having reached the end of
 * a text and the plain rendering of marked-up lines.
 */
#include "corvane/ui/first_run/terms_screen.h"

#include "base/http.h"
#include "base/task.h"
#include "corvane/tests/test_support.h"
#include "corvane/ui/kit/chrome_services.h"
#include "corvane/ui/kit/talvo.h"
#include "toolkit/focus/keyboard_key.h"
#include "toolkit/gestures/pointer_event.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/widgets/sized_box.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using corvane::TermsAgreement;
using corvane::TermsScreen;
using namespace std::chrono_literals;

base::Task<std::string> theInstallId() { co_return std::string("install-1"); }

class TermsScreenTest : public ::testing::Test {
protected:
    // Some tests call this a second time to mount the screen anew. The agreement and the counters
    // belong to the fixture, so they carry over from one mount to the next.
    void SetUp() override {
        host.pumpWidget(corvane::Talvo::themed(TermsScreen::make({
            .agreement = &agreement,
            .onAgreed = [this] { ++agreed; },
            .installId = theInstallId,
            .onQuit = [this] { ++quits; },
        })));
        host.pump(100ms);
    }

    // The expectation records a missing or doubled key without stopping the test. With no match
    // the caller goes on with an empty widget, so the failure printed here, with the key, is the
    // one to read first.
    toolkit::FoundWidget found(const std::string& key) {
        auto all = toolkit::find::byKey(host, toolkit::makeKey(key));
        EXPECT_EQ(all.size(), 1u) << key;
        return all.empty() ? toolkit::FoundWidget{} : all[0];
    }
    bool read(const std::string& id) {
        return !toolkit::find::byKey(host, toolkit::makeKey("terms-read-" + id)).empty();
    }
    // The tap comes first so that the End key goes to this text and not to the other one. The
    // pumps let the focus and then the scroll take effect.
    void pressEndIn(const std::string& id) {
        host.tapAt(found("terms-text-" + id).rect.center());
        host.pump(50ms);
        host.sendKeyEvent(toolkit::KeyEvent::down(toolkit::LogicalKeyboardKey::end));
        host.sendKeyEvent(toolkit::KeyEvent::up(toolkit::LogicalKeyboardKey::end));
        host.pump(50ms);
    }
    void tapAgree() {
        host.tapAt(found("terms-agree").rect.center());
        host.pump(16ms);
    }

    // The host and the folder stand before the agreement because its initializer uses both, and
    // members are built in the order they are declared.
    toolkit::HeadlessHost host{{1280, 720}};
    corvane::testing::TempFolder home;
    int reports = 0;
    TermsAgreement agreement{home.string(), "https://service.test",
                             [this](base::HttpRequest request) -> base::Task<base::HttpResponse> {
                                 if (request.method == "POST") {
                                     ++reports;
                                     reported = request.body;
                                 }
                                 // The answer is read from the fixture when the request arrives,
                                 // so a test can change versionsAnswer and mount again to get
                                 // other terms.
                                 if (request.method == "GET")
                                     co_return base::HttpResponse{.status = 200, .body = versionsAnswer};
                                 co_return base::HttpResponse{.status = 200, .body = "{}"};
                             },
                             host.clock()};
    int agreed = 0;
    int quits = 0;
    std::string reported;
    std::string versionsAnswer = R"({"terms": "1.0", "eula": "1.0", "public": false})";
};

TEST_F(TermsScreenTest, EachTextMustBeReadToItsEndBeforeAgreeing) {
    EXPECT_FALSE(read("terms"));
    EXPECT_FALSE(read("eula"));
    // With nothing read the button must do nothing; the second try below covers one text read out
    // of two.
    tapAgree();
    EXPECT_EQ(agreed, 0);

    pressEndIn("terms");
    EXPECT_TRUE(read("terms"));
    EXPECT_FALSE(read("eula"));
    tapAgree();
    EXPECT_EQ(agreed, 0);

    // A wheel far past the end reads the other one.
    toolkit::PointerScrollEvent wheel;
    // A wheel event goes by its position, so this scrolls the second text without a tap or focus.
    wheel.position = found("terms-text-eula").rect.center();
    wheel.scrollDelta = {0, 100000};
    host.dispatchPointer(wheel);
    host.pump(50ms);
    EXPECT_TRUE(read("eula"));
    EXPECT_EQ(toolkit::find::text(host, "You have read both. Agreeing is kept on this computer and sent to "
                                        "service.test.")
                  .size(),
              1u);

    // Two quick presses record one acceptance.
    host.tapAt(found("terms-agree").rect.center());
    // Sent without tapAgree, whose pump of 16 ms would let time pass between the two presses.
    host.tapAt(found("terms-agree").rect.center());
    host.pump(100ms);
    EXPECT_EQ(agreed, 1);
    EXPECT_EQ(reports, 1);
    EXPECT_NE(reported.find("install-1"), std::string::npos) << reported;
    EXPECT_FALSE(agreement.needed());
    // The texts are not published: no links to them.
    EXPECT_TRUE(toolkit::find::byKey(host, toolkit::makeKey("terms-link-terms")).empty());
}

TEST_F(TermsScreenTest, PublishedTextsLinkToTheirPagesOnTheService) {
    versionsAnswer = R"({"terms": "1.0", "eula": "1.0", "public": true})";
    // The empty box takes the first screen down, so that SetUp mounts a new one that meets the
    // changed answer.
    host.pumpWidget(toolkit::SizedBox::make({}));
    SetUp();
    std::vector<std::string> opened;
    // Stands in for the opening of addresses while it is in scope: they are collected in order and
    // no browser starts.
    base::Hook<void(std::string, corvane::UrlSource)>::Override opener(
        corvane::ChromeServices::openUrl(),
        [&](std::string address, corvane::UrlSource) { opened.push_back(address); });
    for (const std::string id : {"terms", "eula"}) {
        auto link = toolkit::find::byKey(host, toolkit::makeKey("terms-link-" + id));
        ASSERT_EQ(link.size(), 1u) << id;
        // Both texts carry this label at once, hence two matches in each round, also after the
        // first link was tapped.
        EXPECT_EQ(toolkit::find::text(host, "On service.test").size(), 2u);
        host.tapAt(link[0].rect.center());
        host.pump(50ms);
    }
    EXPECT_EQ(opened, (std::vector<std::string>{"https://service.test/terms", "https://service.test/eula"}));
}

// On a large screen both texts fit: each counts as read once shown, and a window that grows
// until they fit reads them without a scroll.
TEST_F(TermsScreenTest, TextsThatFitTheScreenCountAsReadAndLetTheUserAgree) {
    EXPECT_FALSE(read("terms"));
    // Nothing is scrolled here: the texts are too long for the 720 high window and fit at 1080.
    host.setSize({1920, 1080});
    host.pump(50ms);
    EXPECT_TRUE(read("terms"));
    EXPECT_TRUE(read("eula"));

    for (const toolkit::Size size : {toolkit::Size{1600, 1000}, toolkit::Size{1920, 1080}}) {
        // Taking the old screen down makes the marks below come from a first layout at this size,
        // not from a window that grew.
        host.pumpWidget(toolkit::SizedBox::make({}));
        host.setSize(size);
        SetUp();
        EXPECT_TRUE(read("terms")) << size.width;
        EXPECT_TRUE(read("eula")) << size.width;
    }
    tapAgree();
    host.pump(100ms);
    EXPECT_EQ(agreed, 1);
}

TEST_F(TermsScreenTest, QuitRecordsNothing) {
    host.tapAt(found("terms-quit").rect.center());
    host.pump(16ms);
    EXPECT_EQ(quits, 1);
    EXPECT_TRUE(agreement.needed());
}

// Without a quit of its own the screen takes the program's, which writes what is pending (the
// window's frame among it) before the program ends; it never ends the process on the spot.
TEST_F(TermsScreenTest, QuitWithoutAHandlerTakesTheProgramsQuit) {
    int programQuits = 0;
    // The object returned is held to the end of the test, so the counting handler stays in place
    // while the screen quits.
    auto quit = corvane::ChromeServices::quit().scoped([&] { ++programQuits; });
    host.pumpWidget(corvane::Talvo::themed(TermsScreen::make({.agreement = &agreement, .installId = theInstallId})));
    host.pump(100ms);
    host.tapAt(found("terms-quit").rect.center());
    host.pump(16ms);
    EXPECT_EQ(programQuits, 1);
    // The screen mounted by SetUp had a handler; zero shows that the one without it has replaced
    // it.
    EXPECT_EQ(quits, 0);
}

// The slack ends between 8 and 9: 1000 - 992 = 8 still counts as the end, 1000 - 991 = 9 does not.
TEST(TermsScreenReading, FiveShortOfTheEndReadsAndNineDoesNot) {
    EXPECT_TRUE(TermsScreen::readAt(995, 1000));
    EXPECT_TRUE(TermsScreen::readAt(992, 1000));
    EXPECT_FALSE(TermsScreen::readAt(991, 1000));
    EXPECT_TRUE(TermsScreen::readAt(0, 0)); // a text that needs no scrolling
}

} // namespace

namespace {

// Marks count only in their proper form: "#Word" has no space after the sign and stays as typed,
// and a table row keeps its bars.
TEST(MarkdownLite, ShowsEachLineWithoutItsMarks) {
    struct Case {
        const char* line;
        const char* shown;
    };
    const std::vector<Case> cases = {
        {"## Small title", "Small title"},
        {"# Large title", "Large title"},
        {"#Word", "#Word"},
        {"  * item", "•  item"},
        {"> quoted", "quoted"},
        {"a **bold** `code` word", "a bold code word"},
        {"| a | b |", "| a | b |"},
    };
    for (const auto& c : cases) {
        toolkit::HeadlessHost host({600, 200});
        // A second paragraph follows the line, so an exact match also shows that the two were not
        // joined.
        host.pumpWidget(corvane::Talvo::themed(corvane::markdownLite(std::string(c.line) + "\n\ntail")));
        EXPECT_EQ(toolkit::find::text(host, c.shown).size(), 1u) << c.line;
    }
}

} // namespace
