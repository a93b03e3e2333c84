/*
 * Runs markup actions from their trigger to the swapped screen and compares the outcome as a list
 * of texts and warnings. Markup is mounted in a headless host, and its requests go to a local HTTP
 * server or to a fetcher the test puts in, which can fail or hold back its replies. Tests that
 * start a run themselves first take the element's state from the registry, so the screen has to be
 * shown before. Runs finish over later frames, so a test pumps or settles before it reads the
 * tree. Hooks are replaced for a limited scope, and leftover tasks are cancelled after every test.
 */
#include "talvoapps/src/assembly/hypermedia_run.h"
#include "talvoapps/src/controls/database/ryx_sync_vault.h"
#include "talvoapps/src/controls/device/media_store.h"
#include "talvoapps/src/controls/element/ryx_anchors.h"
#include "talvoapps/src/controls/element/talvo_widget_registry.h"
#include "talvoapps/src/controls/network/network_manager.h"

#include "talvoapps/src/assembly/apps_processor.h"
#include "talvoapps/src/configuration/tag_config.h"
#include "talvoapps/src/controls/control_tags/tool_sandbox.h"
#include "talvoapps/src/controls/language/element_readings.h"
#include "talvoapps/src/controls/language/ryx_warnings.h"
#include "talvoapps/src/controls/network/run_services.h"
#include "talvoapps/src/controls/network/ryx_fetcher.h"
#include "talvoapps/tests/controls/language/warnings_support.h"
#include "talvoapps/tests/tools/ryx_render_core.h"

#include "base/http.h"
#include "base/task.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/widgets/sized_box.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace talvoapps {
namespace {

/// The quoted texts of a render-tree dump, in order.
std::vector<std::string> textsOf(const std::string& dump) {
    // Takes what stands between the first and the last quote on each Paragraph line, so quotes
    // inside a text are kept. With the quotes at 10 and 16, substr(11, 5) gives the five
    // characters between them.
    std::vector<std::string> texts;
    for (std::size_t at = dump.find("Paragraph"); at != std::string::npos; at = dump.find("Paragraph", at + 1)) {
        const std::size_t open = dump.find('"', at);
        const std::size_t end = dump.find('\n', at);
        // Without a quote on its own line a paragraph is skipped; open would otherwise belong to a
        // later line. On a last line with no line break end is npos, the greatest value, so the
        // comparison still lets the text through.
        if (open == std::string::npos || open > end) continue;
        const std::string text = dump.substr(open + 1, dump.rfind('"', end) - open - 1);
        if (!text.empty()) texts.push_back(text);
    }
    return texts;
}

// The indicator is recognised by the CustomPaint it draws with, so the markup of a test that asks
// this must hold nothing else painted that way.
bool showsSpinner(const std::string& dump) { return dump.find("CustomPaint") != std::string::npos; }

// Runs each test against a real server on this machine. The routes note what arrived, so a test
// can check both the request and what the reply did to the screen.
class HypermediaRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Has to come before any markup is shown, since many tests compare the list of warnings.
        RyxWarnings::setEnabled(true);
        // Notes the method with the content type, "-" if there is none, and keeps the body for
        // tests that look into its parts. The reply has a header outside #part, so a test can tell
        // the selected part from the whole reply.
        server_.route("/submit", [this](const base::HttpServerRequest& request, base::HttpServerResponse& response) {
            seen_.push_back(request.method + " " + request.headers.get("content-type").value_or("-"));
            bodies_.push_back(request.body);
            response.body = "<screen><text>header</text><box id=\"part\"><text>thanks</text></box></screen>";
        });
        server_.route("/part", [this](const base::HttpServerRequest& request, base::HttpServerResponse& response) {
            seen_.push_back(request.method + " " + request.path);
            response.body = "<text>fresh</text>";
        });
        // Leaves seen_ alone, unlike the other two routes: a test that asks for this address finds
        // no entry there.
        server_.route("/app", [](const base::HttpServerRequest&, base::HttpServerResponse& response) {
            response.body = "<app><screen><text>whole app</text></screen></app>";
        });
        // Port 0 lets the system choose a free one, so the base address can only be read once the
        // server listens.
        ASSERT_TRUE(server_.listen(0).ok());
        NetworkManager::baseUrl = server_.baseUrl() + "/";
        NetworkManager::secureStorage().set([] { return std::shared_ptr<RyxSecureStorage>(); });
        // A recording kept in memory, which lets a form send a file part without a file on the
        // disk.
        MemoryFileRegistry::files()["mem:rec1"] = "RIFF";
    }
    // A task still waiting would otherwise outlive the test and resume when its screen and server
    // are gone.
    void TearDown() override { base::cancelSpawnedTasks(); }

    /// Shows the markup, lets its load triggers run to their end and answers the render tree.
    std::string show(std::string_view markup, std::function<toolkit::WidgetPtr(toolkit::WidgetPtr)> wrap = {}) {
        host_.pumpWidget(toolkit::SizedBox::shrink()); // the screen before goes, with its states
        toolkit::WidgetPtr page = AppsProcessor::htmlProcessor(markup);
        // wrap puts the page under another widget, such as a sandbox, before it is mounted, so
        // load triggers already run inside it.
        host_.pumpWidget(wrap ? wrap(page) : page);
        settleRyxScreen(host_);
        return host_.dumpRenderTree();
    }

    static std::vector<std::string> warnings() { return warningTexts(); }

    base::HttpServer server_;
    toolkit::HeadlessHost host_{{393, 852}, 1};
    std::vector<std::string> seen_;
    // Filled by /submit alone, so its indexes agree with those of seen_ only while no other route
    // is asked.
    std::vector<std::string> bodies_;
};

// The box posts the values of the form around it as soon as it loads. Its reply is cut down to
// #part and put inside #result, so neither the header of the reply nor the old "before" is left.
TEST_F(HypermediaRunTest, AnElementPostsItsFormAndTheSelectedPartLands) {
    const std::string dump = show(R"(<column>
      <form var-email="ada@example.com" var-note="/etc/passwd" var-clip="mem:rec1">
        <box action="post:/submit" trigger="load" target="#result" select="#part"><text>send</text></box>
      </form>
      <box id="result"><text>before</text></box>
    </column>)");
    ASSERT_EQ(seen_.size(), 1u);
    EXPECT_TRUE(seen_[0].starts_with("POST multipart/form-data")) << seen_[0];
    const std::string& body = bodies_[0];
    // In a plain field the name is followed at once by the empty line and the value. A file part
    // would have its filename in between, so this also proves that the value went as text.
    EXPECT_NE(body.find("name=\"email\"\r\n\r\nada@example.com"), std::string::npos) << body;
    // Path-like text is a field; only the recording is a file part.
    EXPECT_NE(body.find("name=\"note\"\r\n\r\n/etc/passwd"), std::string::npos) << body;
    EXPECT_NE(body.find("name=\"clip\"; filename=\"rec1\""), std::string::npos) << body;
    EXPECT_EQ(body.find("filename=\"passwd\""), std::string::npos) << body;
    EXPECT_EQ(textsOf(dump), (std::vector<std::string>{"send", "thanks"}));
    EXPECT_TRUE(warnings().empty()) << warnings().front();
}

// The markup asks for no swap mode, so the action says outer, but selecting a part turns the first
// swap into an inner one. A later run of the same action has to stay inner, even though its reply
// holds no #part and is used whole.
TEST_F(HypermediaRunTest, AnOuterSwapTurnedInnerBySelectionStaysInnerForLaterRuns) {
    int replies = 0;
    server_.route("/once", [&](const base::HttpServerRequest&, base::HttpServerResponse& response) {
        // Only the first reply holds the selected part; the later one is used whole.
        response.body =
            replies++ == 0 ? "<screen><box id=\"part\"><text>first</text></box></screen>" : "<text>second</text>";
    });
    show(R"(<column><box id="b" action="/once" trigger="load" select="#part"><text>own</text></box></column>)");
    TalvoWidgetState* box = TalvoWidgetRegistry::byId("b");
    ASSERT_NE(box, nullptr);
    // An outer swap would have marked the content as replaced; here the box itself is still in
    // place and remembers the request that filled it.
    EXPECT_NE(box->swaps().content(), TalvoContent::replaced);
    ASSERT_TRUE(box->swaps().sourceRequest().has_value());
    EXPECT_EQ(box->swaps().sourceRequest()->swap, "inner");
    // A copy, so that it stays valid while the run below changes the box.
    const HypermediaAction action = box->config().actions().front();
    // The configuration still says outer. The inner mode stands only in the remembered request,
    // which is why the second run is the real check.
    ASSERT_EQ(action.swap, "outer");
    HypermediaRun::handleTrigger(*box, action);
    settleRyxScreen(host_);
    // One request came from the load trigger and one from the run started here.
    EXPECT_EQ(replies, 2);
    EXPECT_NE(box->swaps().content(), TalvoContent::replaced);
    EXPECT_EQ(box->swaps().sourceRequest()->swap, "inner");
    EXPECT_EQ(textsOf(host_.dumpRenderTree()), std::vector<std::string>{"second"});
}

TEST_F(HypermediaRunTest, TheReplyLandsInEverySwapMode) {
    struct Row {
        const char* mode;
        std::vector<std::string> texts;
    };
    // The texts show the order of the target's own content and the reply, not their nesting, so
    // append and after share one expectation, as do prepend and before. Inner and outer leave the
    // reply alone, and none leaves the target as it was.
    const Row rows[] = {
        {"inner", {"fresh"}},
        {"outer", {"fresh"}},
        {"append", {"own", "fresh"}},
        {"beforeend", {"own", "fresh"}},
        {"prepend", {"fresh", "own"}},
        {"afterbegin", {"fresh", "own"}},
        {"after", {"own", "fresh"}},
        {"before", {"fresh", "own"}},
        {"none", {"own"}},
    };
    for (const Row& row : rows) {
        const std::string markup = std::string("<column><column id=\"t\"><text>own</text></column>") +
                                   "<box action=\"/part\" trigger=\"load\" target=\"#t\" swap=\"" + row.mode +
                                   "\"></box></column>";
        EXPECT_EQ(textsOf(show(markup)), row.texts) << row.mode;
    }
    // A target may list several elements: the one reply fills both #a and #b.
    EXPECT_EQ(textsOf(show(R"(<column><box id="a"><text>a</text></box><box id="b"><text>b</text></box>
        <box action="/part" trigger="load" target="#a, #b" swap="inner"></box></column>)")),
              (std::vector<std::string>{"fresh", "fresh"}));
}

TEST_F(HypermediaRunTest, AReplyAppendedToFlowingInlinePiecesKeepsEveryPiece) {
    // The description flows its plain pieces as spans of one paragraph and builds no control
    // for them; a reply appended to it lays every piece out beside the reply, each one built.
    const std::string markup = "<column><dd id=\"t\">Words <b>bold</b> and <code>c()</code></dd>"
                               "<box action=\"/part\" trigger=\"load\" target=\"#t\" swap=\"append\"></box></column>";
    // An entry for each piece shows that every one is now laid out by itself. The spaces next to
    // the bold and code pieces stay with the plain words.
    EXPECT_EQ(textsOf(show(markup)), (std::vector<std::string>{"Words ", "bold", " and ", "c()", "fresh"}));
    EXPECT_TRUE(warnings().empty()) << warnings().front();
}

// No route answers /missing, so the server replies with 404. The element then shows a message with
// a way to try again, and the warning names the trigger and the status.
TEST_F(HypermediaRunTest, AFailedFetchSwapsInTheFailureMarkup) {
    const std::string dump =
        show(R"(<column><box action="/missing" trigger="load" swap="inner"><text>old</text></box></column>)");
    const std::vector<std::string> texts = textsOf(dump);
    // Guards the end() - 2 below. Only the last two texts are compared, so the failure markup may
    // show others before them.
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(texts.end() - 2, texts.end()),
              (std::vector<std::string>{"Couldn't load this.", "Try again"}));
    EXPECT_EQ(warnings(), (std::vector<std::string>{"load: HTTP 404: Not Found"}));
}

// The sandbox has a name but no permissions, so the run is refused before it fetches. No request
// reaches the server, the old text stays, and no indicator is left turning for a reply that will
// not come.
TEST_F(HypermediaRunTest, ARefusedRunShowsNoIndicator) {
    auto values = std::make_shared<ToolSandboxValues>();
    values->name = "ruler";
    const std::string dump = show(
        R"(<column><box action="/part" trigger="load" loading="true" swap="inner"><text>old</text></box></column>)",
        [&](toolkit::WidgetPtr page) { return ToolSandbox::make(values, page); });
    EXPECT_TRUE(seen_.empty());
    EXPECT_FALSE(showsSpinner(dump));
    EXPECT_EQ(textsOf(dump), (std::vector<std::string>{"old"}));
    EXPECT_EQ(warnings(), (std::vector<std::string>{"sandbox: <canvas-tool name=\"ruler\">: \"/part\" needs fetch; "
                                                    "the pad's tools= did not allow it (allow=\"fetch\")."}));
}

/// A fetcher that fails every request with an error.
class FailingFetcher final : public RyxFetcher {
public:
    base::Task<std::string> fetch(RyxFetchRequest) override {
        throw std::runtime_error("the socket broke");
        // Never reached, but it makes the function a coroutine. Without it the error would be
        // thrown at the call itself instead of coming out of the task when it is awaited.
        co_return std::string();
    }
};

TEST_F(HypermediaRunTest, AnErrorOrAWholeAppReplyTakesTheIndicatorAway) {
    const std::string appReply = show(R"(<column><column id="t"><text>own</text></column>
        <box action="/app" trigger="load" loading="true" target="#t" swap="inner"></box></column>)");
    EXPECT_FALSE(showsSpinner(appReply));
    EXPECT_EQ(textsOf(appReply), std::vector<std::string>{});

    // Replaced only now, because the first screen needs the real server to answer /app.
    auto hooks = TalvoRunHooks::hook().get();
    hooks.networkFetcher = [] { return std::static_pointer_cast<RyxFetcher>(std::make_shared<FailingFetcher>()); };
    auto scoped = TalvoRunHooks::hook().scoped(hooks);
    const std::string failed =
        show(R"(<column><box action="/part" trigger="load" loading="true" swap="inner"><text>x</text></box></column>)");
    EXPECT_FALSE(showsSpinner(failed));
    // Both screens add to one list, so the error of the second follows the warning of the first.
    EXPECT_EQ(warnings(), (std::vector<std::string>{
                              "swap: <box>: \"/app\" answered a whole app, and it has no element with the target's id "
                              "\"t\", so nothing changed. Add select=\"#id\" naming the part to show.",
                              "action: \"/part\" stopped: the socket broke"}));
}

/// A fetcher whose replies the test gives, one at a time.
class HeldFetcher final : public RyxFetcher {
public:
    // Two copies of the completer share one reply: the queued copy is completed by the test, which
    // resumes the coroutine waiting on the other. Requests are queued in the order they were made.
    base::Task<std::string> fetch(RyxFetchRequest request) override {
        base::Completer<std::string> reply;
        pending.push_back(reply);
        urls.push_back(request.url);
        co_return co_await reply.task();
    }
    // Entries stay here after they are completed unless a test pops them, and popping the front
    // shifts the index of all the others.
    std::deque<base::Completer<std::string>> pending;
    std::vector<std::string> urls;
};

// Keeps the held fetcher in place for the whole test, so every request stays out until answer
// gives its reply. That lets a test look at the screen in between and choose the order of the
// replies.
class HeldRunTest : public HypermediaRunTest {
protected:
    void SetUp() override {
        HypermediaRunTest::SetUp();
        auto hooks = TalvoRunHooks::hook().get();
        hooks.networkFetcher = [fetcher = fetcher_] { return std::static_pointer_cast<RyxFetcher>(fetcher); };
        // Built inside the optional because the override has to outlast SetUp; TearDown ends it.
        scoped_.emplace(TalvoRunHooks::hook(), hooks);
    }
    void TearDown() override {
        // The leftover tasks are cancelled first, while the held fetcher is still in place, so
        // none of them can go on with the override already gone.
        HypermediaRunTest::TearDown();
        scoped_.reset();
    }
    // Pumps a fixed 50 milliseconds instead of settling, because a run whose reply is held back
    // cannot come to its end here.
    void mount(std::string_view markup) {
        host_.pumpWidget(AppsProcessor::htmlProcessor(markup));
        host_.pump(std::chrono::milliseconds(50));
    }
    // The index counts the requests of the test from 0, and at() throws if there is no such
    // request. Completing only wakes the run; the pump lets it swap its reply in.
    void answer(std::size_t index, std::string reply) {
        fetcher_->pending.at(index).complete(std::move(reply));
        host_.pump(std::chrono::milliseconds(50));
    }

    std::shared_ptr<HeldFetcher> fetcher_ = std::make_shared<HeldFetcher>();
    std::optional<base::Hook<TalvoRunHooks>::Override> scoped_;
};

// Of two runs for one target the one started last wins, whatever order their replies come in. The
// test plays both orders.
TEST_F(HeldRunTest, ANewerRequestForTheSameTargetSupersedesTheOlderOne) {
    mount(R"(<column><box id="b" action="/p" target="#out" swap="inner" loading="true"><text>tap</text></box>
        <column id="out"><text>none</text></column></column>)");
    TalvoWidgetState* box = TalvoWidgetRegistry::byId("b");
    ASSERT_NE(box, nullptr);
    const HypermediaAction action = box->config().actions().front();
    // The first reply is slow, the second fast: the second stays, whichever order they come in.
    HypermediaRun::handleTrigger(*box, action);
    HypermediaRun::handleTrigger(*box, action);
    host_.pump(std::chrono::milliseconds(50));
    // Entry 0 belongs to the older run and entry 1 to the newer.
    ASSERT_EQ(fetcher_->pending.size(), 2u);
    answer(1, "<text>second</text>");
    EXPECT_EQ(textsOf(host_.dumpRenderTree()), (std::vector<std::string>{"tap", "second"}));
    // The older reply comes last. Were replies swapped in as they arrive, it would now put "first"
    // over the newer text.
    answer(0, "<text>first</text>");
    EXPECT_EQ(textsOf(host_.dumpRenderTree()), (std::vector<std::string>{"tap", "second"}));
    EXPECT_FALSE(showsSpinner(host_.dumpRenderTree()));
    EXPECT_EQ(warnings(), (std::vector<std::string>{"swap: <box id=\"b\">: the reply of \"/p\" was dropped: a newer "
                                                    "request of the element for #out supersedes it."}));

    // A first reply that comes first is just as old.
    HypermediaRun::handleTrigger(*box, action);
    // The answered entries are still in the list, so these two runs get the indexes 2 and 3.
    HypermediaRun::handleTrigger(*box, action);
    host_.pump(std::chrono::milliseconds(50));
    answer(2, "<text>third</text>");
    // The older reply is dropped although the newer one is not there yet, so #out shows no text,
    // only the indicator.
    EXPECT_EQ(textsOf(host_.dumpRenderTree()), std::vector<std::string>{"tap"});
    EXPECT_TRUE(showsSpinner(host_.dumpRenderTree())) << "the newer request is still out";
    answer(3, "<text>fourth</text>");
    EXPECT_EQ(textsOf(host_.dumpRenderTree()), (std::vector<std::string>{"tap", "fourth"}));
}

TEST_F(HeldRunTest, ARepeatingTriggerStartsNoRequestWhileItsLastIsOut) {
    mount(R"(<column><box id="t" action="/tick" trigger="every 1s" swap="inner"><text>t</text></box></column>)");
    // mount has already pumped 50 milliseconds, so the timer of one second fires within this step.
    host_.pump(std::chrono::milliseconds(1000));
    ASSERT_EQ(fetcher_->pending.size(), 1u);
    for (int i = 0; i < 5; ++i) host_.pump(std::chrono::milliseconds(1000));
    EXPECT_EQ(fetcher_->pending.size(), 1u) << "five ticks while the first request is out";
    answer(0, "<text>one</text>");
    // With the reply in, the next tick may send again. The inner swap changed only what the box
    // holds, so the box and its timer are still there.
    host_.pump(std::chrono::milliseconds(1000));
    EXPECT_EQ(fetcher_->pending.size(), 2u);
    // The second request is still held, so the first reply is what shows.
    EXPECT_EQ(textsOf(host_.dumpRenderTree()), std::vector<std::string>{"one"});
}

// The request is out when its screen goes. The late reply then changes nothing and gives no
// warning, unlike a reply that a newer request supersedes.
TEST_F(HeldRunTest, ARemovedElementsLateReplyIsDropped) {
    mount(R"(<column><box id="b" action="/p" trigger="load" swap="inner"><text>x</text></box></column>)");
    ASSERT_EQ(fetcher_->pending.size(), 1u);
    host_.pumpWidget(toolkit::SizedBox::shrink());
    answer(0, "<text>late</text>");
    EXPECT_EQ(textsOf(host_.dumpRenderTree()), std::vector<std::string>{});
    EXPECT_TRUE(warnings().empty()) << warnings().front();
}

// Each way an author's fetch could come to nothing says which element and what to do.
TEST_F(HypermediaRunTest, AFetchThatComesToNothingSaysWhy) {
    struct Row {
        const char* markup;
        std::vector<std::string> texts;
        // Exactly what the routes noted. /app notes nothing, so the row that asks for it has an
        // empty list although its reply did arrive.
        std::vector<std::string> requests;
        std::string warning;
    };
    // In turn: a repeating trigger whose outer swap removes its own element, an interval in a unit
    // that is not taken, a target missing from the screen, an app without the selected part, and
    // an action that is neither a statement nor an address.
    const Row rows[] = {
        {R"(<column><box id="clock" action="/part" trigger="every 1s"><text>t</text></box></column>)",
         {"fresh"},
         {"GET /part"},
         "swap: <box id=\"clock\">: an outer swap puts the reply in the element's place and stops its repeating "
         "(every) triggers, so they ran once. Use swap=\"inner\" to keep them repeating."},
        {R"(<column><box id="slow" action="/part" trigger="every 5m"><text>t</text></box></column>)",
         {"t"},
         {},
         "action: <box id=\"slow\">: \"every 5m\" starts no timer: an interval is a number of s or ms (every 5s, "
         "every 300ms, every 300s for five minutes)."},
        {R"(<column><box id="b" action="/part" trigger="load" target="#nope"><text>t</text></box></column>)",
         {"t"},
         {},
         "swap: <box id=\"b\">: target \"#nope\" names no element on this screen, so \"/part\" was not requested. "
         "Give the element to fill id=\"nope\", or correct the target."},
        {R"(<column><box id="b" action="/app" trigger="load" select="#part" swap="inner"><text>t</text></box></column>)",
         {"t"},
         {},
         "swap: <box id=\"b\">: \"/app\" answered a whole app, and select=\"#part\" matches no element in it, so "
         "nothing changed. Give the part id=\"part\" in that page, or correct select."},
        {R"(<column><box id="b" var-n="1" action="incr $n" trigger="load" swap="inner"><text>t</text></box></column>)",
         {"t"},
         {},
         "action: \"incr $n\" is no statement the engine knows and no address, so it was not fetched. Write a "
         "variable change as $name += 1, or an address such as /items."},
    };
    for (const Row& row : rows) {
        // Adds the row's markup to every failure message, so a failing row can be told from the
        // others.
        SCOPED_TRACE(row.markup);
        // Both lists run on through the whole test. If they were not cleared, requests would add
        // up, and a warning of an earlier row could pass for that of a later one.
        seen_.clear();
        RyxWarnings::clear();
        EXPECT_EQ(textsOf(show(row.markup)), row.texts);
        EXPECT_EQ(seen_, row.requests);
        const std::vector<std::string> all = warnings();
        // The warning may stand anywhere in the list, so a row may raise others besides it.
        EXPECT_NE(std::find(all.begin(), all.end(), row.warning), all.end())
            << (all.empty() ? std::string("no warning") : all.front());
    }
}

TEST_F(HypermediaRunTest, TheIndicatorShowsWhileTheFetchRuns) {
    // This fixture asks the real server by default; the held fetcher gives the test a moment with
    // the request still out, in which the indicator can be seen.
    auto fetcher = std::make_shared<HeldFetcher>();
    auto hooks = TalvoRunHooks::hook().get();
    hooks.networkFetcher = [fetcher] { return std::static_pointer_cast<RyxFetcher>(fetcher); };
    auto scoped = TalvoRunHooks::hook().scoped(hooks);
    host_.pumpWidget(AppsProcessor::htmlProcessor(
        R"(<column><box action="/p" trigger="load" loading="true" swap="inner"><text>old</text></box></column>)"));
    host_.pump(std::chrono::milliseconds(50));
    ASSERT_EQ(fetcher->pending.size(), 1u);
    EXPECT_TRUE(showsSpinner(host_.dumpRenderTree()));
    fetcher->pending.front().complete("<text>new</text>");
    // Completing the reply only wakes the run. The new text and the removal of the indicator need
    // this pump to reach the tree.
    host_.pump(std::chrono::milliseconds(50));
    EXPECT_FALSE(showsSpinner(host_.dumpRenderTree()));
    EXPECT_EQ(textsOf(host_.dumpRenderTree()), std::vector<std::string>{"new"});
}

TEST_F(HypermediaRunTest, ALoadRunPastTheTenInFlightWaitsForASlot) {
    auto fetcher = std::make_shared<HeldFetcher>();
    auto hooks = TalvoRunHooks::hook().get();
    hooks.networkFetcher = [fetcher] { return std::static_pointer_cast<RyxFetcher>(fetcher); };
    auto scoped = TalvoRunHooks::hook().scoped(hooks);
    std::string markup = "<column>";
    // Eleven boxes each fetch on load, one more than may run at once.
    for (int i = 0; i < 11; ++i) {
        markup += "<box action=\"/p\" trigger=\"load\" swap=\"inner\"><text>w" + std::to_string(i) + "</text></box>";
    }
    markup += "</column>";
    host_.pumpWidget(AppsProcessor::htmlProcessor(markup));
    host_.pump(std::chrono::milliseconds(50));
    EXPECT_EQ(fetcher->pending.size(), 10u);
    EXPECT_EQ(HypermediaRun::loadRunsInFlight(), 10);
    EXPECT_EQ(HypermediaRun::loadRunsWaiting(), 1);

    fetcher->pending.front().complete("<text>done</text>");
    // Answered entries are taken out, so the size counts only the requests still out and front()
    // is the oldest of them.
    fetcher->pending.pop_front();
    host_.pump(std::chrono::milliseconds(50));
    // Nine were left, and the run that waited has taken the free slot, which makes ten again.
    EXPECT_EQ(fetcher->pending.size(), 10u);
    EXPECT_EQ(HypermediaRun::loadRunsInFlight(), 10);
    EXPECT_EQ(HypermediaRun::loadRunsWaiting(), 0);
    // No run waits any more, so nothing is added while the queue is emptied.
    while (!fetcher->pending.empty()) {
        fetcher->pending.front().complete("<text>done</text>");
        fetcher->pending.pop_front();
    }
    host_.pump(std::chrono::milliseconds(50));
    EXPECT_EQ(HypermediaRun::loadRunsInFlight(), 0);
    EXPECT_EQ(textsOf(host_.dumpRenderTree()), std::vector<std::string>(11, "done"));

    // Runs that end by an error, or whose tasks go while they run or wait, give their slots back.
    host_.pumpWidget(toolkit::SizedBox::shrink());
    // The same page once more: ten runs start and one waits again.
    host_.pumpWidget(AppsProcessor::htmlProcessor(markup));
    host_.pump(std::chrono::milliseconds(50));
    EXPECT_EQ(HypermediaRun::loadRunsWaiting(), 1);
    for (int i = 0; i < 3; ++i) {
        fetcher->pending.front().fail(base::Error("refused"));
        fetcher->pending.pop_front();
    }
    host_.pump(std::chrono::milliseconds(50));
    // Three of the ten failed, which leaves seven, and the waiting run moved into one of the freed
    // slots: eight.
    EXPECT_EQ(HypermediaRun::loadRunsInFlight(), 8);
    // Cancelled tasks have to lower both counts as well. Otherwise later load runs would wait for
    // slots that no run holds.
    base::cancelSpawnedTasks();
    EXPECT_EQ(HypermediaRun::loadRunsInFlight(), 0);
    EXPECT_EQ(HypermediaRun::loadRunsWaiting(), 0);
}

TEST_F(HypermediaRunTest, ElementStatementsReachCommandsTheDatabaseAndVariables) {
    // Element commands and database commands go into one list, so their order is checked along
    // with their arguments.
    std::vector<std::string> calls;
    auto services = RyxRunServices::hook().get();
    services.handleCommand = [&](const std::string& command, const std::optional<std::vector<std::string>>& arguments,
                                 const std::optional<base::ValueMap>&, const auto&) {
        std::string line = "db " + command;
        for (const std::string& piece : arguments.value_or(std::vector<std::string>{})) line += " [" + piece + "]";
        calls.push_back(line);
    };
    auto scoped = RyxRunServices::hook().scoped(services);
    auto handler =
        MediaCommandRegistry::registerCommand("item_2", "select", [&](const std::optional<std::string>& argument) {
            calls.push_back("select " + *argument);
        });
    show(R"(<column><box id="btn" var-n="2"><text>b</text></box></column>)");
    TalvoWidgetState* button = TalvoWidgetRegistry::byId("btn");
    ASSERT_NE(button, nullptr);
    // The value holds a comma and an equals sign, the very signs that divide a command's
    // arguments, to see whether it comes through in one piece.
    button->setEventData(base::ValueMap{{"value", "x,done=true"}});

    // With n at 2, #item_$n names item_2 and @{$n * 2} gives 4. Nothing is registered for player,
    // so the second statement only raises a warning.
    HypermediaRun::dispatchAction(*button, "#item_$n.select:@{$n * 2}; #player.play", nullptr, nullptr);
    // The arguments are divided as they are written, before the values go in. This gives the three
    // pieces 7, n=3 and the whole title, and does not cut the title at its own comma.
    HypermediaRun::dispatchAction(*button, "#db.counter.update:7,n=$n+1,title=$event.value", nullptr, nullptr);
    // Raises n from 2 to 3. The n=$n+1 of the command before only worked out its argument and left
    // the variable alone.
    HypermediaRun::dispatchAction(*button, "$n += 1; $label = $event.value", nullptr, nullptr);
    EXPECT_EQ(calls, (std::vector<std::string>{"select 4", "db counter.update [7] [n=3] [title=x,done=true]"}));
    EXPECT_EQ(button->getVar("n")->value(), base::Value(3));
    EXPECT_EQ(button->getVar("label")->value(), base::Value("x,done=true"));
    EXPECT_EQ(warnings(), (std::vector<std::string>{"command: #player.play: no element with id=\"player\" takes "
                                                    "commands on this screen, so it did nothing."}));
    // The handler captures calls by reference, so it has to be taken out of the registry before
    // this test's locals go.
    MediaCommandRegistry::unregisterCommand("item_2", "select", handler);
}

TEST_F(HypermediaRunTest, UrlsTakeVariablesEncodedAndNeverTheEnginesOwn) {
    show(R"(<column><box id="btn" var-id="a b&c"><text>b</text></box></column>)");
    TalvoWidgetState* button = TalvoWidgetRegistry::byId("btn");
    ASSERT_NE(button, nullptr);
    // Gives the engine's reading a real value, so the empty y= below shows that it was held back
    // and not merely unset.
    RyxAnchors::publishScrollY(120);
    // The event's value looks like a variable itself. It must go in as plain text, as %24id, and
    // not be filled in a second time.
    button->setEventData(base::ValueMap{{"q", "$id"}});
    // The value "a b&c" becomes a%20b%26c, so its & cannot begin another parameter. A name that
    // has no value, $missing, stays as it is written.
    EXPECT_EQ(HypermediaRun::interpolateUrl(*button, "/p?id=$id&y=$scroll.y&q=$event.q&m=$missing"),
              "/p?id=a%20b%26c&y=&q=%24id&m=$missing");
    EXPECT_EQ(warnings(),
              (std::vector<std::string>{"attribute: action=\"/p?id=$id&y=$scroll.y&q=$event.q&m=$missing\": "
                                        "$scroll.y is the engine's own and never goes into a URL."}));
}

TEST_F(HypermediaRunTest, ADelayedAuthoredActionRunsLaterAndNotAfterRemoval) {
    show(R"(<column><box id="btn"><text>b</text></box></column>)");
    TalvoWidgetState* button = TalvoWidgetRegistry::byId("btn");
    ASSERT_NE(button, nullptr);
    // Built by hand, since the delay is what matters here: 500 milliseconds.
    HypermediaAction action;
    action.action = "$hits = 1";
    action.trigger = "load";
    action.method = "GET";
    action.source = "network";
    action.delay = std::chrono::milliseconds(500);
    HypermediaRun::dispatchAuthoredAction(*button, action);
    host_.pump(std::chrono::milliseconds(400));
    // After 400 milliseconds the action has not run, so the variable does not exist yet. The next
    // 200 take the time past 500.
    EXPECT_EQ(RyxPageVariables::find("hits"), nullptr);
    host_.pump(std::chrono::milliseconds(200));
    ASSERT_NE(RyxPageVariables::find("hits"), nullptr);
    EXPECT_EQ(RyxPageVariables::find("hits")->value(), base::Value(1));

    // Uses a new name, because $hits already exists and could not show whether the second action
    // ran.
    action.action = "$late = 1";
    HypermediaRun::dispatchAuthoredAction(*button, action);
    // The element goes while its delay is still running. The 600 milliseconds that follow are
    // longer than the delay, so the action would have run by then if removal had not stopped it.
    host_.pumpWidget(toolkit::SizedBox::shrink());
    host_.pump(std::chrono::milliseconds(600));
    EXPECT_EQ(RyxPageVariables::find("late"), nullptr);
}

TEST_F(HypermediaRunTest, TheFirstInvalidFieldStopsTheRequestAndARemovedInputLeavesItsForm) {
    show(R"(<column><form id="f"><box id="btn"><text>b</text></box></form></column>)");
    TalvoWidgetState* form = TalvoWidgetRegistry::byId("f");
    TalvoWidgetState* button = TalvoWidgetRegistry::byId("btn");
    ASSERT_NE(form, nullptr);
    ASSERT_NE(button, nullptr);
    std::vector<std::string> revealed;
    // A check has two functions: one answers the message, or nullopt if the field is valid, and
    // the other is called with the message to show it. Here it notes the message, so the test sees
    // which field was asked to show one.
    auto check = [&](std::optional<std::string> message) {
        return std::make_shared<RyxFieldCheck>(
            RyxFieldCheck{[message] { return message; }, [&](std::string_view text) { revealed.emplace_back(text); }});
    };
    auto valid = check(std::nullopt);
    auto second = check("Enter your email");
    auto third = check("Enter a password");
    EXPECT_EQ(HypermediaRun::formScope(*button), form);
    // Checks are asked in the order they are registered: the valid one lets the search go on, the
    // second stops it, and the third never shows its message.
    form->registerFieldCheck(valid);
    form->registerFieldCheck(second);
    form->registerFieldCheck(third);
    EXPECT_TRUE(HypermediaRun::stoppedByInvalidField(*button));
    EXPECT_EQ(revealed, std::vector<std::string>{"Enter your email"});
    // A check is taken out by its address, which is why the test keeps the shared pointers. With
    // only the valid one left, the form no longer stops the request.
    form->unregisterFieldCheck(second.get());
    form->unregisterFieldCheck(third.get());
    EXPECT_FALSE(HypermediaRun::stoppedByInvalidField(*button));
}

// #t is filled by a GET that another box sent, and #post by a POST of its own. Only the first may
// be repeated, as sending the second again would submit its data twice.
TEST_F(HypermediaRunTest, RefetchLastSwapRepeatsOnlyAGetThatFilledTheElement) {
    show(R"(<column><box id="t"><text>own</text></box>
        <box id="post" action="post:/submit" trigger="load" select="#part" swap="inner"><text>p</text></box>
        <box action="/part" trigger="load" target="#t" swap="inner"></box></column>)");
    TalvoWidgetState* target = TalvoWidgetRegistry::byId("t");
    TalvoWidgetState* posted = TalvoWidgetRegistry::byId("post");
    ASSERT_NE(target, nullptr);
    ASSERT_NE(posted, nullptr);
    // The request is remembered by the element that was filled, not by the one that sent it.
    ASSERT_TRUE(target->swaps().sourceRequest().has_value());
    EXPECT_EQ(target->swaps().sourceRequest()->url, "/part");
    // Drops the requests of the load triggers, so that only the refetches are counted.
    seen_.clear();
    EXPECT_TRUE(base::runTask(HypermediaRun::refetchLastSwap(*target)));
    EXPECT_EQ(seen_, std::vector<std::string>{"GET /part"});
    EXPECT_FALSE(base::runTask(HypermediaRun::refetchLastSwap(*posted)));
    // Still one entry: for the posted element the answer was false and nothing was sent.
    EXPECT_EQ(seen_.size(), 1u);
    // #t and #post were filled by a swap. The third box only sent a request, so it is not among
    // them.
    EXPECT_EQ(TalvoWidgetRegistry::swappedStates().size(), 2u);
}

TEST_F(HypermediaRunTest, TheSandboxIsAskedBeforeANavigateElementNavigates) {
    std::vector<std::string> routes;
    auto services = RyxRunServices::hook().get();
    // Notes the address instead of leaving the screen, so an empty list proves that navigation
    // never began.
    services.navigateTo = [&](const base::Value& route, const std::shared_ptr<RyxFetcher>&) {
        routes.push_back(route.get("attributes").get("url").asString());
    };
    auto scoped = RyxRunServices::hook().scoped(services);
    auto values = std::make_shared<ToolSandboxValues>();
    // Only the name is set, so the sandbox allows nothing, fetching included.
    values->name = "ruler";
    show(R"(<column><navigate id="nav" action="/next"><text>go</text></navigate></column>)",
         [&](toolkit::WidgetPtr page) { return ToolSandbox::make(values, page); });
    TalvoWidgetState* nav = TalvoWidgetRegistry::byId("nav");
    ASSERT_NE(nav, nullptr);
    ASSERT_FALSE(nav->config().actions().empty());
    HypermediaRun::handleTrigger(*nav, nav->config().actions().front());
    settleRyxScreen(host_);
    EXPECT_TRUE(routes.empty());
    EXPECT_EQ(warnings(), (std::vector<std::string>{"sandbox: <canvas-tool name=\"ruler\">: \"/next\" needs fetch; "
                                                    "the pad's tools= did not allow it (allow=\"fetch\")."}));

    show(R"(<column><navigate id="nav" action="/next?id=$id" var-id="7"><text>go</text></navigate></column>)");
    // The state found before went with its screen, so it has to be looked up again. Without the
    // sandbox the same kind of element navigates, and $id is filled from its own variable.
    nav = TalvoWidgetRegistry::byId("nav");
    ASSERT_NE(nav, nullptr);
    HypermediaRun::handleTrigger(*nav, nav->config().actions().front());
    settleRyxScreen(host_);
    EXPECT_EQ(routes, std::vector<std::string>{"/next?id=7"});
}

TEST_F(HypermediaRunTest, SignInRepliesAreSwappedAndASignOutWithoutSessionDoesNothing) {
    int logouts = 0;
    auto services = RyxRunServices::hook().get();
    // Answers the markup of the reply directly, so no session or server is needed to see where it
    // lands.
    services.login = []() -> base::Task<std::optional<std::string>> { co_return std::string("<text>welcome</text>"); };
    services.logout = [&]() -> base::Task<std::optional<std::string>> {
        ++logouts;
        co_return std::string("<text>bye</text>");
    };
    auto scoped = RyxRunServices::hook().scoped(services);
    show(
        R"(<column><box id="panel"><text>panel</text></box><box id="btn" target="#panel" swap="inner"><text>b</text></box></column>)");
    TalvoWidgetState* button = TalvoWidgetRegistry::byId("btn");
    ASSERT_NE(button, nullptr);
    const std::string target = "#panel";
    // There is no session, so the sign-out service is not called, and after both statements the
    // panel still shows its own text.
    HypermediaRun::dispatchAction(*button, "auth:logout; auth: login", nullptr, &target);
    settleRyxScreen(host_);
    EXPECT_EQ(logouts, 0);
    EXPECT_EQ(textsOf(host_.dumpRenderTree()), (std::vector<std::string>{"panel", "b"}));
    // This time the reply of the sign-in is put inside the target passed in, #panel, while the
    // button keeps its text.
    HypermediaRun::dispatchAction(*button, "auth:login", nullptr, &target);
    settleRyxScreen(host_);
    EXPECT_EQ(textsOf(host_.dumpRenderTree()), (std::vector<std::string>{"welcome", "b"}));
}

} // namespace
} // namespace talvoapps
