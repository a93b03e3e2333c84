/*
 * Keeps a copy of the session's timeline and builds the buttons and the version list from it. A
 * session notification passes through `reloads_` to `load`, the `loading` coroutine awaits the
 * timeline, and `setState` puts it into `versions_` for the next build. Undo and Redo call the
 * session and leave `versions_` alone, so the list changes only through a later load. Both
 * coroutines can outlive the state, so they hold a weak reference to `alive_` to learn whether it
 * is still there.
 */
#include "corvane/ui/history/history_tool.h"

#include "base/log.h"
#include "base/task.h"
#include "corvane/models/app_session.h"
#include "corvane/ui/history/history_reloads.h"
#include "corvane/ui/kit/talvo.h"
#include "corvane/ui/kit/talvo_icons.h"
#include "corvane/ui/kit/talvo_kit.h"
#include "toolkit/controls/divider.h"
#include "toolkit/controls/ink_well.h"
#include "toolkit/overlay/tooltip.h"
#include "toolkit/scrolling/list_view.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"

#include <utility>

namespace corvane {

namespace {

using toolkit::WidgetPtr;

/// The index of the current version; none when no version is current.
std::optional<std::size_t> currentIndex(const std::vector<HistoryEntry>& versions) {
    for (std::size_t i = 0; i < versions.size(); ++i)
        if (versions[i].isCurrent) return i;
    return std::nullopt;
}

class HistoryToolState final : public toolkit::State<HistoryTool> {
public:
    // `follow` starts the first load at once, so the strip need not wait for a notification to
    // fill.
    void initState() override { reloads_.follow(widget().args.session.get()); }

    // Only a different session object restarts the loads; a change of `reviewed` alone needs just
    // a rebuild. The former session's versions stay listed until the new load replaces them.
    void didUpdateWidget(const toolkit::Widget& oldWidget) override {
        if (static_cast<const HistoryTool&>(oldWidget).args.session != widget().args.session)
            reloads_.follow(widget().args.session.get());
    }

    void dispose() override {
        // This is the one strong reference, so dropping it expires the weak pointers held by
        // coroutines still awaiting, and they finish without touching this object.
        alive_.reset();
        reloads_.stop();
    }

    WidgetPtr build(toolkit::BuildContext&) override {
        const HistoryToolArgs& a = widget().args;
        const HistoryTool::Enabled on = HistoryTool::enabled(versions_, busy_, a.reviewed.has_value());
        toolkit::WidgetList actions = {
            action("history-undo", "undo", "Undo", on.undo, false, [this] { step(0); }),
            action("history-redo", "redo", "Redo", on.redo, false, [this] { step(1); }),
        };
        // Without `onReplay` the button is left out, not greyed; greying is for a replay that
        // `on.replay` rules out.
        if (a.onReplay)
            actions.push_back(action("history-replay", "play_arrow", "Replay", on.replay, true, a.onReplay));
        return toolkit::Column::make(
            {.crossAxisAlignment = toolkit::CrossAxisAlignment::stretch,
             .children = {toolkit::Padding::make(
                              {.padding = toolkit::EdgeInsets::all(8),
                               .child = toolkit::Wrap::make({.spacing = 4, .runSpacing = 4, .children = actions})}),
                          toolkit::Divider::make({}), toolkit::Expanded::make({.child = versionsArea()})}});
    }

private:
    WidgetPtr action(const char* key, const char* icon, const char* label, bool enabled, bool accent,
                     std::function<void()> run) {
        // Disabled wins over accent, so Replay loses its highlight while it can't be used.
        const toolkit::Color color = !enabled ? Talvo::textFaint() : accent ? Talvo::accentSoft() : Talvo::text();
        return toolkit::InkWell::make(
            {.key = toolkit::makeKey(key),
             .onTap = enabled ? std::move(run) : std::function<void()>(),
             .child = toolkit::Padding::make(
                 {.padding = toolkit::EdgeInsets::symmetric(5, 8),
                  .child = toolkit::Row::make(
                      {.mainAxisSize = toolkit::MainAxisSize::min,
                       .children = {talvoIcon(icon, 15, color), kitGap(4),
                                    toolkit::Text::make(
                                        {.text = label, .style = {.color = color, .fontSize = 12}})}})})});
    }

    WidgetPtr versionsArea() {
        // An empty list has two meanings, told apart by `lastError`: the history is not being
        // kept, or there is nothing to list yet. The second text also shows while the first load
        // is under way.
        if (versions_.empty()) {
            if (const auto& reason = widget().args.session->history().lastError()) {
                return toolkit::Center::make(
                    {.child = toolkit::Tooltip::make(
                         {.key = toolkit::makeKey("history-unavailable"),
                          .message = *reason,
                          .child = toolkit::Text::make({.text = "History is not being kept — hover for why",
                                                        .style = {.color = Talvo::warn(), .fontSize = 12},
                                                        .textAlign = toolkit::TextAlign::center})})});
            }
            return toolkit::Center::make(
                {.child = toolkit::Padding::make(
                     {.padding = toolkit::EdgeInsets::all(12),
                      .child = toolkit::Text::make({.key = toolkit::makeKey("history-empty"),
                                                    .text = "Versions appear here as you edit",
                                                    .style = {.color = Talvo::textFaint(), .fontSize = 12},
                                                    .textAlign = toolkit::TextAlign::center})})});
        }
        toolkit::WidgetList rows;
        // One reading of the clock serves the whole list, so the ages agree with each other; they
        // are as of this build and don't advance by themselves.
        const auto now = std::chrono::system_clock::now();
        for (std::size_t i = 0; i < versions_.size(); ++i) rows.push_back(row(i, now));
        return toolkit::ListView::make({.key = toolkit::makeKey("history-strip"),
                                        .padding = toolkit::EdgeInsets::symmetric(4, 0),
                                        .children = std::move(rows)});
    }

    WidgetPtr row(std::size_t index, std::chrono::system_clock::time_point now) {
        const HistoryToolArgs& a = widget().args;
        const HistoryEntry& entry = versions_[index];
        const HistoryTool::Dot dot = HistoryTool::dotOf(versions_, index);
        // Matched by hash because each load brings new `HistoryEntry` objects, so the entry under
        // review is a separate copy.
        const bool reviewed = a.reviewed && a.reviewed->hash == entry.hash;
        const bool newer = dot == HistoryTool::Dot::newer;
        const std::string age = HistoryTool::ago(entry.time, now);
        WidgetPtr mark = toolkit::Container::make(
            {.decoration =
                 toolkit::BoxDecoration{.color = dot == HistoryTool::Dot::current ? Talvo::accentSoft()
                                                 : newer                          ? toolkit::Color(0)
                                                                                  : Talvo::textFaint(),
                                        .border = newer ? std::optional(toolkit::Border::all(Talvo::textFaint(), 1.5))
                                                        : std::nullopt,
                                        .shape = toolkit::BoxShape::circle},
             .width = 9,
             .height = 9,
             .margin = toolkit::EdgeInsets::only(0, 4, 0, 0)});
        const toolkit::FontWeight weight =
            entry.isCurrent || reviewed ? toolkit::FontWeight::semiBold : toolkit::FontWeight::medium;
        WidgetPtr text = toolkit::Column::make(
            {.mainAxisSize = toolkit::MainAxisSize::min,
             .crossAxisAlignment = toolkit::CrossAxisAlignment::start,
             .children = {
                 toolkit::Text::make({.text = entry.message,
                                      .style = {.color = newer ? Talvo::textMuted() : Talvo::text(),
                                                .fontSize = 12,
                                                .fontWeight = weight},
                                      .overflow = toolkit::TextOverflow::ellipsis,
                                      .maxLines = 2}),
                 kitGap(0, 2),
                 kitLine(entry.isCurrent ? "now · " + age : age, {.color = Talvo::textFaint(), .fontSize = 11})}});
        // The handler owns copies of `review` and `entry`: `entry` refers into `versions_`, which
        // a load may replace before the tap comes. Without `onReview` it stays empty.
        std::function<void()> onTap;
        if (a.onReview) {
            auto review = a.onReview;
            onTap = entry.isCurrent ? std::function<void()>([review] { review(std::nullopt); })
                                    : std::function<void()>([review, entry] { review(entry); });
        }
        return toolkit::Tooltip::make(
            {.message = entry.message + "\n" + age,
             .waitDuration = HistoryTool::kTooltipWait,
             .child = toolkit::InkWell::make(
                 {.key = toolkit::makeKey("history-" + entry.hash),
                  .onTap = std::move(onTap),
                  .child = toolkit::Container::make(
                      {.padding = toolkit::EdgeInsets::symmetric(7, 10),
                       .color = reviewed ? Talvo::accent().withOpacity(0.14) : toolkit::Color(0),
                       .child = toolkit::Row::make(
                           {.crossAxisAlignment = toolkit::CrossAxisAlignment::start,
                            .children = {mark, kitGap(8), toolkit::Expanded::make({.child = text})}})})})});
    }

    // The session is passed as a shared pointer by value, so the coroutine keeps it alive even if
    // the widget moves to another one meanwhile.
    void load(int number) { base::spawn(loading(this, alive_, widget().args.session, number), "history tool load"); }

    static base::Task<void> loading(HistoryToolState* self, std::weak_ptr<bool> alive,
                                    std::shared_ptr<AppSession> session, int number) {
        std::vector<HistoryEntry> versions;
        if (session) versions = co_await session->history().timeline();
        // Has to come right after the await: `self` is used from here on, and `dispose` may have
        // run in between.
        if (alive.expired()) co_return;
        // Only the last load started is taken: an older timeline never replaces a newer one.
        if (self->reloads_.current(number)) self->setState([&] { self->versions_ = std::move(versions); });
        // Called for a superseded load as well, since `HistoryReloads` compares the number itself.
        // Without this call for the current load `running_` would stay set, and later
        // notifications would be noted but start no load.
        self->reloads_.ended(number);
    }

    /// 0 undo, 1 redo; one at a time.
    void step(int which) {
        // `busy_` is set before the coroutine starts, so a second tap that arrives before the
        // buttons are rebuilt as disabled finds it set and does nothing.
        if (busy_) return;
        setState([&] { busy_ = true; });
        base::spawn(stepping(this, alive_, widget().args.session, which), "history tool step");
    }

    static base::Task<void> stepping(HistoryToolState* self, std::weak_ptr<bool> alive,
                                     std::shared_ptr<AppSession> session, int which) {
        // A failure is logged and not passed on, so the line after the block still runs and the
        // buttons come back.
        try {
            if (which == 0) {
                co_await session->undo();
            } else {
                co_await session->redo();
            }
        } catch (const std::exception& failure) {
            base::log("History", std::string("Could not move through the history: ") + failure.what());
        }
        if (!alive.expired()) self->setState([&] { self->busy_ = false; });
    }

    // The value is never read; only the lifetime counts. Giving a coroutine a copy of the shared
    // pointer would keep the token alive past `dispose` and defeat the check.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    HistoryReloads reloads_{[this](int number) { load(number); }};
    std::vector<HistoryEntry> versions_;
    bool busy_ = false;
};

} // namespace

HistoryTool::~HistoryTool() = default;

std::unique_ptr<toolkit::State<>> HistoryTool::createState() const { return std::make_unique<HistoryToolState>(); }

// The list is newest first, so undo needs a version after the current index and redo one before
// it. With three versions and the current one at index 0 only undo is on, at 1 both are, at 2 only
// redo. With no current version both are off. Replay needs two versions and doesn't depend on
// `busy`.
HistoryTool::Enabled HistoryTool::enabled(const std::vector<HistoryEntry>& versions, bool busy, bool reviewing) {
    const std::optional<std::size_t> c = currentIndex(versions);
    const std::size_t n = versions.size();
    const bool free = !busy && !reviewing;
    return {.undo = free && c && *c + 1 < n, .redo = free && c && *c >= 1, .replay = !reviewing && n >= 2};
}

// `index` must lie within `versions`; it isn't checked. With the current version at index 2,
// indexes 0 and 1 are newer and 3 is older. With none current, every version counts as older.
HistoryTool::Dot HistoryTool::dotOf(const std::vector<HistoryEntry>& versions, std::size_t index) {
    if (versions[index].isCurrent) return Dot::current;
    const std::optional<std::size_t> c = currentIndex(versions);
    return c && index < *c ? Dot::newer : Dot::older;
}

std::string HistoryTool::ago(std::chrono::system_clock::time_point time, std::chrono::system_clock::time_point now) {
    using namespace std::chrono;
    // Units are cut, not rounded: 119 s gives "1 min ago", 90 min "1 h ago" and 47 h "1 d ago". A
    // time after `now` makes the age negative, which the first test catches.
    const auto age = duration_cast<seconds>(now - time);
    if (age < 60s) return "just now";
    if (age < 1h) return std::to_string(duration_cast<minutes>(age).count()) + " min ago";
    if (age < 24h) return std::to_string(duration_cast<hours>(age).count()) + " h ago";
    return std::to_string(duration_cast<days>(age).count()) + " d ago";
}

} // namespace corvane
