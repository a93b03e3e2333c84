/*
 * Draws a list of saved versions from a snapshot held in the state, and sends the buttons' work to
 * the session. load() awaits the session's history and swaps its answers into the fields that
 * build() reads. Undo, redo and restore don't edit that snapshot: they run through busyAction()
 * and runBusy(), and the rows change when the session's listener starts another load. The
 * coroutines that touch the state carry a weak copy of alive_ and test it after their awaits,
 * because dispose() may have run in between.
 */
#include "corvane/ui/history_pane.h"

#include "base/log.h"
#include "base/task.h"
#include "corvane/models/app_session.h"
#include "corvane/services/projects/project_history_changes.h"
#include "corvane/services/projects/text_diff.h"
#include "corvane/ui/file_diff_view.h"
#include "corvane/ui/screen_mark.h"
#include "corvane/ui/talvo.h"
#include "corvane/ui/talvo_icons.h"
#include "corvane/ui/talvo_kit.h"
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

#include <ctime>
#include <utility>
#include <vector>

namespace corvane {

namespace {

using toolkit::WidgetPtr;

// Gathers the answers of one load across its three awaits, so that a load which is dropped halfway
// leaves the pane's fields untouched.
struct Loaded {
    std::vector<HistoryEntry> timeline;
    bool canUndo = false;
    bool canRedo = false;
};

class HistoryPaneState final : public toolkit::State<HistoryPane> {
public:
    // Listens before the first load starts, so a change announced while that load is waiting
    // starts a second one, and load() then drops the first.
    void initState() override {
        sessionListener_ = base::ListenerHandle(*widget().args.session, [this] { reload(); });
        reload();
    }
    // alive_ is the sole strong owner of its flag, so resetting it expires each weak copy held by
    // a running coroutine or an open dialog's callback. The listener goes too, since its callback
    // captures this.
    void dispose() override {
        alive_.reset();
        sessionListener_.reset();
    }

    WidgetPtr build(toolkit::BuildContext&) override {
        AppSession& session = *widget().args.session;
        toolkit::WidgetList column;
        // The error stands above the list rather than in its place, so rows already loaded stay
        // visible. It is read from the session at each build and not kept in the state.
        if (const auto& reason = session.history().lastError()) {
            column.push_back(toolkit::Text::make({.key = toolkit::makeKey("history-pane-unavailable"),
                                                  .text = *reason,
                                                  .style = {.color = Talvo::warn(), .fontSize = 13}}));
            column.push_back(kitGap(0, 12));
        }
        // loaded_ turns true with the first finished load and is not set back, so the spinner
        // shows only before that. Later reloads leave the old rows up until the new ones arrive.
        if (!loaded_) {
            column.push_back(toolkit::Expanded::make(
                {.child = toolkit::Center::make({.child = toolkit::CircularProgressIndicator::make({})})}));
        } else if (timeline_.empty()) {
            column.push_back(toolkit::Text::make({.key = toolkit::makeKey("history-empty"),
                                                  .text = "No versions yet. Each save of a change records one.",
                                                  .style = {.color = Talvo::textMuted(), .fontSize = 13}}));
        } else {
            // At most the timeline's 200 rows.
            toolkit::WidgetList rows;
            for (std::size_t i = 0; i < timeline_.size(); ++i) rows.push_back(row(i));
            // Keyed by the position too: a move rebuilds every row rather than patching the list.
            column.push_back(toolkit::Expanded::make(
                {.child = toolkit::ListView::make(
                     {.key = toolkit::makeKey("history-timeline-" + currentHash()), .children = std::move(rows)})}));
        }
        // Undo and Redo need two things: no move under way, and a yes from the last finished load.
        // Otherwise the callback is null, which turns the button off.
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
    // Builds the card for one timeline position. The keys carry that position and not the
    // version's hash: index 3 gives history-row-3, history-changes-3 and history-restore-3. The
    // index must be below timeline_.size(), as it is not checked here.
    WidgetPtr row(std::size_t index) {
        const HistoryEntry& entry = timeline_[index];
        const std::string id = std::to_string(index);
        const bool idle = !busy_;
        // The callback captures the entry by value because a later load replaces timeline_, and a
        // reference into it would dangle. This button ignores idle: it only reads the history, so
        // it stays usable during a move.
        toolkit::WidgetList trailing = {toolkit::TextButton::make(
            {.key = toolkit::makeKey("history-changes-" + id),
             .onPressed = [this, entry] { base::spawn(showChanges(entry, alive_), "history changes"); },
             .label = "What changed"})};
        // Only versions other than the current one offer a way back. This button does follow idle,
        // since restoring is a move like undo and redo.
        if (!entry.isCurrent) {
            trailing.push_back(kitGap(6));
            trailing.push_back(toolkit::OutlinedButton::make(
                {.key = toolkit::makeKey("history-restore-" + id),
                 .onPressed = idle ? std::function<void()>([this, entry] { confirmRestore(entry); }) : nullptr,
                 .label = "Go back to this"}));
        }
        // The age is worked out from the clock at build time, so it stands still until the next
        // rebuild. A current version made five minutes ago reads "now · 5 min ago".
        toolkit::WidgetList children = {
            talvoIcon(entry.isCurrent ? "radio_button_checked" : "radio_button_unchecked", 16,
                      entry.isCurrent ? Talvo::accent() : Talvo::textFaint()),
            kitGap(10),
            toolkit::Expanded::make(
                {.child = toolkit::Column::make(
                     {.mainAxisSize = toolkit::MainAxisSize::min,
                      .crossAxisAlignment = toolkit::CrossAxisAlignment::start,
                      .children = {kitLine(entry.message.empty() ? "(no message)" : entry.message,
                                           {.color = Talvo::text(), .fontSize = 13}),
                                   kitLine((entry.isCurrent ? "now · " : "") +
                                               HistoryPane::when(entry.time, std::chrono::system_clock::now()),
                                           {.color = Talvo::textMuted(), .fontSize = 11})}})}),
        };
        for (WidgetPtr& widget : trailing) children.push_back(std::move(widget));
        return TalvoCard::make({.key = toolkit::makeKey("history-row-" + id),
                                .body = toolkit::Row::make({.children = std::move(children)}),
                                .stripe = entry.isCurrent ? std::optional(Talvo::accent()) : std::nullopt,
                                .padding = toolkit::EdgeInsets::symmetric(10, 14),
                                .margin = toolkit::EdgeInsets::only(0, 0, 0, 8)});
    }

    // Gives the hash of the first entry marked current, or an empty string when none is, for
    // instance with an empty timeline. build() puts it into the list's key, so that key changes
    // when another version becomes current.
    std::string currentHash() const {
        for (const HistoryEntry& entry : timeline_)
            if (entry.isCurrent) return entry.hash;
        return {};
    }

    // The strong alive_ becomes a weak copy on the way into the coroutine. Passing the shared
    // pointer on as it is would keep the flag alive and defeat the test after the awaits.
    void reload() { base::spawn(load(alive_), "history load"); }

    // Takes a number before the first await and compares it with loads_ after the last. If loads 4
    // and 5 overlap, loads_ is 5 when load 4 ends, so load 4 is dropped whichever finishes first.
    // The expiry test has to come before that comparison, because loads_ is a member and may be
    // gone along with the state.
    base::Task<void> load(std::weak_ptr<bool> alive) {
        const int number = ++loads_;
        // The local shared pointer keeps the session alive through the awaits, even if the widget
        // that supplied it goes away.
        std::shared_ptr<AppSession> session = widget().args.session;
        Loaded result;
        result.timeline = co_await session->history().timeline();
        result.canUndo = co_await session->history().canUndo();
        result.canRedo = co_await session->history().canRedo();
        // A newer load, or a pane that went, takes the place of this one.
        if (alive.expired() || number != loads_) co_return;
        // The rows and both flags change in a single setState, so no build sees a new timeline
        // with the old undo and redo answers.
        setState([&] {
            timeline_ = std::move(result.timeline);
            canUndo_ = result.canUndo;
            canRedo_ = result.canRedo;
            loaded_ = true;
        });
    }

    /// 0 undo, 1 redo.
    void move(int which) { busyAction(moveThrough(widget().args.session, which)); }

    // A function, not a capturing lambda: the coroutine's frame keeps its parameters, while a
    // lambda's captures die with the lambda before the first resumption.
    static base::Task<bool> moveThrough(std::shared_ptr<AppSession> session, int which) {
        // 0 undoes and any other value redoes. The session parameter lives in the coroutine's
        // frame, so the session outlasts the call being awaited.
        if (which == 0) co_return co_await session->undo();
        co_return co_await session->redo();
    }

    // Common path of undo, redo and restore. busy_ is set before the task is spawned: if the task
    // ran to its end at once and busy_ were set afterwards, nothing would clear it and the buttons
    // would stay off.
    void busyAction(base::Task<bool> action) {
        setState([&] { busy_ = true; });
        base::spawn(runBusy(std::move(action), alive_), "history move");
    }

    // Awaits the move and ignores its bool result. It doesn't reload either, since fresh rows come
    // through the session's notification. Both uses of the state are guarded separately, as the
    // pane may close while the move runs.
    base::Task<void> runBusy(base::Task<bool> action, std::weak_ptr<bool> alive) {
        // A std::exception ends here as a message, and control then goes on to the line that
        // clears busy_. A failed move therefore gives the buttons back just as a successful one
        // does.
        try {
            co_await action;
        } catch (const std::exception& failure) {
            if (!alive.expired()) say(std::string("Could not move through the history: ") + failure.what());
        }
        if (!alive.expired()) setState([&] { busy_ = false; });
    }

    // Asks before restoring. Everything needed later is copied now, the question's text into the
    // builder and the hash into the result callback, because entry is a reference that need not
    // outlive this call while the dialog stays open.
    void confirmRestore(const HistoryEntry& entry) {
        std::weak_ptr<bool> alive = alive_;
        const std::string text = HistoryPane::restoreQuestion(entry);
        toolkit::showDialog<bool>(
            context(),
            {.builder =
                 [text](toolkit::BuildContext& context) {
                     // The value given to pop() becomes the dialog's result and reaches the
                     // callback at the end of the showDialog call.
                     auto answer = [&context](bool yes) {
                         if (auto* navigator = toolkit::Navigator::of(context)) navigator->pop(yes);
                     };
                     return toolkit::AlertDialog::make(
                         {.title = toolkit::Text::make(
                              {.text = "Go back to this version?", .style = Talvo::theme().dialogTitle}),
                          .content = toolkit::SizedBox::make(
                              {.width = 440,
                               .child = toolkit::Text::make(
                                   {.text = text, .style = {.color = Talvo::text(), .fontSize = 13}})}),
                          .actions = {toolkit::TextButton::make({.key = toolkit::makeKey("history-keep-watching"),
                                                                 .onPressed = [answer] { answer(false); },
                                                                 .label = "Keep watching"}),
                                      toolkit::FilledButton::make(
                                          {.key = toolkit::makeKey("history-go-back"),
                                           .onPressed = [answer] { answer(true); },
                                           .style = {.backgroundColor =
                                                         toolkit::WidgetStateProperty<toolkit::Color>(Talvo::warn())},
                                           .label = "Go back"})}});
                 },
             .settings = {.name = "history-restore"}},
            [this, alive, hash = entry.hash](std::optional<bool> yes) {
                // Expiry is tested first, since the lines below use this. The result is empty when
                // the dialog closes without an answer and false for "Keep watching"; only an
                // explicit true restores.
                if (alive.expired() || !yes || !*yes) return;
                std::shared_ptr<AppSession> session = widget().args.session;
                busyAction(session->restore(hash));
            });
    }

    // Takes the entry by value so that the coroutine's frame owns it across the await. The expiry
    // test must come before context() is used, because that belongs to the state.
    base::Task<void> showChanges(HistoryEntry entry, std::weak_ptr<bool> alive) {
        std::shared_ptr<AppSession> session = widget().args.session;
        std::vector<FileChange> changes = co_await ProjectHistoryChanges::changes(session->history(), entry.hash);
        if (alive.expired()) co_return;
        // Collects the diff lines of all text files into one list, so that the summary describes
        // the version as a whole and not file by file.
        std::vector<DiffLine> all;
        for (const FileChange& change : changes) {
            // A file that looks binary before or after the change adds no lines to the summary. It
            // stays in changes, so it still gets its card below.
            if (FileDiffView::looksBinary(change.before) || FileDiffView::looksBinary(change.after)) continue;
            std::vector<DiffLine> lines = TextDiff::lineDiff(change.before, change.after);
            all.insert(all.end(), std::make_move_iterator(lines.begin()), std::make_move_iterator(lines.end()));
        }
        // Worked out once, before the dialog opens. The builder may run again, and it outlives
        // this coroutine, so it gets its own copies of the entry, the summary and the changes.
        const std::string summary = describeChange(all);
        toolkit::showDialog<bool>(
            context(),
            {.builder =
                 [entry, summary, changes](toolkit::BuildContext& context) {
                     toolkit::WidgetList cards;
                     for (std::size_t i = 0; i < changes.size(); ++i)
                         cards.push_back(toolkit::Padding::make(
                             {.padding = toolkit::EdgeInsets::only(0, 0, 0, 10),
                              .child = FileDiffView::make({.key = toolkit::makeKey("history-file-" + std::to_string(i)),
                                                           .change = changes[i]})}));
                     // Pops without a value, as this dialog has no result callback to receive one.
                     auto close = [&context] {
                         if (auto* navigator = toolkit::Navigator::of(context)) navigator->pop();
                     };
                     // The expanded column takes the free width, which pushes the close button to
                     // the right edge.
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

    // Reads widget(), so coroutines must test their alive copy before calling it.
    void say(const std::string& sentence) {
        if (widget().args.onMessage) {
            widget().args.onMessage(sentence);
        } else {
            base::log("History", sentence);
        }
    }

    // The bool's value is never read; only whether the pointer has expired counts.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    base::ListenerHandle sessionListener_;
    std::vector<HistoryEntry> timeline_;
    bool loaded_ = false;
    bool canUndo_ = false;
    bool canRedo_ = false;
    // True from busyAction() until runBusy() ends. It turns off undo, redo and the restore
    // buttons, but not loads or the change dialogs.
    bool busy_ = false;
    // The number of the load started last. It only grows, and load() compares its own number with
    // it.
    int loads_ = 0;
};

} // namespace

HistoryPane::~HistoryPane() = default;

std::unique_ptr<toolkit::State<>> HistoryPane::createState() const { return std::make_unique<HistoryPaneState>(); }

// Only composes text. A version with the message "Add login" gives: Your files become what they
// were at "Add login".
std::string HistoryPane::restoreQuestion(const HistoryEntry& entry) {
    return "Your files become what they were at \"" + entry.message +
           "\". The versions after it leave the timeline. They are kept safe out of sight, but there is no button "
           "for them yet — so be sure.";
}

// Takes the present as a parameter, so the relative answers depend on the arguments alone. Units
// are cut off, not rounded: 119 seconds gives "1 min ago" and 23 hours 59 minutes gives "23 h
// ago". A time later than now has a negative age and so reads "just now".
std::string HistoryPane::when(std::chrono::system_clock::time_point time, std::chrono::system_clock::time_point now) {
    using namespace std::chrono;
    const auto age = duration_cast<seconds>(now - time);
    if (age < 60s) return "just now";
    if (age < 1h) return std::to_string(duration_cast<minutes>(age).count()) + " min ago";
    if (age < 24h) return std::to_string(duration_cast<hours>(age).count()) + " h ago";
    // From 24 hours on the row shows local date and time without a year. %e pads a one-digit day
    // with a space, as in "Mar  7, 14:05".
    const std::time_t stamp = system_clock::to_time_t(time);
    std::tm local{};
    localtime_r(&stamp, &local);
    char text[32];
    std::strftime(text, sizeof text, "%b %e, %H:%M", &local);
    return text;
}

} // namespace corvane
