/*
 * Shows an app's versions as a replay beside a device preview, with undo, redo, going back to a
 * version and a dialog of its changes. Loads are numbered by reloads_: `loading` reads the history
 * in a coroutine, and `take` swaps in a new replay controller if that load is still the current
 * one. Undo, redo and restore all run through busyAction, which disables the header buttons
 * meanwhile and does not itself reload the replay. Work that finishes later holds a weak copy of
 * alive_ and must check it before touching the state, as the pane may be gone by then.
 */
#include "corvane/ui/history/history_pane.h"

#include "base/log.h"
#include "base/task.h"
#include "corvane/models/app_session.h"
#include "corvane/services/projects/project_history_changes.h"
#include "corvane/services/projects/replay.h"
#include "corvane/services/projects/text_diff.h"
#include "corvane/ui/history/file_diff_view.h"
#include "corvane/ui/history/history_reloads.h"
#include "corvane/ui/history/replay_view.h"
#include "corvane/ui/kit/screen_mark.h"
#include "corvane/ui/kit/talvo.h"
#include "corvane/ui/kit/talvo_icons.h"
#include "corvane/ui/kit/talvo_kit.h"
#include "corvane/ui/preview/device_frame.h"
#include "corvane/ui/preview/devices.h"
#include "corvane/ui/preview/ryx_preview.h"
#include "toolkit/animation/progress_indicator.h"
#include "toolkit/controls/buttons.h"
#include "toolkit/controls/divider.h"
#include "toolkit/overlay/dialogs.h"
#include "toolkit/overlay/navigator.h"
#include "toolkit/scrolling/list_view.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"

#include <algorithm>
#include <cctype>
#include <tuple>
#include <utility>
#include <vector>

namespace corvane {

namespace {

using toolkit::WidgetPtr;

// What one load brings back. The defaults are also the outcome of a failed read: no steps, and
// nothing to undo or redo.
struct Loaded {
    std::vector<ReplayStep> steps;
    bool canUndo = false;
    bool canRedo = false;
};

// replay_ is null until the first load is taken; from then on it is replaced, never cleared. Only
// `take` sets it together with canUndo_ and canRedo_, so these come from the same read of the
// history.
class HistoryPaneState final : public toolkit::State<HistoryPane> {
public:
    // The pane starts no load by itself: they come from reloads_, which calls `load` with a
    // number.
    void initState() override { reloads_.follow(widget().args.session.get()); }
    void dispose() override {
        // First, so that a coroutine or dialog answer arriving later finds the token expired and
        // leaves this state alone.
        alive_.reset();
        reloads_.stop();
        // The listener is let go while its controller is still intact, and only then is the
        // controller disposed. `take` keeps the same order.
        replayListener_.reset();
        if (replay_) replay_->dispose();
    }

    WidgetPtr build(toolkit::BuildContext&) override {
        AppSession& session = *widget().args.session;
        toolkit::WidgetList column;
        // The reason stands above the rest of the pane, not in place of it.
        if (const auto& reason = session.history().lastError()) {
            column.push_back(toolkit::Text::make({.key = toolkit::makeKey("history-pane-unavailable"),
                                                  .text = *reason,
                                                  .style = {.color = Talvo::warn(), .fontSize = 13}}));
            column.push_back(kitGap(0, 12));
        }
        // The spinner lasts until the first load is taken. A failed read is taken too, with no
        // steps, so it does not spin forever.
        if (!replay_) {
            column.push_back(toolkit::Expanded::make(
                {.child = toolkit::Center::make({.child = toolkit::CircularProgressIndicator::make({})})}));
        } else {
            // The view's callbacks hold `this` as a bare pointer, so each one asks this token
            // first. It is a weak copy, because a strong one would keep the token from expiring.
            std::weak_ptr<bool> alive = alive_;
            WidgetPtr view = ReplayView::make({.key = toolkit::makeKey("history-replay-view"),
                                               .controller = replay_,
                                               .onRestore =
                                                   [this, alive](const HistoryEntry& entry) {
                                                       if (!alive.expired()) confirmRestore(entry);
                                                   },
                                               .onChanges =
                                                   [this, alive](const HistoryEntry& entry) {
                                                       if (!alive.expired())
                                                           base::spawn(showChanges(entry, alive_), "history changes");
                                                   }});
            column.push_back(toolkit::Expanded::make(
                {.child = toolkit::Row::make(
                     {.crossAxisAlignment = toolkit::CrossAxisAlignment::stretch,
                      .children = {toolkit::Expanded::make({.child = view}), kitGap(16), previewColumn(session)}})}));
        }
        // Undo and Redo lose their handlers while an action runs, so neither can start a second
        // move on top of it.
        const bool idle = !busy_;
        return ScreenMark::mark(
            Screen::history,
            PaneScaffold::make(
                {.key = widget().args.key,
                 .icon = "history",
                 .title = "History",
                 .subtitle = "Every version of " + session.app().name +
                             ", kept automatically — and played back the way it was made.",
                 .actions = {toolkit::OutlinedButton::make(
                                 {.key = toolkit::makeKey("history-undo"),
                                  .onPressed = idle && canUndo_ ? std::function<void()>([this] { move(0); }) : nullptr,
                                  .label = "Undo"}),
                             kitGap(8),
                             toolkit::OutlinedButton::make(
                                 {.key = toolkit::makeKey("history-redo"),
                                  .onPressed = idle && canRedo_ ? std::function<void()>([this] { move(1); }) : nullptr,
                                  .label = "Redo"})},
                 .body = toolkit::Column::make(
                     {.crossAxisAlignment = toolkit::CrossAxisAlignment::stretch, .children = std::move(column)}),
                 .scroll = false,
                 .maxWidth = 1120}));
    }

private:
    /// The preview device's name, and its frame showing what the replay shows. Kept while the text,
    /// the device and its finish stay: the pane's other changes (busy, undo and redo) render nothing.
    WidgetPtr previewColumn(const AppSession& session) {
        // The background colour stands in for the theme: after a theme switch the key differs, and
        // the column is built again with the new colours.
        const PreviewKey key{replay_->previewText(), session.app().previewDevice, session.app().previewFinish,
                             Talvo::colors().bg.value};
        // The null check covers the first build, when previewKey_ still holds empty defaults and
        // says nothing about a widget.
        if (preview_ && previewKey_ == key) return preview_;
        // Set only when the preview is rebuilt. On a hit the text is equal anyway, as it is part
        // of the key; the listener in `take` compares against this value.
        shownPreview_ = replay_->previewText();
        previewKey_ = key;
        // The frame below receives the address of this spec and is kept in preview_ beyond this
        // call, so deviceNamed has to return a reference to something that lasts.
        const DeviceSpec& device = deviceNamed(session.app().previewDevice);
        preview_ = toolkit::SizedBox::make(
            {.width = 300,
             .child = toolkit::Column::make(
                 {.crossAxisAlignment = toolkit::CrossAxisAlignment::stretch,
                  .children = {
                      kitLine(device.name, {.color = Talvo::textMuted(), .fontSize = 12}), kitGap(0, 8),
                      toolkit::Expanded::make(
                          {.child = DeviceFrame::make(
                               {.key = toolkit::makeKey("history-preview"),
                                .spec = &device,
                                .finish = &DeviceFinish::named(session.app().previewFinish),
                                .child = RyxPreview::make({.text = replay_->previewText(), .device = device})})})}})});
        return preview_;
    }

    // The session goes along as a shared pointer, so the read can finish even if the pane closes
    // meanwhile.
    void load(int number) { base::spawn(loading(this, alive_, widget().args.session, number), "history load"); }

    // Static, so that each use of the state is spelled out as `self`. That pointer may dangle
    // after any co_await and is followed only once `alive` has been checked; the session is held
    // by the frame itself.
    static base::Task<void> loading(HistoryPaneState* self, std::weak_ptr<bool> alive,
                                    std::shared_ptr<AppSession> session, int number) {
        Loaded result;
        try {
            HistoryOverview overview = co_await session->history().overview();
            // The flags come from the same overview as the entries and are set before the steps
            // are built. If building fails, the flags stay and the steps are empty.
            result.canUndo = overview.canUndo;
            result.canRedo = overview.canRedo;
            // A version read once comes from the history's cache: a save reads git only for its own.
            // The reader captures no owning pointer: GCC 12 may destroy a temporary of a co_await's
            // expression twice. The session, held by this frame, outlives the reads.
            const ChangesOf reader = changesReader(&session->history());
            std::vector<ReplayStep> known;
            // Read after the first co_await, so these are the steps of the replay shown now, not
            // of the one shown when the load began. Versions that `take` cut off behind the
            // current one are not among them.
            if (!alive.expired() && self->replay_) known = self->replay_->steps();
            result.steps = co_await buildReplay(std::move(overview.entries), reader, std::move(known));
        } catch (const std::exception& failure) {
            // The failure ends here: the code below still hands on whatever `result` holds, so the
            // pane leaves its loading state.
            base::log("History", std::string("Could not read the history: ") + failure.what());
        }
        // The counter in reloads_ belongs to the state too, so with the pane gone not even `ended`
        // may be called.
        if (alive.expired()) co_return;
        // A newer load takes the place of this one.
        if (self->reloads_.current(number)) self->take(std::move(result));
        // Reported for a dropped load as well, and after `take`, so the number counts as ended
        // only once its result is in place.
        self->reloads_.ended(number);
    }

    // Replaces the replay with one over the new steps. The old controller is disposed before the
    // new one exists, so whatever must survive has to be read from it first.
    void take(Loaded result) {
        // Remembered before the old controller is disposed, to be carried over to the new one at
        // the end.
        const bool playing = replay_ && replay_->playing();
        replayListener_.reset();
        if (replay_) replay_->dispose();
        // The versions after the current one (after Go back or undo) leave the line the replay
        // plays: it ends at the version the files are, and the header's Redo reaches the others.
        auto current = std::find_if(result.steps.begin(), result.steps.end(),
                                    [](const ReplayStep& step) { return step.entry.isCurrent; });
        // With versions 1 to 5 and the files at 3, steps 4 and 5 go and three remain. If no step
        // is marked current, all of them stay.
        if (current != result.steps.end()) result.steps.erase(current + 1, result.steps.end());
        // Only the steps are moved out of `result`; its two flags are still read below.
        auto controller = std::make_shared<ReplayController>(std::move(result.steps));
        // The replay view follows each tick itself; the pane rebuilds for its preview's text.
        replayListener_ = base::ListenerHandle(*controller, [this] {
            // A tick that leaves the preview text unchanged does not rebuild the pane. `this`
            // needs no token here, because the handle is dropped both in `dispose` and before the
            // next controller is made.
            if (mounted() && replay_ && replay_->previewText() != shownPreview_) setState([] {});
        });
        // The position is the number of steps, not the last index: 3 for three steps, 0 for none.
        controller->seek(controller->steps().size());
        // Replay and flags change in one setState, so no build shows the new versions with the old
        // state of the buttons.
        setState([&] {
            replay_ = controller;
            canUndo_ = result.canUndo;
            canRedo_ = result.canRedo;
        });
        // A replay that was running when the load came in is started again, now that the new
        // controller is the pane's.
        if (playing) controller->play();
    }

    /// 0 undo, 1 redo.
    void move(int which) { busyAction(moveThrough(widget().args.session, which)); }

    // A function, not a capturing lambda: the coroutine's frame keeps its parameters, while a
    // lambda's captures die with the lambda before the first resumption.
    static base::Task<bool> moveThrough(std::shared_ptr<AppSession> session, int which) {
        // Any value other than 0 redoes.
        if (which == 0) co_return co_await session->undo();
        co_return co_await session->redo();
    }

    // busy_ is set before the action is spawned. The other way round, an action that finished at
    // once would clear the flag first and leave the buttons disabled for good.
    void busyAction(base::Task<bool> action) {
        setState([&] { busy_ = true; });
        base::spawn(runBusy(std::move(action), alive_), "history move");
    }

    // The bool the action returns is dropped: only an exception produces a message.
    base::Task<void> runBusy(base::Task<bool> action, std::weak_ptr<bool> alive) {
        try {
            co_await action;
        } catch (const std::exception& failure) {
            if (!alive.expired()) say(std::string("Could not move through the history: ") + failure.what());
        }
        // Reached after a success and after a reported failure alike, so an undo that fails still
        // gives the buttons back.
        if (!alive.expired()) setState([&] { busy_ = false; });
    }

    void confirmRestore(const HistoryEntry& entry) {
        std::weak_ptr<bool> alive = alive_;
        // The answer comes long after this call, when the reference `entry` may no longer be
        // valid, so its hash is copied into the callback.
        askGoBack(context(), HistoryPane::restoreQuestion(entry), "Keep watching",
                  [this, alive, hash = entry.hash](bool yes) {
                      // The pane may have closed under the open question, and then even a yes does
                      // nothing.
                      if (alive.expired() || !yes) return;
                      std::shared_ptr<AppSession> session = widget().args.session;
                      busyAction(session->restore(hash));
                  });
    }

    // The entry is taken by value: the coroutine outlives the callback that handed it over by
    // reference. The session is likewise fetched before the first co_await and held across it.
    base::Task<void> showChanges(HistoryEntry entry, std::weak_ptr<bool> alive) {
        std::shared_ptr<AppSession> session = widget().args.session;
        std::vector<FileChange> changes = co_await ProjectHistoryChanges::changes(session->history(), entry.hash);
        // Needed before context() is used below, since reading the changes may take longer than
        // the pane lives.
        if (alive.expired()) co_return;
        std::vector<DiffLine> all;
        for (const FileChange& change : changes) {
            // Binary files get a card but no part in the totals. A version that touches only such
            // files is summed up as "No changes".
            if (FileDiffView::showsAsBinary(change)) continue;
            std::vector<DiffLine> lines = TextDiff::lineDiff(change.before, change.after);
            // The lines of all files go into one list just to be counted, so the borders between
            // files do not matter.
            all.insert(all.end(), std::make_move_iterator(lines.begin()), std::make_move_iterator(lines.end()));
        }
        // Worked out once here and not in the builder, so building the dialog again does not diff
        // the files for it.
        const std::string summary = describeChange(all);
        toolkit::showDialog<bool>(
            context(),
            {.builder =
                 [entry, summary, changes](toolkit::BuildContext& context) {
                     // The builder has its own copies of the entry, summary and changes, because
                     // the coroutine's frame ends while the dialog is still open.
                     toolkit::WidgetList cards;
                     for (std::size_t i = 0; i < changes.size(); ++i)
                         cards.push_back(toolkit::Padding::make(
                             {.padding = toolkit::EdgeInsets::only(0, 0, 0, 10),
                              .child = FileDiffView::make({.key = toolkit::makeKey("history-file-" + std::to_string(i)),
                                                           .change = changes[i]})}));
                     // Uses the dialog's own context, the builder's parameter, and does nothing if
                     // no navigator is found there.
                     auto close = [&context] {
                         if (auto* navigator = toolkit::Navigator::of(context)) navigator->pop();
                     };
                     WidgetPtr title = toolkit::Row::make(
                         {.children = {
                              toolkit::Expanded::make(
                                  {.child = toolkit::Column::make(
                                       {.mainAxisSize = toolkit::MainAxisSize::min,
                                        .crossAxisAlignment = toolkit::CrossAxisAlignment::start,
                                        .children = {kitLine(entry.message, Talvo::theme().dialogTitle),
                                                     toolkit::Text::make(
                                                         {.key = toolkit::makeKey("history-changes-summary"),
                                                          .text = summary,
                                                          .style = {.color = Talvo::textMuted(), .fontSize = 12}})}})}),
                              toolkit::IconButton::make({.key = toolkit::makeKey("history-changes-close"),
                                                         .icon = talvoIcon("close", 18, Talvo::textMuted()),
                                                         .onPressed = close})}});
                     // At most 820 x 640, 40 pixels from the window's edges.
                     return toolkit::Dialog::make(
                         {.key = toolkit::makeKey("history-changes-dialog"),
                          .backgroundColor = Talvo::surface(),
                          .borderRadius = 12,
                          .insetPadding = toolkit::EdgeInsets::all(40),
                          .maxWidth = 820,
                          .child = toolkit::ConstrainedBox::make(
                              {.constraints = toolkit::BoxConstraints(0, 820, 0, 640),
                               .child = toolkit::Padding::make(
                                   {.padding = toolkit::EdgeInsets::all(20),
                                    .child = toolkit::Column::make(
                                        {.mainAxisSize = toolkit::MainAxisSize::min,
                                         .crossAxisAlignment = toolkit::CrossAxisAlignment::stretch,
                                         .children = {
                                             title, toolkit::Divider::make({}),
                                             toolkit::Flexible::make({.child = toolkit::ListView::make(
                                                                          {.children = std::move(cards)})})}})})})});
                 },
             .settings = {.name = "history-changes"}});
    }

    // Callers inside a coroutine must have checked the token first, as this reads the widget's
    // arguments.
    void say(const std::string& sentence) {
        if (widget().args.onMessage) {
            widget().args.onMessage(sentence);
        } else {
            base::log("History", sentence);
        }
    }

    // The only strong reference to the token. Its value is never read: what counts is whether weak
    // copies have expired.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    // The number passed here is the one `loading` later hands to `current` and `ended`, which lets
    // overlapping loads be told apart.
    HistoryReloads reloads_{[this](int number) { load(number); }};
    // Shared with the ReplayView, but disposed only by this state.
    std::shared_ptr<ReplayController> replay_;
    // Declared after replay_, so it is also destroyed before it.
    base::ListenerHandle replayListener_;
    std::string shownPreview_; ///< the replay's text the preview shows
    using PreviewKey = std::tuple<std::string, std::string, std::string, std::uint32_t>;
    PreviewKey previewKey_; ///< the text, device, finish and theme `preview_` shows
    WidgetPtr preview_;
    // Both flags stay false until a load is taken, so the buttons start disabled.
    bool canUndo_ = false;
    bool canRedo_ = false;
    bool busy_ = false;
};

} // namespace

HistoryPane::~HistoryPane() = default;

std::unique_ptr<toolkit::State<>> HistoryPane::createState() const { return std::make_unique<HistoryPaneState>(); }

// The message goes between the quotes as it is. `review` only swaps the word "timeline" for
// "line".
std::string HistoryPane::restoreQuestion(const HistoryEntry& entry, bool review) {
    return "Your files become what they were at \"" + entry.message + "\". The versions after it leave the " +
           (review ? "line" : "timeline") +
           ". They are kept safe out of sight, but there is no button for them yet — so be sure.";
}

// Asks before files are set back. `answered` gets true only for "Go back": a dialog closed without
// an answer yields an empty optional, which counts as no, so dismissing it never restores
// anything.
void askGoBack(toolkit::BuildContext& context, std::string text, std::string keepLabel,
               std::function<void(bool yes)> answered) {
    // The last word of the label becomes part of the button's key: "Keep watching" gives
    // "history-keep-watching". Without a space, rfind returns npos, npos + 1 wraps to 0 and the
    // whole label is used. Changing a label therefore changes its key.
    std::string keepKey = keepLabel.substr(keepLabel.rfind(' ') + 1);
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // a plain char can hold for non-ASCII bytes.
    for (char& c : keepKey) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    keepKey = "history-keep-" + keepKey;
    toolkit::showDialog<bool>(
        context,
        {.builder =
             [text, keepLabel, keepKey](toolkit::BuildContext& context) {
                 // Both buttons copy this helper into their handlers. It closes the dialog with
                 // the answer, and that value reaches `answered` through the dialog's result.
                 auto answer = [&context](bool yes) {
                     if (auto* navigator = toolkit::Navigator::of(context)) navigator->pop(yes);
                 };
                 return toolkit::AlertDialog::make(
                     {.title = toolkit::Text::make({.key = toolkit::makeKey("history-go-back-title"),
                                                    .text = "Go back to this version?",
                                                    .style = Talvo::theme().dialogTitle}),
                      .content = toolkit::SizedBox::make(
                          {.width = 440,
                           .child =
                               toolkit::Text::make({.text = text, .style = {.color = Talvo::text(), .fontSize = 13}})}),
                      .actions = {toolkit::TextButton::make({.key = toolkit::makeKey(keepKey),
                                                             .onPressed = [answer] { answer(false); },
                                                             .label = keepLabel}),
                                  toolkit::FilledButton::make(
                                      {.key = toolkit::makeKey("history-go-back"),
                                       .onPressed = [answer] { answer(true); },
                                       .style = {.backgroundColor =
                                                     toolkit::WidgetStateProperty<toolkit::Color>(Talvo::warn())},
                                       .label = "Go back"})}});
             },
         .settings = {.name = "history-restore"}},
        [answered = std::move(answered)](std::optional<bool> yes) { answered(yes && *yes); });
}

} // namespace corvane
