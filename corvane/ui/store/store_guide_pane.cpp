/*
 * Draws the store setup screen from a StoreGuide, which holds the steps, their records and the
 * reminders; the pane itself keeps little more than the open step and the progress of a bundle
 * registration. On start it listens to the guide and spawns a refresh. A change in the guide
 * rebuilds the pane, which reads the guide afresh, down through the tracks, their rows and the
 * open step's detail. Step buttons write to the guide and rely on its notification for the redraw.
 * Work that can outlast the pane carries a weak pointer to alive_.
 */
#include "corvane/ui/store/store_guide_pane.h"

#include "corvane/platform/desktop.h"
#include "corvane/ui/kit/chrome_services.h"
#include "corvane/ui/kit/talvo.h"
#include "corvane/ui/kit/talvo_icons.h"
#include "corvane/ui/kit/talvo_kit.h"
#include "talvo_core/src/store/accounts/store_calendar.h"
#include "toolkit/controls/buttons.h"
#include "toolkit/controls/date_picker.h"
#include "toolkit/controls/divider.h"
#include "toolkit/text_input/text_editing.h"
#include "toolkit/widgets/builders.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/gesture_detector.h"
#include "toolkit/widgets/text.h"

#include <chrono>
#include <map>

namespace corvane {

using toolkit::WidgetPtr;
namespace chrono = std::chrono;

namespace {

std::string storeWord(Store store) { return store == Store::apple ? "apple" : "google"; }

WidgetPtr guideText(std::string text, toolkit::Color color, double size = 12.5, toolkit::KeyPtr key = nullptr,
                    toolkit::FontWeight weight = toolkit::FontWeight::w400) {
    return toolkit::Text::make({.key = std::move(key),
                                .text = std::move(text),
                                .style = {.color = color, .fontSize = size, .fontWeight = weight}});
}

// The chrono parts turn into numbers by explicit cast, year to int but month and day to unsigned,
// hence the double casts: 5 March 2024 gives {2024, 3, 5}.
toolkit::CalendarDate calendarOf(chrono::sys_days day) {
    const chrono::year_month_day ymd(day);
    return {static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
            static_cast<int>(static_cast<unsigned>(ymd.day()))};
}

// Undoes calendarOf(). The month must be 1 to 12 and the day one that the month has: chrono does
// not refuse 30 February but counts on into March.
chrono::sys_days dayOf(const toolkit::CalendarDate& date) {
    return chrono::sys_days(chrono::year(date.year) / chrono::month(static_cast<unsigned>(date.month)) /
                            chrono::day(static_cast<unsigned>(date.day)));
}

// The system clock may tick finer than microseconds, and chrono drops precision only by an
// explicit cast, so the time is cut to the guide's unit here.
StoreGuide::Time now() { return chrono::time_point_cast<chrono::microseconds>(chrono::system_clock::now()); }

// Does not own the guide. args.guide must be set, as it is used without a test, and must outlive
// the pane, since button handlers and the date picker keep a raw pointer to it.
class StoreGuidePaneState final : public toolkit::State<StoreGuidePane> {
public:
    void initState() override {
        StoreGuide& guide = *widget().args.guide;
        watch_ = base::ListenerHandle(guide, [this] { setState(); });
        // Listening starts before the refresh, so a change the refresh announces at once is not
        // missed.
        base::spawn(refreshGuide(alive_, &guide), "look at the store steps");
        // Xcode is not looked for on Linux: the Mac-only step is not in the tracks.
    }
    void dispose() override {
        // The listener goes first, so that no notice from the guide calls setState on a closed
        // pane. Resetting alive_, the one strong pointer, then makes the weak copies expire, which
        // tells pending work that the pane is gone.
        watch_ = {};
        alive_.reset();
    }
    WidgetPtr build(toolkit::BuildContext& context) override;

private:
    // Static, and given the guide itself, so the coroutine holds nothing of the state across the
    // await. The test skips the refresh if the pane closed before it began; one under way runs on
    // and needs the guide to live until it ends.
    static base::Task<void> refreshGuide(std::weak_ptr<bool> shown, StoreGuide* guide) {
        if (shown.expired()) co_return;
        co_await guide->refresh();
    }
    void open(const std::string& address) {
        if (widget().args.openUrl) widget().args.openUrl(address);
        else ChromeServices::openUrl()(address, UrlSource::program);
    }
    void accounts() {
        if (widget().args.openAccounts) widget().args.openAccounts();
    }
    void tap(Store store, const GuideStep& step) {
        setState([&] {
            const std::string current = expandedOf(store);
            // Closing stores an empty key instead of erasing the entry: with no entry expandedOf()
            // would fall back to the next step and, if that was the one tapped, open it again.
            expanded_[store] = current == step.key ? std::string() : step.key;
        });
    }
    // Until the first tap in a track the guide's next step is open, so the open row moves on as
    // steps get done. After a tap the stored key wins, even an empty one, for the life of the
    // pane. An empty result means that no step is open.
    std::string expandedOf(Store store) {
        if (auto found = expanded_.find(store); found != expanded_.end()) return found->second;
        std::optional<GuideStep> next = widget().args.guide->nextStep(store);
        return next ? next->key : std::string();
    }
    void registerBundle();
    static base::Task<void> registering(StoreGuidePaneState* self, std::weak_ptr<bool> shown,
                                        std::function<base::Task<BundleRegistration>()> op);
    void pickMembership();

    WidgetPtr comingUp();
    WidgetPtr track(Store store);
    WidgetPtr stepRow(Store store, const GuideStep& step, bool last);
    WidgetPtr detail(Store store, const GuideStep& step, GuideState state);
    WidgetPtr membership();

    std::map<Store, std::string> expanded_;
    // The message of the last bundle registration, whether it worked or not; it stays until the
    // next answer replaces it.
    std::optional<std::string> bundleNote_;
    bool registering_ = false;
    base::ListenerHandle watch_;
    // Its value is not read: what counts is whether it still exists, which the weak copies ask
    // with expired().
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

void StoreGuidePaneState::registerBundle() {
    // The button has no handler while a registration runs, but a second tap can come before the
    // rebuild, so the flag is tested here too.
    if (registering_ || !widget().args.registerBundle) return;
    setState([&] { registering_ = true; });
    // The coroutine gets its own copy of the function, as the widget and its args may be replaced
    // or gone while it runs.
    base::spawn(registering(this, alive_, widget().args.registerBundle), "register the bundle id");
}

// Waits for the registration, copies the bundle id and then reports to the pane. self is a plain
// pointer to a state that may be gone after the await, so nothing may go through it before shown
// has been tested.
base::Task<void> StoreGuidePaneState::registering(StoreGuidePaneState* self, std::weak_ptr<bool> shown,
                                                  std::function<base::Task<BundleRegistration>()> op) {
    BundleRegistration answer = co_await op();
    // Done before the pane is tested, so the id reaches the clipboard even when the developer has
    // left the screen; an answer without an id leaves the clipboard as it was.
    if (answer.bundleId) toolkit::Clipboard::instance().setText(*answer.bundleId);
    if (shown.expired()) co_return;
    self->setState([&] {
        self->registering_ = false;
        self->bundleNote_ = answer.message;
    });
}

void StoreGuidePaneState::pickMembership() {
    StoreGuide* guide = widget().args.guide;
    const toolkit::CalendarDate today = toolkit::CalendarDate::today();
    std::optional<StoreGuide::Time> since = guide->appleMemberSince();
    toolkit::DatePickerArgs args;
    // The range runs from 1 January ten years back up to today: on any day of 2024 it begins at 1
    // January 2014.
    args.firstDate = {today.year - 10, 1, 1};
    args.lastDate = today;
    args.initialDate = since ? calendarOf(chrono::floor<chrono::days>(*since)) : today;
    args.helpText = "The day your membership started";
    std::weak_ptr<bool> shown = alive_;
    // The answer may come after the pane has closed, hence the weak pointer. No day means the
    // dialog was left without a choice, and the stored date stays.
    toolkit::showDatePicker(context(), std::move(args), [guide, shown](std::optional<toolkit::CalendarDate> day) {
        if (!day || shown.expired()) return;
        // Noon UTC is stored, not midnight: 5 March becomes 5 March 12:00, which floors back to 5
        // March here and in membership(), and stays on that date in time zones less than 12 hours
        // from UTC.
        guide->setAppleMemberSince(chrono::time_point_cast<chrono::microseconds>(
            chrono::sys_time<chrono::seconds>(dayOf(*day) + chrono::hours(12))));
    });
}

// Returns null when there are no reminders, and build() then leaves out the heading and the gap
// below it as well.
WidgetPtr StoreGuidePaneState::comingUp() {
    std::vector<StoreReminder> reminders = widget().args.guide->reminders();
    if (reminders.empty()) return nullptr;
    toolkit::WidgetList rows;
    for (const StoreReminder& reminder : reminders) {
        // Copied, because the handler runs long after this loop and its reminders are gone.
        const std::string link = reminder.link;
        toolkit::WidgetList row = {
            talvoIcon(reminder.id == "apple-renewal" ? "event_repeat" : "update", 18, Talvo::textMuted()), kitGap(10),
            toolkit::Expanded::make({.child = guideText(reminder.text, Talvo::text(), 13)}),
            toolkit::TextButton::make({.onPressed = [this, link] { open(link); }, .label = "Learn more"})};
        if (reminder.id == "apple-renewal") {
            const auto date = reminder.date;
            StoreGuide* guide = widget().args.guide;
            row.push_back(toolkit::TextButton::make({.key = toolkit::makeKey("guide-renewal-seen"),
                                                     .onPressed =
                                                         [guide, date] {
                                                             // Passes back the reminder's own date, not the time
                                                             // of the tap, so the guide can tell which renewal
                                                             // was seen.
                                                             guide->seenRenewal(
                                                                 chrono::time_point_cast<chrono::microseconds>(
                                                                     chrono::sys_time<chrono::seconds>(date)));
                                                         },
                                                     .label = "Got it"}));
        }
        rows.push_back(
            toolkit::Row::make({.key = toolkit::makeKey("guide-reminder-" + reminder.id), .children = std::move(row)}));
    }
    return toolkit::Column::make({
        .key = toolkit::makeKey("guide-coming-up"),
        .mainAxisSize = toolkit::MainAxisSize::min,
        .crossAxisAlignment = toolkit::CrossAxisAlignment::stretch,
        .children = {SectionLabel::make({.text = "Coming up"}),
                     TalvoCard::make({.body = toolkit::Column::make(
                                          {.mainAxisSize = toolkit::MainAxisSize::min, .children = std::move(rows)})})},
    });
}

WidgetPtr StoreGuidePaneState::membership() {
    StoreGuide& guide = *widget().args.guide;
    std::optional<StoreGuide::Time> since = guide.appleMemberSince();
    std::string line = "When did your membership start? Corvane reminds you a month before it renews.";
    if (since) {
        // The stored time is floored to its day, which drops the noon added when it was picked.
        // The current time is passed in at each build, so the date shown is not one kept from
        // earlier.
        const chrono::sys_days renews = talvo_core::nextRenewal(chrono::floor<chrono::days>(*since), now());
        line = "Your membership renews on " + talvo_core::longDate(renews) + ".";
    }
    return toolkit::Row::make({
        .key = toolkit::makeKey("guide-membership"),
        .children = {toolkit::Expanded::make({.child = guideText(line, Talvo::text())}),
                     toolkit::TextButton::make({.key = toolkit::makeKey("guide-membership-set"),
                                                .onPressed = [this] { pickMembership(); },
                                                .label = since ? "Change the date" : "Set the date"})},
    });
}

// Builds the open part of a row: what is needed and why, notes for certain steps, then the
// buttons. state comes from stepRow(), so icon and buttons agree. A step not done offers its page
// and a tick; one with a wait can also be started, and while it waits a reminder takes the place
// of the start. A done step can be unticked if it was ticked by hand.
WidgetPtr StoreGuidePaneState::detail(Store, const GuideStep& step, GuideState state) {
    StoreGuide& guide = *widget().args.guide;
    const bool done = state == GuideState::done;
    const bool waiting = state == GuideState::waiting;
    const std::optional<talvo_core::SetupStep> record = guide.record(step.key);
    toolkit::WidgetList lines;
    for (auto [label, text] : {std::pair{"You'll need", step.needs}, std::pair{"Why", step.why}}) {
        lines.push_back(toolkit::Padding::make(
            {.padding = toolkit::EdgeInsets::only(0, 0, 0, 4),
             .child = toolkit::Text::make(
                 {.text = std::string(label) + ": " + text, .style = {.color = Talvo::text(), .fontSize = 12.5}})}));
    }
    auto community = [this](std::string text) {
        return toolkit::GestureDetector::make(
            {.onTap = [this] { open(StoreGuidePane::kCommunity); },
             .child = toolkit::Row::make({.children = {talvoIcon("chat", 14, Talvo::accent()), kitGap(6),
                                                       guideText(std::move(text), Talvo::accent())}})});
    };
    // This line needs a running wait, while the tester line below shows until the step is done; a
    // waiting closed test that has a channel gets both.
    if (waiting && step.channel) lines.push_back(community("Questions while you wait? Ask in " + *step.channel + "."));
    if (step.key == "play-closed-test" && !done) lines.push_back(community("Find testers in #tester-circle."));
    if (step.key == "apple-developer" && done) lines.push_back(membership());
    // Not tied to the state, so the message of a registration can still be read after the step has
    // become done.
    if (step.key == "apple-app" && bundleNote_)
        lines.push_back(guideText(*bundleNote_, Talvo::text(), 12.5, toolkit::makeKey("guide-bundle-note")));
    toolkit::WidgetList buttons;
    // The handlers outlive this call and the step it refers to, so they capture a copy of the key
    // and a pointer to the guide, not the local references.
    const std::string key = step.key;
    StoreGuide* g = &guide;
    if (key == "apple-app" && !done)
        buttons.push_back(toolkit::OutlinedButton::make(
            {.key = toolkit::makeKey("guide-register-bundle"),
             .onPressed = registering_ ? std::function<void()>() : [this] { registerBundle(); },
             .label = registering_ ? "Registering…" : "Register the bundle ID"}));
    if (!done) {
        const std::optional<std::string> link = step.link;
        buttons.push_back(toolkit::FilledButton::make(
            {.key = toolkit::makeKey("guide-open-" + key),
             .onPressed = [this, link] { link ? open(*link) : accounts(); },
             .label = step.linkLabel,
             .icon = talvoIcon(link ? "open_in_new" : "arrow_forward", 16, Talvo::surface())}));
    }
    if (!done && step.waitDays && !waiting)
        buttons.push_back(toolkit::OutlinedButton::make(
            {.key = toolkit::makeKey("guide-start-" + key),
             .onPressed = [g, key] { g->start(key); },
             .label = key == "play-closed-test" ? "The test has started" : "I've applied"}));
    if (waiting) {
        const bool reminded = record && record->remind;
        const int days = step.waitDays.value_or(0);
        const std::optional<StoreGuide::Time> started = record ? record->started : std::nullopt;
        buttons.push_back(toolkit::OutlinedButton::make({.key = toolkit::makeKey("guide-remind-" + key),
                                                         .onPressed =
                                                             [g, key, reminded, days, started] {
                                                                 // No time clears the reminder. Otherwise it falls at
                                                                 // the start plus the wait, whenever the button is
                                                                 // tapped: a wait of 14 days begun on 1 March reminds
                                                                 // on 15 March. Without a recorded start it counts
                                                                 // from the tap.
                                                                 if (reminded) g->remind(key, std::nullopt);
                                                                 else
                                                                     g->remind(key, started.value_or(now()) +
                                                                                        chrono::days(days));
                                                             },
                                                         .label = reminded ? "Reminder set · clear it" : "Remind me"}));
    }
    buttons.push_back(toolkit::TextButton::make({.key = toolkit::makeKey("guide-learn-" + key),
                                                 .onPressed = [this, step] { open(StoreGuide::learnMore(step)); },
                                                 .label = "Learn more"}));
    // Taking back is for steps ticked by hand; one the guide recorded as detected gets no such
    // button.
    if (done && record && record->by == "ticked")
        buttons.push_back(toolkit::TextButton::make({.key = toolkit::makeKey("guide-untick-" + key),
                                                     .onPressed = [g, key] { g->untick(key); },
                                                     .label = "Not done after all"}));
    // Offered during a wait too, so a wait can be ended before its days are over.
    if (!done)
        buttons.push_back(toolkit::TextButton::make({.key = toolkit::makeKey("guide-tick-" + key),
                                                     .onPressed = [g, key] { g->tick(key); },
                                                     .label = "I've done this"}));
    lines.push_back(kitGap(0, 6));
    lines.push_back(toolkit::Wrap::make({.spacing = 8, .runSpacing = 6, .children = std::move(buttons)}));
    return toolkit::Padding::make(
        {.key = toolkit::makeKey("guide-detail-" + key),
         .padding = toolkit::EdgeInsets::only(30, 0, 0, 10),
         .child = toolkit::Column::make({.mainAxisSize = toolkit::MainAxisSize::min,
                                         .crossAxisAlignment = toolkit::CrossAxisAlignment::start,
                                         .children = std::move(lines)})});
}

// Builds one row: icon, title and duration, with detail() below when the step is open. The state
// is asked for once and passed on, so the row and its detail cannot differ.
WidgetPtr StoreGuidePaneState::stepRow(Store store, const GuideStep& step, bool last) {
    StoreGuide& guide = *widget().args.guide;
    const GuideState state = guide.stateOf(store, step);
    const bool done = state == GuideState::done;
    const char* icon = done                           ? "check_circle"
                       : state == GuideState::waiting ? "hourglass_top"
                       : state == GuideState::next    ? "radio_button_checked"
                                                      : "radio_button_unchecked";
    toolkit::WidgetList under = {
        guideText(step.title, done ? Talvo::textMuted() : Talvo::text(), 13.5, nullptr,
                  state == GuideState::next ? toolkit::FontWeight::w600 : toolkit::FontWeight::w400)};
    if (state == GuideState::waiting) {
        if (std::optional<std::string> line = guide.waitingLine(step))
            under.push_back(guideText(*line, Talvo::textMuted(), 12, toolkit::makeKey("guide-waiting-" + step.key)));
    }
    const std::optional<talvo_core::SetupStep> record = guide.record(step.key);
    if (done && record && record->by == "detected")
        under.push_back(guideText("Corvane saw this", Talvo::ok(), 12, toolkit::makeKey("guide-seen-" + step.key)));
    toolkit::WidgetList row = {talvoIcon(icon, 18,
                                         done                        ? Talvo::ok()
                                         : state == GuideState::next ? Talvo::accent()
                                                                     : Talvo::textMuted()),
                               kitGap(10),
                               toolkit::Expanded::make({.flex = 3,
                                                        .child = toolkit::Column::make(
                                                            {.crossAxisAlignment = toolkit::CrossAxisAlignment::start,
                                                             .children = std::move(under)})})};
    // The free width is shared 3 to 2 between title and duration: with 500 pixels left after icon
    // and gaps, 300 and at most 200. A done row has no duration, so the title has the whole width.
    if (!done) {
        row.push_back(kitGap(8));
        row.push_back(toolkit::Flexible::make(
            {.flex = 2,
             .child = toolkit::Text::make({.text = step.duration,
                                           .style = {.color = Talvo::textMuted(), .fontSize = 11.5},
                                           .textAlign = toolkit::TextAlign::end})}));
    }
    // Just this head takes the tap; the detail is a sibling below it, so its buttons do not close
    // the row. The step is captured by value because the vector in track() ends with the build.
    toolkit::WidgetList parts = {toolkit::GestureDetector::make(
        {.onTap = [this, store, step] { tap(store, step); },
         .child = toolkit::Padding::make({.padding = toolkit::EdgeInsets::symmetric(10, 0),
                                          .child = toolkit::Row::make({.children = std::move(row)})})})};
    if (expandedOf(store) == step.key) parts.push_back(detail(store, step, state));
    if (!last) parts.push_back(toolkit::Divider::make({.space = 1}));
    return toolkit::Column::make({.key = toolkit::makeKey("guide-step-" + step.key),
                                  .mainAxisSize = toolkit::MainAxisSize::min,
                                  .crossAxisAlignment = toolkit::CrossAxisAlignment::stretch,
                                  .children = std::move(parts)});
}

WidgetPtr StoreGuidePaneState::track(Store store) {
    StoreGuide& guide = *widget().args.guide;
    const std::vector<GuideStep> steps = guide.steps(store);
    // The row is about the upload key for Google Play, so the Apple track ignores showBackup.
    const bool backup = store == Store::google && widget().args.showBackup;
    // Ready follows from the guide having no next step. The backup row is no step and does not
    // hold it back, so both can show.
    const bool ready = !guide.nextStep(store);
    toolkit::WidgetList rows;
    for (std::size_t i = 0; i < steps.size(); ++i)
        rows.push_back(stepRow(store, steps[i], i + 1 == steps.size() && !backup && !ready));
    if (backup) {
        rows.push_back(toolkit::Divider::make({.space = 1}));
        rows.push_back(toolkit::Padding::make({
            .key = toolkit::makeKey("guide-back-up-key"),
            .padding = toolkit::EdgeInsets::symmetric(10, 0),
            .child = toolkit::Row::make(
                {.children = {talvoIcon("save", 18, Talvo::warn()), kitGap(10),
                              toolkit::Expanded::make(
                                  {.child = guideText("Back up your upload key. Every update on Google Play is "
                                                      "signed with it.",
                                                      Talvo::text(), 13)}),
                              toolkit::TextButton::make(
                                  {.onPressed = [this] { accounts(); }, .label = "Back it up"})}}),
        }));
    }
    if (ready) {
        rows.push_back(kitGap(0, 8));
        rows.push_back(guideText(store == Store::apple
                                     ? "Ready for the App Store. Ship sends your app from the Ship screen."
                                     : "Ready for Google Play. Ship sends your app from the Ship screen.",
                                 Talvo::ok(), 13, toolkit::makeKey("guide-ready-" + storeWord(store))));
    }
    // Both numbers come from the guide, not from the rows here, so the backup row does not count.
    const std::string count = std::to_string(guide.doneCount(store)) + " of " + std::to_string(guide.total(store));
    return toolkit::Column::make({
        .key = toolkit::makeKey("guide-track-" + storeWord(store)),
        .mainAxisSize = toolkit::MainAxisSize::min,
        .crossAxisAlignment = toolkit::CrossAxisAlignment::stretch,
        .children = {SectionLabel::make({.text = store == Store::apple ? "Apple · App Store" : "Google Play",
                                         .trailing = guideText(count, Talvo::textMuted(), 12,
                                                               toolkit::makeKey("guide-count-" + storeWord(store)))}),
                     TalvoCard::make(
                         {.body = toolkit::Column::make({.mainAxisSize = toolkit::MainAxisSize::min,
                                                         .crossAxisAlignment = toolkit::CrossAxisAlignment::stretch,
                                                         .children = std::move(rows)}),
                          .padding = toolkit::EdgeInsets::symmetric(4, 14)})},
    });
}

WidgetPtr StoreGuidePaneState::build(toolkit::BuildContext&) {
    toolkit::WidgetList body;
    if (WidgetPtr coming = comingUp()) {
        body.push_back(std::move(coming));
        body.push_back(kitGap(0, 16));
    }
    // The choice between one and two columns needs the width, which is known at layout, so the
    // tracks are built inside the callback.
    body.push_back(toolkit::LayoutBuilder::make({.builder = [this](toolkit::BuildContext&,
                                                                   const toolkit::BoxConstraints& constraints) {
        WidgetPtr apple = track(Store::apple);
        WidgetPtr google = track(Store::google);
        // At exactly 820 the tracks still stack; at 836 they stand side by side and get (836 - 16)
        // / 2 = 410 each.
        if (constraints.maxWidth > StoreGuidePane::kSideBySide)
            return toolkit::Row::make({.crossAxisAlignment = toolkit::CrossAxisAlignment::start,
                                       .children = {toolkit::Expanded::make({.child = std::move(apple)}), kitGap(16),
                                                    toolkit::Expanded::make({.child = std::move(google)})}});
        return toolkit::Column::make({.mainAxisSize = toolkit::MainAxisSize::min,
                                      .crossAxisAlignment = toolkit::CrossAxisAlignment::stretch,
                                      .children = {std::move(apple), kitGap(0, 16), std::move(google)}});
    }}));
    return PaneScaffold::make({
        .key = toolkit::makeKey("store-guide"),
        .icon = "rocket_launch",
        .title = "Get ready for the stores",
        .subtitle = "Everything the App Store and Google Play ask for, one step at a time. Some steps are waits on "
                    "Apple or Google; your progress is kept, and building goes on meanwhile.",
        .actions = {toolkit::TextButton::make({.key = toolkit::makeKey("guide-community"),
                                               .onPressed = [this] { open(StoreGuidePane::kCommunity); },
                                               .label = "Community (Discord)",
                                               .icon = talvoIcon("chat", 16, Talvo::text())})},
        .body = toolkit::Column::make({.mainAxisSize = toolkit::MainAxisSize::min,
                                       .crossAxisAlignment = toolkit::CrossAxisAlignment::stretch,
                                       .children = std::move(body)}),
        .maxWidth = 1100,
    });
}

} // namespace

StoreGuidePane::~StoreGuidePane() = default;

// The state class is local to this source, so it has to be made here, where its definition can be
// seen.
std::unique_ptr<toolkit::State<>> StoreGuidePane::createState() const {
    return std::make_unique<StoreGuidePaneState>();
}

} // namespace corvane
