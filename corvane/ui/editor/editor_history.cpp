// The editor pane's history: the History tool's panel, the review of one version in the code area
// and the replay that takes the code area's place until "Done".

#include "base/log.h"
#include "base/task.h"
#include "corvane/models/app_session.h"
#include "corvane/services/projects/project_history_changes.h"
#include "corvane/services/projects/replay.h"
#include "corvane/ui/editor/editor_pane_state.h"
#include "corvane/ui/history/file_diff_view.h"
#include "corvane/ui/history/history_pane.h"
#include "corvane/ui/history/history_tool.h"
#include "corvane/ui/history/review_view.h"
#include "corvane/ui/kit/talvo.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/text.h"

#include <algorithm>
#include <utility>

namespace corvane {

namespace {

/// The open file's diff in a version and its text then.
struct Reviewed {
    // Both members stay empty when no file is open or when the content counts as binary.
    // loadReview hands them over even then, so the review shows an empty result instead of waiting
    // on.
    std::vector<DiffLine> lines;
    std::string text;
};

// The order of the tests matters: after a co_await the pane may be gone, so `alive` is asked
// before a member of `pane` is read. The hash test drops a result whose version is no longer the
// one under review.
bool stillReviewing(const EditorPaneState& pane, const std::weak_ptr<bool>& alive, const std::string& hash) {
    return !alive.expired() && pane.shown() && pane.reviewEntry_ && pane.reviewEntry_->hash == hash;
}

// A coroutine that outlives the call that spawned it, so it takes its arguments by value and holds
// the session through a shared pointer. After each co_await it asks stillReviewing before it
// touches the pane again.
base::Task<void> loadReview(EditorPaneState* pane, std::weak_ptr<bool> alive, std::shared_ptr<AppSession> session,
                            HistoryEntry entry, bool follow) {
    std::vector<FileChange> changes = co_await ProjectHistoryChanges::changes(session->history(), entry.hash);
    // A review started meanwhile takes the place of this one.
    if (!stillReviewing(*pane, alive, entry.hash)) co_return;
    std::set<std::string> paths;
    for (const FileChange& change : changes) paths.insert(change.path);
    // The set is copied, not moved, because the follow test below still looks the open file up in
    // it.
    pane->setState([&] { pane->reviewPaths_ = paths; });
    // The code area follows the version's first changed file that the app still has: a file the
    // version removed, or one gone since, is never opened (opening it would make it anew).
    if (follow && !changes.empty() && (!pane->file_ || !paths.count(*pane->file_))) {
        auto kept = std::find_if(changes.begin(), changes.end(),
                                 [&](const FileChange& change) { return pane->ws_.has(change.path); });
        // Passing true keeps openFile from starting a second review of the same version; this load
        // goes on with the file just opened.
        if (kept != changes.end()) pane->openFile(kept->path, true);
    }
    Reviewed shown;
    // Looked up only now because openFile above may have changed the pane's open file.
    auto changed = std::find_if(changes.begin(), changes.end(),
                                [&](const FileChange& change) { return change.path == pane->file_; });
    if (changed != changes.end()) {
        if (!FileDiffView::showsAsBinary(*changed)) {
            shown.lines = TextDiff::lineDiff(changed->before, changed->after);
            shown.text = changed->after;
        }
    } else if (pane->file_) {
        // The version left this file alone, so its text at that version is fetched and diffed
        // against itself: the rows have the same form as a real diff, with no line added or
        // removed.
        std::string text = co_await ProjectHistoryChanges::fileAt(session->history(), entry.hash, *pane->file_);
        if (!stillReviewing(*pane, alive, entry.hash)) co_return;
        if (!FileDiffView::looksBinary(text)) {
            shown.lines = TextDiff::lineDiff(text, text);
            shown.text = std::move(text);
        }
    }
    if (!stillReviewing(*pane, alive, entry.hash)) co_return;
    pane->setState([&] {
        pane->reviewLines_ = std::move(shown.lines);
        pane->reviewText_ = std::move(shown.text);
    });
}

// A failed restore is logged and goes no further. The review closes after a failure as well as
// after a success.
base::Task<void> restoring(EditorPaneState* pane, std::weak_ptr<bool> alive, std::shared_ptr<AppSession> session,
                           std::string hash) {
    try {
        co_await session->restore(hash);
    } catch (const std::exception& failure) {
        base::log("History", std::string("Could not go back: ") + failure.what());
    }
    if (!alive.expired() && pane->shown()) pane->review(std::nullopt);
}

base::Task<void> startingReplay(EditorPaneState* pane, std::weak_ptr<bool> alive, std::shared_ptr<AppSession> session) {
    // Declared outside the try so that a failure leaves an empty list, and the controller below is
    // then built with no steps.
    std::vector<ReplayStep> steps;
    try {
        // Flushed before the timeline is read, so that the entries this writes can be part of the
        // replay.
        co_await session->flushHistory();
        std::vector<HistoryEntry> timeline = co_await session->history().timeline();
        // No owning capture: GCC 12 may destroy a temporary of a co_await's expression twice.
        const ChangesOf reader = changesReader(&session->history());
        steps = co_await buildReplay(std::move(timeline), reader);
    } catch (const std::exception& failure) {
        base::log("History", std::string("Could not start the replay: ") + failure.what());
    }
    if (alive.expired() || !pane->shown()) co_return;
    // Cleared before the test for a running replay, so that neither way out of here leaves
    // startReplay blocked.
    pane->replayStarting_ = false;
    if (pane->replay_) co_return;
    auto controller = std::make_shared<ReplayController>(std::move(steps));
    pane->setState([&] {
        pane->replay_ = controller;
        // The listener holds the bare pane pointer, so it has to go before the pane does:
        // stopReplay and dispose both reset it ahead of disposing the controller.
        pane->replayListener_ = base::ListenerHandle(*controller, [pane] { pane->onReplayTick(); });
    });
    // Played last, once the listener is in place, so that the pane hears the ticks from the start.
    controller->play();
}

} // namespace

toolkit::WidgetPtr EditorPaneState::historyPane() {
    if (!session_) {
        return toolkit::Center::make(
            {.child = toolkit::Text::make({.key = toolkit::makeKey("history-scratch"),
                                           .text = "No history for a scratch file",
                                           .style = {.color = Talvo::textFaint(), .fontSize = 12}})});
    }
    std::weak_ptr<bool> alive = alive_;
    std::function<void()> replay;
    // While a replay runs the callback stays empty, and the tool is handed an empty function as
    // its onReplay.
    if (!replay_) {
        replay = [this, alive] {
            if (!alive.expired()) startReplay();
        };
    }
    return HistoryTool::make({.key = toolkit::makeKey("editor-history-tool"),
                              .session = session_,
                              .reviewed = reviewEntry_,
                              .onReview =
                                  [this, alive](std::optional<HistoryEntry> entry) {
                                      if (!alive.expired()) review(std::move(entry));
                                  },
                              .onReplay = std::move(replay)});
}

// No entry, or no session, ends the review and clears its four fields together. Otherwise the
// entry is set at once and loadReview fills in the rest later; `follow` lets that load switch the
// code area to a changed file.
void EditorPaneState::review(std::optional<HistoryEntry> entry, bool follow) {
    if (!entry || !session_) {
        setState([&] {
            reviewEntry_.reset();
            reviewLines_.reset();
            reviewText_.clear();
            reviewPaths_.clear();
        });
        return;
    }
    // Only the lines are unset here; the text and the paths of the review before stay until
    // loadReview replaces them.
    setState([&] {
        reviewEntry_ = entry;
        reviewLines_.reset();
    });
    base::spawn(loadReview(this, alive_, session_, *entry, follow), "EditorPane.review");
}

void EditorPaneState::restore(const HistoryEntry& entry) {
    if (!session_) return;
    std::weak_ptr<bool> alive = alive_;
    // The answer comes later, so the callback carries its own session and hash and asks again
    // whether the pane lives.
    askGoBack(context(), HistoryPane::restoreQuestion(entry, true), "Keep looking",
              [this, alive, session = session_, hash = entry.hash](bool yes) {
                  if (!yes || alive.expired()) return;
                  base::spawn(restoring(this, alive, session, hash), "EditorPane.restore");
              });
}

toolkit::WidgetPtr EditorPaneState::reviewView() {
    std::weak_ptr<bool> alive = alive_;
    // Needs a review in progress, since reviewEntry_ is dereferenced untested. onRestore copies
    // the entry, so the button goes back to the version it was built for.
    return ReviewView::make({.key = toolkit::makeKey("editor-review"),
                             .entry = *reviewEntry_,
                             .onRestore =
                                 [this, alive, entry = *reviewEntry_] {
                                     if (!alive.expired()) restore(entry);
                                 },
                             .onDone =
                                 [this, alive] {
                                     if (!alive.expired()) review(std::nullopt);
                                 },
                             .lines = reviewLines_});
}

void EditorPaneState::startReplay() {
    if (!session_ || replay_ || replayStarting_) return;
    // Set before the coroutine is spawned, so a second request made while the steps are still
    // being built does nothing.
    replayStarting_ = true;
    base::spawn(startingReplay(this, alive_, session_), "EditorPane.replay");
}

void EditorPaneState::stopReplay() {
    if (!replay_) return;
    // The listener goes first, so nothing that dispose announces can call back into the pane.
    replayListener_.reset();
    replay_->dispose();
    setState([&] { replay_.reset(); });
}

void EditorPaneState::onReplayTick() {
    // The empty change only asks for a rebuild: the position lives in the controller, where
    // previewInputs reads the text to show.
    if (shown()) setState([] {});
}

} // namespace corvane
