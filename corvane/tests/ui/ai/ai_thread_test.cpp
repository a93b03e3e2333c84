// The editor's AI thread: its status bar and introduction for each runtime state, and, in an editor
// pane over a real history store, requests through a scripted stand-in for the orchestrator (what
// is shown while one runs, what is saved and kept after it) and through the real orchestrator on
// the fake model engine (a held generation stopped, a writer that is not downloaded).

#include "corvane/ui/ai/ai_thread_panel.h"

#include "base/loop.h"
#include "base/task.h"
#include "corvane/models/app_session.h"
#include "corvane/services/run/preview_files.h"
#include "corvane/services/run/preview_mirror.h"
#include "corvane/tests/tools/fake_ai_runtime.h"
#include "corvane/tests/tools/git_app_fixture.h"
#include "corvane/tests/tools/host_helpers.h"
#include "corvane/ui/editor/editor_pane.h"
#include "corvane/ui/editor/editor_pane_state.h"
#include "corvane/ui/kit/talvo.h"
#include "toolkit/animation/progress_indicator.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/overlay/navigator.h"
#include "toolkit/overlay/scaffold.h"
#include "toolkit/overlay/tooltip.h"
#include "toolkit/widgets/element.h"
#include "toolkit/widgets/sized_box.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvane {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing::hasKey;

// ---- the status bar and the introduction ----------------------------------------------------------

class AiThreadViews : public ::testing::Test {
protected:
    // A null view becomes an empty box, so the pump still replaces what the last call showed and a
    // later search cannot find stale text.
    void show(toolkit::WidgetPtr view) { host.pumpWidget(Talvo::themed(view ? view : toolkit::SizedBox::make({}))); }
    bool shows(const std::string& text) { return !toolkit::find::text(host, text).empty(); }

    // Kept narrow on purpose: the height check in TheStripWrapsItsSentence needs a width at which
    // its sentence breaks over several lines.
    toolkit::HeadlessHost host{{420, 900}};
};

TEST_F(AiThreadViews, TheStatusBarFollowsThePhase) {
    struct Row {
        AiPhase phase;
        bool brainReady, plannerLocated;
        double fraction;
        const char* text; // none: the bar takes no room
    };
    // Rows that share a phase differ in one fact and pin down what it changes. A fraction of 0.375
    // is 37.5 percent and must read 37%, cut down and not rounded up. In the ready phase without
    // the brain, the notice appears only when the planner was located; with no planner to wait for
    // there is no bar.
    const Row rows[] = {
        {AiPhase::locating, false, false, 0, "Checking for on-device model…"},
        {AiPhase::idle, false, false, 0, "Checking for on-device model…"},
        {AiPhase::needsDownload, false, false, 0, "On-device AI models (~7.9 GB) — download to enable."},
        {AiPhase::downloading, false, false, 0, "Downloading model… 0%"},
        {AiPhase::downloading, false, false, 0.375, "Downloading model… 37%"},
        {AiPhase::starting, false, false, 0, "Loading model into memory…"},
        {AiPhase::error, false, false, 0, "AI unavailable: load threw: bad file"},
        {AiPhase::ready, false, true, 0, "Orchestrator brain loading — the fast router plans meanwhile."},
        {AiPhase::ready, false, false, 0, nullptr},
        {AiPhase::ready, true, true, 0, nullptr},
    };
    for (const Row& row : rows) {
        // The fraction and the error are set afterwards, and the error only for the error phase,
        // so the other rows run with the defaults of AiFacts.
        AiFacts facts{.phase = row.phase, .brainReady = row.brainReady, .plannerLocated = row.plannerLocated};
        facts.downloadFraction = row.fraction;
        if (row.phase == AiPhase::error) facts.error = "load threw: bad file";
        int asked = 0;
        toolkit::WidgetPtr bar = AiThreadPanel::statusBar(facts, [&] { ++asked; });
        // A row without text expects a null widget, not an empty one, and the loop moves on before
        // anything is pumped.
        EXPECT_EQ(bar == nullptr, row.text == nullptr) << static_cast<int>(row.phase);
        if (!bar) continue;
        show(bar);
        EXPECT_TRUE(shows(row.text)) << row.text;
        if (row.phase == AiPhase::downloading) {
            auto bars = toolkit::find::byType<toolkit::LinearProgressIndicator>(host);
            ASSERT_EQ(bars.size(), 1u);
            // The indicator's value is optional, and an empty one means indeterminate. At 0 the
            // bar has no progress to draw and must leave it empty; at 0.375 it must pass a value.
            const auto& value = static_cast<const toolkit::LinearProgressIndicator&>(bars[0].widget()).args.value;
            EXPECT_EQ(value.has_value(), row.fraction > 0) << "indeterminate at 0";
        }
        if (row.phase == AiPhase::needsDownload || row.phase == AiPhase::error) {
            // Download and retry have different keys but end in the same callback. The counter
            // starts at 0 for each row, so one tap must give exactly one call.
            testing::tapKey(host, row.phase == AiPhase::error ? "ai-strip-retry" : "ai-strip-download");
            EXPECT_EQ(asked, 1);
        }
    }
    // The offer counts the planner only where it is used.
    AiFacts small{.phase = AiPhase::needsDownload, .plannerUsed = false};
    // The table above leaves plannerUsed at its default and expects about 7.9 GB. With it off the
    // offer drops to about 2.9 GB, so the planner's share is the 5.0 GB between them.
    EXPECT_EQ(AiThreadPanel::downloadOffer(small), "On-device AI models (~2.9 GB) — download to enable.");
}

// A sentence in the strip is shown whole: in a narrow panel it takes the lines it needs.
TEST_F(AiThreadViews, TheStripWrapsItsSentence) {
    const std::string sentence = "Corvane could not download its list of models from models.example (no network). "
                                 "Connect to the internet and press Try again.";
    // The same sentence is both the error and the list failure, yet the bar is expected to show it
    // once, after its usual prefix.
    const AiFacts offline{.phase = AiPhase::error, .error = sentence, .listFailure = sentence};
    show(AiThreadPanel::statusBar(offline, {}));
    const auto found = toolkit::find::text(host, "AI unavailable: " + sentence);
    // Prefix and sentence must sit in a single text widget, since the height measured below is
    // that of this one widget.
    ASSERT_EQ(found.size(), 1u);
    EXPECT_GT(found[0].rect.height(), 40) << "three lines or more, not two cut short";
}

TEST_F(AiThreadViews, TheIntroductionSaysWhereEachModelStands) {
    using Mood = AiThreadPanel::Mood;
    struct Row {
        AiFacts facts;
        Mood writerMood;
        const char* writer;
        Mood plannerMood;
        const char* planner;
    };
    // The two statuses are worked out independently: the last row has a writer still loading
    // beside a planner that is loaded. An error phase without an error text must fall back to
    // "unknown error". The first three rows are used again by index below, so a new row belongs at
    // the end.
    const Row rows[] = {
        {{.phase = AiPhase::ready, .ready = true, .writerTrained = true},
         Mood::good,
         "Loaded: trained on RYX.",
         Mood::bad,
         "Not installed: simple rules plan instead, and questions get the reference."},
        {{.phase = AiPhase::ready, .ready = true, .writerTrained = false, .plannerLocated = true},
         Mood::bad,
         "Loaded, but untrained: the base model is standing in.",
         Mood::open,
         "Loading…"},
        {{.phase = AiPhase::needsDownload},
         Mood::bad,
         "Not downloaded yet.",
         Mood::bad,
         "Not installed: simple rules plan instead, and questions get the reference."},
        {{.phase = AiPhase::error},
         Mood::bad,
         "Could not start: unknown error",
         Mood::bad,
         "Not installed: simple rules plan instead, and questions get the reference."},
        {{.phase = AiPhase::starting, .brainReady = true}, Mood::open, "Loading…", Mood::good, "Loaded."},
    };
    for (const Row& row : rows) {
        // The expected text is turned into a std::string so that the pairs compare characters; two
        // const char pointers would compare addresses.
        EXPECT_EQ(AiThreadPanel::writerStatus(row.facts), std::make_pair(row.writerMood, std::string(row.writer)));
        EXPECT_EQ(AiThreadPanel::plannerStatus(row.facts), std::make_pair(row.plannerMood, std::string(row.planner)));
    }
    show(AiThreadPanel::emptyThread(rows[1].facts));
    EXPECT_TRUE(hasKey(host, "ai-intro"));
    EXPECT_TRUE(shows("Standing in until the trained one is here: an untrained 1.5B coding model (Qwen2.5 Coder). It "
                      "writes the code, held to RYX's grammar as it goes, so it can only use tags that exist."));
    EXPECT_TRUE(shows("THE MODELS"));
    EXPECT_TRUE(shows("WHO DOES WHAT"));
    EXPECT_TRUE(shows("“what can RYX do?”"));
    show(AiThreadPanel::emptyThread(rows[0].facts));
    EXPECT_TRUE(shows("A 4B model (Qwen3) fine-tuned on RYX. It writes the code, held to RYX's grammar as it goes, so "
                      "it can only use tags that exist."));
    // No writer loaded is not a trained one: what is said is of the one to come.
    show(AiThreadPanel::emptyThread(rows[2].facts));
    EXPECT_TRUE(shows("Not loaded yet. The trained one is a 4B model (Qwen3) fine-tuned on RYX; it writes the code, "
                      "held to RYX's grammar as it goes, so it can only use tags that exist."));
    EXPECT_TRUE(toolkit::find::textContaining(host, "A 4B model (Qwen3) fine-tuned").empty());
}

// ---- requests in an editor pane --------------------------------------------------------------------

constexpr const char* kAiHome = "<app>\n  <screen>\n    <main>\n      <h1>Hello</h1>\n    </main>\n  </screen>\n</app>";
// AValidScreenFromTheWriterIsSavedAndShown also feeds this text to the fake engine as the model's
// reply and expects the run to succeed, so it has to stay a valid screen. Several tests look for
// its Login heading.
constexpr const char* kLogin = "<app>\n  <screen>\n    <main>\n      <h1>Login</h1>\n      <input name=\"email\" "
                               "type=\"email\" />\n    </main>\n  </screen>\n</app>";

AgentStep aiStep(StepKind kind, std::string title, std::string detail, bool ok = true) {
    return AgentStep{kind, std::move(title), std::move(detail), ok, {}};
}

// Fills only what the pane's tests need; the rest of the run keeps its defaults, and a caller sets
// alsoWrote itself when a run touched a second file.
FileResult result(std::string path, FileOp op, bool ok, std::vector<AgentStep> steps = {}) {
    FileResult out;
    out.path = std::move(path);
    out.op = op;
    out.run.ok = ok;
    out.run.steps = std::move(steps);
    return out;
}

/// One scripted request: the test decides when it ends and with what.
struct Script {
    // Holds each request as the pane handed it over, after any trimming, so tests can check both
    // the text and the number of requests.
    std::vector<std::string> requests;
    std::optional<base::Completer<void>> gate; // set: the request waits for it
    // Called once the gate has opened, so workspace writes made inside it land at the end of the
    // request. It may also throw, and the exception then leaves through the task to the pane.
    std::function<AgentTurn(const std::string&)> answer;
};

// The request is taken by value because a coroutine keeps its parameters in its frame, and the
// text must survive the wait at the gate. The script stays a pointer, so a test can set the answer
// or open the gate while the request is waiting.
base::Task<AgentTurn> scripted(Script* script, std::string request) {
    // Recorded before the wait, so a test can see that a request has arrived while it is still
    // held.
    script->requests.push_back(request);
    if (script->gate) co_await script->gate->task();
    co_return script->answer(request);
}

class AiThreadPane : public testing::GitAppFixture {
protected:
    AiThreadPane() : GitAppFixture({{"home.ryx", kAiHome}}) {}

    // By default requests go to the script. With scriptedTurns false no runner is set, and the
    // pane has to use the runtime it was given.
    EditorPaneState& show(AiRuntime* runtime = nullptr, bool scriptedTurns = true) {
        host = std::make_unique<toolkit::HeadlessHost>(toolkit::Size{1600, 1000});
        EditorPaneArgs args{.controller = controller.get(), .session = session, .preferences = &preferences};
        args.ai = runtime;
        if (scriptedTurns)
            args.runRequest = [this](std::string request) { return scripted(&script, std::move(request)); };
        host->pumpWidget(Talvo::themed(toolkit::ScaffoldMessenger::make(
            {.child = toolkit::Navigator::make({.home = EditorPane::make(std::move(args))})})));
        host->pump(100ms);
        auto found = toolkit::find::byType<EditorPane>(*host);
        EXPECT_EQ(found.size(), 1u);
        // Tests drive and inspect the state directly through this pointer. It is good only while
        // the pane is mounted: after a test pumps another root widget it must not be used again.
        pane = static_cast<EditorPaneState*>(static_cast<toolkit::StatefulElement*>(found[0].element)->state());
        pane->setState([&] { pane->setTool("ai"); });
        host->pump(100ms);
        return *pane;
    }
    // Sets the field's text in one go instead of sending key events, which lets tests enter
    // control characters and a request of 100,005 characters.
    void type(const std::string& text) {
        pane->aiInput_->setText(text);
        host->pump();
    }
    // A key press instead of a tap, so sending can still be tried while a request runs and the
    // send button is not there.
    void send() { testing::pressKey(*host, toolkit::LogicalKeyboardKey::enter); }
    // A failed ASSERT in here leaves only this helper, not the test that called it, so callers
    // check the outcome themselves.
    void ask(const std::string& text) {
        ASSERT_TRUE(hasKey(*host, "ai-input"));
        testing::tapKey(*host, "ai-input");
        type(text);
        testing::tapKey(*host, "ai-send");
    }
    /// Frames over a few seconds of the host's clock (the history's delay), with the loop's work.
    void drain() {
        // The predicate is never true, so each turn of the loop runs to its limit. Sixteen frames
        // of 250 ms move the host's clock on by 4 seconds.
        for (int i = 0; i < 16; ++i) {
            base::Loop::runUntil([] { return false; }, 10);
            host->pump(250ms);
        }
    }
    /// The number of versions in the app's history, once it is idle.
    std::size_t versions() {
        // Lets delayed saves reach the history first; otherwise a version still on its way would
        // be missed by the count.
        drain();
        std::optional<std::size_t> count;
        // The lambda captures nothing and takes pointers as parameters. Captures live in the
        // lambda object, which is gone after this statement, while parameters are kept in the
        // coroutine's frame.
        base::spawn(
            [](AppSession* kept, std::optional<std::size_t>* out) -> base::Task<void> {
                // Waiting for idle before reading the timeline makes the count include a version
                // that is just being written.
                co_await kept->history().idle();
                const auto timeline = co_await kept->history().timeline();
                *out = timeline.size();
            }(session.get(), &count),
            "count versions");
        settle([&] { return count.has_value(); });
        return count.value_or(0);
    }
    // Does not wait for the history to be idle, so call it after versions(). An empty timeline
    // gives an empty string, which still ends the wait because the optional is then set.
    std::string newestMessage() {
        std::optional<std::string> message;
        base::spawn(
            [](AppSession* kept, std::optional<std::string>* out) -> base::Task<void> {
                const auto timeline = co_await kept->history().timeline();
                *out = timeline.empty() ? std::string() : timeline.front().message;
            }(session.get(), &message),
            "newest message");
        settle([&] { return message.has_value(); });
        return message.value_or("");
    }
    bool idle() { return !pane->aiBusy_; }

    Script script;
    EditorPaneState* pane = nullptr;
};

TEST_F(AiThreadPane, ABlankRequestDoesNothingAndTheIntroductionStays) {
    show();
    ASSERT_TRUE(hasKey(*host, "ai-intro")) << "no runtime: the introduction of a ready writer";
    // The last entry is three characters long: two control characters and a space. Alone they
    // count as blank, though OddRequestsRunAsTypedAndALongThreadFollowsItsEnd shows that control
    // characters inside a real request are kept.
    for (const std::string& blank : std::vector<std::string>{"", "   ", "\t\n \r", std::string("\x01\x1f ", 3)}) {
        type(blank);
        testing::tapKey(*host, "ai-send");
        EXPECT_EQ(pane->aiInput_->text(), blank) << "the field keeps its text";
    }
    EXPECT_TRUE(script.requests.empty());
    EXPECT_TRUE(pane->thread_.empty());
}

TEST_F(AiThreadPane, AQuestionShowsNoStepsWhileItRunsAndEndsAsAnAnswer) {
    show();
    // The gate must be set before the request is sent, or the turn could end before the running
    // state is looked at.
    script.gate.emplace();
    // The flag chooses the source line under the answer: false names the built-in manual, true, as
    // in AThrowingOrchestratorEndsTheTurnAndKeepsWhatFinished, the on-device tutor.
    script.answer = [](const std::string&) { return AgentTurn::ofAnswer(QaAnswer{"RYX builds apps.", false}); };
    ask("what can RYX do?");
    ASSERT_EQ(script.requests, std::vector<std::string>{"what can RYX do?"});
    EXPECT_TRUE(pane->pendingIsQuestion_);
    // The scripted runner reports no steps, so the test delivers one by hand, as the orchestrator
    // would during a turn.
    pane->onStep(aiStep(StepKind::plan, "Plan · offline router", "answer a question"));
    host->pump();
    EXPECT_TRUE(hasKey(*host, "ai-pending"));
    EXPECT_FALSE(hasKey(*host, "ai-step")) << "a question shows no step tiles";
    EXPECT_TRUE(hasKey(*host, "ai-stop"));
    EXPECT_FALSE(hasKey(*host, "ai-send")) << "the spinner stands in for the send button";
    EXPECT_FALSE(toolkit::find::textContaining(*host, "Working…").empty());

    // Enter again while it runs does nothing.
    type("make it blue");
    send();
    send();
    EXPECT_EQ(script.requests.size(), 1u);

    script.gate->complete();
    ASSERT_TRUE(settle([&] { return idle(); }));
    host->pump();
    EXPECT_TRUE(hasKey(*host, "ai-answer"));
    EXPECT_TRUE(shows("grounded · the built-in manual (tutor not running)"));
    EXPECT_FALSE(hasKey(*host, "ai-pending"));
}

TEST_F(AiThreadPane, ABuildRequestSavesExactlyItsValidFilesAsOneVersionNamedByTheRequest) {
    show();
    // Only the difference is checked later, so the test does not depend on how many versions the
    // app starts with.
    const std::size_t before = versions();
    script.answer = [this](const std::string& request) {
        // As the target runs would: valid files and the entry a page moved its data into; the
        // failed file wrote nothing.
        pane->ws_.write("login.ryx", kLogin);
        // The added newline makes this text differ from the file on disk, so the test can tell a
        // saved home.ryx from one that was left alone.
        pane->ws_.write("home.ryx", std::string(kAiHome) + "\n");
        pane->ws_.setActive("login.ryx");
        // The turn mixes three kinds of result: one that succeeded, one that failed and one
        // without a path. Only the first may lead to files being saved.
        FileResult login = result(
            "login.ryx", FileOp::create, true,
            {aiStep(StepKind::plan, "Plan · offline router", "inner plan"), aiStep(StepKind::check, "Check", "valid")});
        // No result has home.ryx as its path, so this list is the only place where the turn says
        // that the file was written.
        login.alsoWrote = {"home.ryx"};
        return AgentTurn::ofEntry(ThreadEntry{
            request,
            {login, result("broken.ryx", FileOp::create, false, {aiStep(StepKind::review, "Review", "Failed", false)}),
             result("", FileOp::edit, true, {aiStep(StepKind::tool, "search", "looked up")})},
            {aiStep(StepKind::plan, "Plan · offline router", "create login.ryx, broken.ryx")}});
    };
    ask("make a login screen with email and password");
    ASSERT_TRUE(settle([&] { return idle(); }));
    host->pump();
    // A failed file gets a badge as well, so the thread shows the attempt although nothing was
    // saved for it.
    EXPECT_TRUE(hasKey(*host, "ai-badge-login.ryx"));
    EXPECT_TRUE(hasKey(*host, "ai-badge-broken.ryx"));
    EXPECT_TRUE(shows("looked up")) << "a result without a path shows its steps without a badge";
    EXPECT_TRUE(toolkit::find::textContaining(*host, "inner plan").empty()) << "plan steps inside a run are hidden";
    EXPECT_EQ(toolkit::find::textContaining(*host, "create login.ryx, broken.ryx").size(), 1u);

    // Saving goes on after the turn has stopped being busy, so the disk is polled instead of read
    // once.
    EXPECT_TRUE(settle([&] { return onDisk("login.ryx") == kLogin; }));
    EXPECT_TRUE(settle([&] { return onDisk("home.ryx") == std::string(kAiHome) + "\n"; }))
        << "the entry the page rewrote is saved too";
    EXPECT_FALSE(fs::exists(fs::path(session->app().dir) / "broken.ryx"));
    // The pane moves to the file that the answer made active in the workspace, and that file gets
    // a tab.
    EXPECT_EQ(pane->file_, std::optional<std::string>("login.ryx"));
    EXPECT_NE(std::find(pane->tabs_.begin(), pane->tabs_.end(), "login.ryx"), pane->tabs_.end());
    EXPECT_NE(pane->code_->text().find("Login"), std::string::npos);

    EXPECT_EQ(versions(), before + 1) << "one version for the turn; the tidy of the code field adds none";
    EXPECT_EQ(newestMessage(), "make a login screen with email and password");

    // Tapping a badge opens its file.
    pane->openFile("home.ryx");
    host->pump();
    // login.ryx was already the open file after the turn; home.ryx is opened first so that the tap
    // has something to change.
    testing::tapKey(*host, "ai-badge-login.ryx");
    EXPECT_EQ(pane->file_, std::optional<std::string>("login.ryx"));
}

// The page a request made is what the preview shows after the turn, though a sync of the
// preview's folders begun while the request ran, before the page was there, ends after the turn
// (its files were put in the folder before the page was).
TEST_F(AiThreadPane, ThePageARequestMadeIsShownThoughASyncBegunBeforeItEndsAfterTheTurn) {
    show();
    PreviewFiles* files = pane->preview_->files();
    ASSERT_NE(files, nullptr);
    // The folder has to exist and earlier work has to settle before the test begins; otherwise the
    // first plan change counted below could come from the pane's opening.
    ASSERT_TRUE(settle([&] { return files->filesFolderMade(); }));
    drain();
    script.gate.emplace();
    script.answer = [this](const std::string& request) {
        pane->ws_.write("login.ryx", kLogin);
        pane->ws_.setActive("login.ryx");
        return AgentTurn::ofEntry(ThreadEntry{request, {result("login.ryx", FileOp::create, true)}, {}});
    };
    ask("make a login screen with email and password");

    // The earlier sync mirrors the app, then its filling of the files folder waits behind a held
    // turn of the app's file lane while the request ends.
    int plans = 0;
    // The counter is declared before the handle, so the handle is destroyed first and the listener
    // cannot touch a counter that is gone.
    const base::ListenerHandle counting(files->planChanges(), [&] { ++plans; });
    // Begun while the gate is still closed, so this sync sees a workspace without login.ryx.
    pane->preview_->syncPreviewDir(pane->ws_);
    // Keeps the file lane blocked until it is let go. It is a guard object because a failed ASSERT
    // returns early, and the lane would then stay blocked for good.
    struct LaneHold {
        std::promise<void> promise;
        bool held = true;
        void letGo() {
            // Setting a promise twice throws. The exchange lets the explicit call and the
            // destructor both run, with only the first having an effect.
            if (std::exchange(held, false)) promise.set_value();
        }
        ~LaneHold() { letGo(); }
    } hold;
    // The job blocks the thread it runs on until letGo, so it must not run on the test's own
    // thread. The shared future makes the lambda copyable, which a plain future would not.
    base::spawn(PreviewMirror::forApp(session->app().id, [held = hold.promise.get_future().share()] { held.wait(); }),
                "held lane");
    ASSERT_TRUE(settle([&] { return plans > 0; })) << "the earlier sync has mirrored the app";
    script.gate->complete();
    ASSERT_TRUE(settle([&] { return idle(); }));
    // Checked while the lane is still held: the choice of page is made when the turn ends and does
    // not wait for the sync.
    EXPECT_EQ(files->pageToShow(), std::optional<std::string>("login.ryx"));
    hold.letGo();
    // Shown with the text the code field holds (the turn's text as the field lays it out), once the
    // check of the field has handed that text to the preview, whenever that check ends.
    EXPECT_TRUE(settle([&] {
        // All three must hold at once: the right page, no take still running that could replace
        // it, and the field's current text. A page seen only in passing does not end the wait.
        return files->shownPage() == std::optional<std::string>("login.ryx") && files->takesRunning() == 0 &&
               files->shownPageText() == std::optional<std::string>(pane->code_->text());
    })) << "the preview shows "
        << files->shownPage().value_or("the entry") << " with " << files->shownPageText().value_or("no text");
    EXPECT_NE(pane->code_->text().find("<h1>Login</h1>"), std::string::npos);
    // Lets work that is still under way finish before the fixture is torn down.
    drain();
}

TEST_F(AiThreadPane, AThrowingOrchestratorEndsTheTurnAndKeepsWhatFinished) {
    show();
    script.answer = [this](const std::string&) -> AgentTurn {
        // Written before the throw, so the file is in the workspace but no result ever names it.
        // The pane has to find out by itself what was finished.
        pane->ws_.write("done.ryx", kLogin);
        throw std::runtime_error("the planner broke");
    };
    ask("add a done screen and a broken one");
    ASSERT_TRUE(settle([&] { return idle(); }));
    host->pump();
    EXPECT_FALSE(pane->pendingRequest_);
    ASSERT_EQ(pane->thread_.size(), 1u);
    const auto& entry = std::get<ThreadEntry>(pane->thread_[0]);
    // The orchestrator returned no entry, so this one is the pane's own: a single failed review
    // step carrying the exception's text after "Failed: ".
    ASSERT_EQ(entry.steps.size(), 1u);
    EXPECT_EQ(entry.steps[0].kind, StepKind::review);
    EXPECT_FALSE(entry.steps[0].ok);
    EXPECT_EQ(entry.steps[0].detail, "Failed: the planner broke");
    EXPECT_TRUE(settle([&] { return onDisk("done.ryx") == kLogin; })) << "what finished ok is saved";
    // The field takes the next request.
    script.answer = [](const std::string&) { return AgentTurn::ofAnswer(QaAnswer{"Yes.", true}); };
    ask("is it done?");
    // The count of two shows that the failed turn stays in the thread and the answer is added
    // after it.
    ASSERT_TRUE(settle([&] { return idle() && pane->thread_.size() == 2; }));
    host->pump();
    EXPECT_TRUE(shows("grounded · on-device tutor"));
}

TEST_F(AiThreadPane, PathsThatLeaveTheAppAreNeverWritten) {
    fs::create_directories(temp / "outside");
    std::error_code error;
    // Gives the app a folder whose name lies inside it but whose files would land outside, which a
    // check of the path's text alone cannot notice. The error code turns a failed link into a
    // failed assertion instead of an exception.
    fs::create_directory_symlink(temp / "outside", fs::path(session->app().dir) / "link", error);
    ASSERT_FALSE(error);
    show();
    // Each path is refused for its own reason: a step to the parent, an absolute path, one folder
    // down and two up (which ends above the app), an empty segment, and a link that leads out.
    const std::vector<std::string> paths = {"../escape.ryx", "/tmp/absolute.ryx", "a/../../b.ryx", "a//b.ryx",
                                            "link/through.ryx"};
    script.answer = [&](const std::string& request) {
        std::vector<FileResult> results;
        for (const std::string& path : paths) {
            // Each file is in the workspace and its result claims success, so nothing but the
            // pane's own path check stands between it and the disk.
            pane->ws_.write(path, kLogin);
            results.push_back(result(path, FileOp::create, true));
        }
        return AgentTurn::ofEntry(ThreadEntry{request, results, {}});
    };
    ask("write everywhere");
    ASSERT_TRUE(settle([&] { return idle(); }));
    // That a file is absent cannot be waited for, so time is given for a wrong save to happen
    // before the checks.
    drain();
    EXPECT_FALSE(fs::exists(temp / "escape.ryx"));
    EXPECT_FALSE(fs::exists("/tmp/absolute.ryx"));
    EXPECT_FALSE(fs::exists(temp / "outside" / "through.ryx"));
    // Looks at the whole folder, so a file left there under some other name is caught too.
    EXPECT_TRUE(fs::is_empty(temp / "outside"));
}

TEST_F(AiThreadPane, ClosingThePaneOrChangingAFileOutsideWhileATurnRunsSavesNothingOfIt) {
    show();
    script.gate.emplace();
    script.answer = [this](const std::string& request) {
        pane->ws_.write("home.ryx", "<p>From the agent</p>");
        return AgentTurn::ofEntry(ThreadEntry{request, {result("home.ryx", FileOp::edit, true)}, {}});
    };
    ask("make the heading larger");
    // Outside, the file changes while the turn runs.
    ASSERT_TRUE(base::writeFile(fs::path(session->app().dir) / "home.ryx", "<p>Written outside</p>").ok());
    // Reports the change directly, so the test does not depend on when a file watcher would notice
    // it.
    session->noteOutside((fs::path(session->app().dir) / "home.ryx").string());
    // The gate may open only after the pane has noted the change; if the turn ended sooner, the
    // agent's text could be saved over it.
    ASSERT_TRUE(settle([&] { return pane->changedInTurn_.count("home.ryx") > 0; }));
    script.gate->complete();
    ASSERT_TRUE(settle([&] { return idle(); }));
    drain();
    EXPECT_EQ(onDisk("home.ryx"), "<p>Written outside</p>") << "the file changed outside is skipped";

    // The pane goes away while the next turn runs: nothing saved, nothing appended, no crash.
    script.gate.emplace();
    // Unlike the first answer, this one does not touch the pane's workspace: by the time it runs,
    // the pane and its state are gone.
    script.answer = [](const std::string& request) {
        return AgentTurn::ofEntry(ThreadEntry{request, {result("home.ryx", FileOp::edit, true)}, {}});
    };
    ask("and again");
    // Makes sure the request is really under way; removing an idle pane would prove nothing.
    ASSERT_EQ(script.requests.size(), 2u);
    host->pumpWidget(toolkit::SizedBox::make({}));
    script.gate->complete();
    drain();
    EXPECT_EQ(onDisk("home.ryx"), "<p>Written outside</p>");
}

TEST_F(AiThreadPane, OddRequestsRunAsTypedAndALongThreadFollowsItsEnd) {
    show();
    script.answer = [](const std::string& request) { return AgentTurn::ofEntry(ThreadEntry{request, {}, {}}); };
    const std::string longRequest = "make " + std::string(100000, 'x');
    // The space after the second escape is needed: a hex escape takes in every hex digit that
    // follows, and the b of blue is one. The last request shows the trimming, where outer spaces
    // go and the inner tab stays.
    const std::vector<std::string> requests = {longRequest, "make \x01\x02 blue", "اجعل العنوان أكبر",
                                               "  make it\tbig  "};
    for (const std::string& request : requests) {
        // One at a time, because a request sent while another is running is ignored.
        ask(request);
        ASSERT_TRUE(settle([&] { return idle(); }));
    }
    ASSERT_EQ(script.requests.size(), 4u);
    EXPECT_EQ(script.requests[0].size(), longRequest.size());
    EXPECT_EQ(script.requests[1], "make \x01\x02 blue");
    EXPECT_EQ(script.requests[3], "make it\tbig");

    // Put straight into the thread, which is quicker than 500 requests. With the four turns before
    // and the one after, the thread holds 505 entries.
    for (int i = 0; i < 500; ++i) pane->thread_.emplace_back(ThreadEntry{"make turn " + std::to_string(i), {}, {}});
    ask("make the last one");
    ASSERT_TRUE(settle([&] { return idle(); }));
    // Two frames, since where the end lies is known only once the longer thread has been laid out.
    host->pump(100ms);
    host->pump(100ms);
    ASSERT_TRUE(shows("make the last one"));
    const auto last = toolkit::find::textContaining(*host, "make the last one");
    ASSERT_FALSE(last.empty());
    const auto area = toolkit::find::byKey(*host, toolkit::makeKey("ai-thread"));
    ASSERT_FALSE(area.empty());
    // Together with the next check this puts the last request wholly inside the thread's visible
    // height, neither below its edge nor scrolled past.
    EXPECT_LE(last.front().rect.bottom, area.front().rect.bottom) << "the thread shows its end";
    EXPECT_GE(last.front().rect.top, area.front().rect.top);
}

TEST_F(AiThreadPane, ALongThreadGoesAwayWithThePaneWhileStepsArrive) {
    show();
    // The entries name the same file and carry the same steps, so the thread is full of children
    // that look alike and must still be kept apart.
    for (int i = 0; i < 100; ++i)
        pane->thread_.emplace_back(
            ThreadEntry{"make turn " + std::to_string(i),
                        {result("a.ryx", FileOp::create, true, {aiStep(StepKind::check, "Check", "valid")})},
                        {aiStep(StepKind::plan, "Plan · offline router", "create a.ryx")}});
    script.gate.emplace();
    script.answer = [](const std::string& request) { return AgentTurn::ofEntry(ThreadEntry{request, {}, {}}); };
    ask("make one more");
    // The running request's steps shrink as well as grow (siblings that share a key broke that).
    for (int i = 0; i < 120; ++i) {
        pane->onStep(aiStep(StepKind::check, "Check", "valid"));
        host->pump();
        // Cuts the steps back to one after the 50th and the 100th. The next frame then goes from
        // 50 or more tiles to two, and the loop ends with 21.
        if (i % 50 == 49) pane->pendingSteps_.resize(1);
    }
    script.gate->complete();
    ASSERT_TRUE(settle([&] { return idle(); }));
    host->pumpWidget(toolkit::SizedBox::make({}));
    EXPECT_TRUE(toolkit::find::byKey(*host, toolkit::makeKey("ai-thread")).empty());
}

// ---- over the real orchestrator and the fake model engine ---------------------------------------------

class AiThreadEngine : public AiThreadPane {
protected:
    // A test that stops at a failed ASSERT may leave a generation waiting in the fake engine. It
    // is released before the base fixture closes things down, so that nothing there waits for it.
    void TearDown() override {
        engine.fake.hold(false);
        AiThreadPane::TearDown();
    }
    // The model is placed before the start, which looks for it; AWriterNotDownloadedSaysSo leaves
    // that step out and gets no ready writer. The start is run to its end here, so tests can show
    // the pane right away.
    void startWriter() {
        engine.placeWriter();
        runtime->setAllowed(true);
        base::runTask(runtime->ensureStarted());
        ASSERT_EQ(runtime->phase(), AiPhase::ready) << runtime->error().value_or("");
    }
    // Call it only after a turn has ended in an entry: the thread must not be empty, and std::get
    // throws if its last item is an answer.
    const ThreadEntry& lastEntry() { return std::get<ThreadEntry>(pane->thread_.back()); }

    // Members are built in this order, so HOME points to the temporary folder before the runtime
    // exists and until it is gone. The two members after the engine only refer into it and must
    // stay below it.
    testing::ScopedEnv home{"HOME", temp.string()};
    testing::FakeAiRuntime engine{temp / "models"};
    AiRuntime* runtime = engine.runtime.get();
    testing::FakeLlama& fake = engine.fake;
};

TEST_F(AiThreadEngine, AHeldGenerationIsStoppedAndItsFileWritesNothing) {
    startWriter();
    show(runtime, false);
    fake.hold(true);
    ask("make a login screen with email and password");
    // Without this wait the stop could arrive before the writer had begun, and the test would no
    // longer cover a generation cut off midway.
    ASSERT_TRUE(fake.waitUntilHeld());
    ASSERT_TRUE(settle([&] { return !pane->pendingSteps_.empty(); }));
    host->pump();
    EXPECT_EQ(pane->pendingSteps_.front().title, "Plan · offline router");
    ASSERT_TRUE(hasKey(*host, "ai-stop"));
    testing::tapKey(*host, "ai-stop");
    ASSERT_TRUE(settle([&] { return idle(); }));
    host->pump();
    // A stopped run still leaves a result in the thread, marked as failed, so the user can see
    // what was given up.
    ASSERT_FALSE(lastEntry().results.empty());
    EXPECT_FALSE(lastEntry().results.front().run.ok);
    EXPECT_FALSE(fs::exists(fs::path(session->app().dir) / "login.ryx"));
    // The workspace is checked as well as the disk, since a half-written page left there could be
    // picked up by a later save.
    EXPECT_FALSE(pane->ws_.has("login.ryx"));
    fake.hold(false);
}

TEST_F(AiThreadEngine, AWriterNotDownloadedSaysSo) {
    runtime->setAllowed(true);
    base::runTask(runtime->ensureStarted());
    // Either phase is accepted, and the message expected below is chosen to match.
    ASSERT_TRUE(runtime->phase() == AiPhase::needsDownload || runtime->phase() == AiPhase::error);
    show(runtime, false);
    // Showing the thread looks for the models again; the request goes in once that has ended.
    ASSERT_TRUE(
        settle([&] { return runtime->phase() == AiPhase::needsDownload || runtime->phase() == AiPhase::error; }));
    ask("make a login screen with email and password");
    ASSERT_TRUE(settle([&] { return idle(); }));
    host->pump();
    // The phase is read after the turn, so the expected sentence fits the state the runtime is in
    // by then.
    const std::string expected = runtime->phase() == AiPhase::needsDownload
                                     ? "The on-device model is not downloaded yet: download it from the AI pane."
                                     : "The on-device model could not start: " + runtime->error().value_or("");
    EXPECT_FALSE(toolkit::find::textContaining(*host, expected).empty()) << expected;
    // A writer that is absent must not be reported as loading, which would leave the user waiting
    // for something that never comes.
    EXPECT_TRUE(toolkit::find::textContaining(*host, "On-device model is still loading.").empty());
}

TEST_F(AiThreadEngine, AValidScreenFromTheWriterIsSavedAndShown) {
    startWriter();
    show(runtime, false);
    // Queued before the request, so the reply is there when the writer is asked to generate.
    fake.pushReply(kLogin);
    ask("make a login screen with email and password");
    ASSERT_TRUE(settle([&] { return idle(); }));
    host->pump();
    ASSERT_FALSE(lastEntry().results.empty());
    const FileResult& login = lastEntry().results.front();
    EXPECT_TRUE(login.run.ok) << login.run.summary;

    // The model's reply holds only markup, so the file name has to come from the planning of the
    // request.
    EXPECT_EQ(login.path, "login.ryx");
    drain();
    // Looks for the heading instead of comparing the whole file, because the code field may lay
    // the text out anew before it is saved.
    EXPECT_NE(onDisk("login.ryx").find("Login"), std::string::npos);
    EXPECT_EQ(pane->file_, std::optional<std::string>("login.ryx"));
}

} // namespace
} // namespace corvane
