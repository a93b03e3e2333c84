/*
 * Runs the open app on a phone, switches its preview publishing and draws the strip that offers
 * both. RunArea holds the logic: it reaches the editor through optional functions in a RunContext,
 * makes its phone watcher on first use, and notifies its listeners when a run or the publisher
 * changes. RunStripState listens to the area and to the watcher, rebuilds from what they report,
 * and lends the area its dialogs and snack bar as view hooks while it is shown. Presses go back
 * through weak pointers and start the area's coroutines. Closing the area stops the watcher and
 * the publisher and silences further notifications.
 */
#include "corvane/ui/preview/run_area.h"

#include "base/log.h"
#include "corvane/services/run/plug_watcher.h"
#include "corvane/services/run/preview_publisher.h"
#include "corvane/ui/kit/talvo.h"
#include "corvane/ui/kit/talvo_icons.h"
#include "corvane/ui/kit/talvo_kit.h"
#include "corvane/ui/preview/get_player_dialog.h"
#include "corvane/ui/preview/linked_devices_dialog.h"
#include "corvane/ui/preview/pairing_dialog.h"
#include "toolkit/animation/progress_indicator.h"
#include "toolkit/controls/buttons.h"
#include "toolkit/controls/checkbox.h"
#include "toolkit/controls/popup_menu_button.h"
#include "toolkit/overlay/scaffold.h"
#include "toolkit/overlay/tooltip.h"
#include "toolkit/painting/canvas.h"
#include "toolkit/painting/path.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/gesture_detector.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"

#include <cstdlib>
#include <exception>

namespace corvane {

using toolkit::WidgetPtr;

// ---- RunArea ------------------------------------------------------------------------------------

RunArea::RunArea(RunContext context, std::function<std::shared_ptr<PhoneWatcher>()> makeWatcher,
                 std::shared_ptr<PreviewPublisher> publisher)
    : context_(std::move(context)), makeWatcher_(std::move(makeWatcher)) {
    // Goes through the setter so that the first publisher is listened to just like a later one.
    setPublisher(std::move(publisher));
}

// An owner that never calls close still gets the watcher and the publisher shut down; after an
// explicit close this does nothing.
RunArea::~RunArea() { close(); }

std::shared_ptr<PhoneWatcher> RunArea::systemWatcher(talvo_core::ProcessRunner& runner,
                                                     base::Preferences* preferences) {
    // With the automation variable set, the strip gets a watcher over fixed empty lists instead of
    // one that looks at the system's devices. A variable that is set but empty counts as unset.
    const char* automation = std::getenv(kAutomationVariable);
    if (automation && *automation)
        return std::make_shared<FixedPlugWatcher>(std::vector<PluggedDevice>{}, std::vector<PluggedDevice>{});
    return std::make_shared<PlugWatcher>(PlugWatcher::systemSources(runner), preferences);
}

// Makes the watcher on the first call and keeps it. A missing factory and a factory that returns
// null both end in a watcher over empty lists, so callers get a usable reference without a null
// test. Code that must not create a watcher as a side effect, such as close, tests plug_ directly.
PhoneWatcher& RunArea::plug() {
    if (!plug_) {
        plug_ = makeWatcher_ ? makeWatcher_() : nullptr;
        if (!plug_)
            plug_ = std::make_shared<FixedPlugWatcher>(std::vector<PluggedDevice>{}, std::vector<PluggedDevice>{});
    }
    return *plug_;
}

// The old listener is dropped before the assignment, which may release the last reference to the
// publisher it listens to. Null is accepted and takes the publish part out of the strip; the relay
// at the end makes the view redraw for either case.
void RunArea::setPublisher(std::shared_ptr<PreviewPublisher> publisher) {
    publisherListener_.reset();
    publisher_ = std::move(publisher);
    if (publisher_) publisherListener_ = base::ListenerHandle(*publisher_, [this] { relay(); });
    relay();
}

// The callback reads publisher_ when a save happens, so saves reach whichever publisher is set by
// then. A second call replaces the listener, so only one source of saves is followed at a time.
void RunArea::publishAfterSaves(base::Listenable& saves) {
    savesListener_ = base::ListenerHandle(saves, [this] {
        if (publisher_ && !closed_) publisher_->saved();
    });
}

// Callers can relay at any point of their work, because a closed or disposed area stays silent
// here.
void RunArea::relay() {
    if (!closed_ && !isDisposed()) notifyListeners();
}

// The missing functions count in opposite ways: without fileOpen nothing can run, while without
// reviewing no review is assumed to be under way. quickRun does not repeat this test, so a caller
// has to ask first, as the strip's button does.
bool RunArea::canRun() const {
    return (context_.fileOpen && context_.fileOpen()) && !running_ && !(context_.reviewing && context_.reviewing());
}

// Performs a run and reports its outcome. It is a loop because a run can end for want of a player
// that the user then fetches. Each pass builds the request anew, so the second try takes in edits
// and a change of phone made while the dialog was open.
base::Task<void> RunArea::quickRun() {
    // The area may be destroyed while the coroutine waits. gone must be asked after each wait
    // before a member is touched, and it tests the weak pointer first because closed_ can be read
    // only while the area exists. The area has to be owned by a shared_ptr; otherwise the weak
    // pointer is empty and the run ends at its first check.
    std::weak_ptr<RunArea> weak = weak_from_this();
    auto gone = [&weak, this] { return weak.expired() || closed_; };
    while (true) {
        // Set before the first wait, so that canRun is already false when listeners are told and
        // the button cannot start a second run.
        running_ = true;
        relay();
        QuickRunResult result;
        try {
            // Mirroring finishes before the request is put together. It stands inside the try, so
            // if it fails the run is not started and the failure is reported as the result.
            if (context_.syncPreviewDir) {
                auto mirroring = context_.syncPreviewDir();
                co_await std::move(mirroring);
                if (gone()) co_return;
            }
            QuickRunRequest request;
            std::optional<RunApp> app = context_.app ? context_.app() : std::nullopt;
            // An app with an empty name runs under the default one, and so does a run without any
            // app; in that second case the app's other fields in the request keep their defaults.
            request.appName = app && !app->name.empty() ? app->name : kDefaultName;
            if (app) {
                request.appId = app->id;
                request.appFolder = app->folder;
                request.entry = app->entry;
                request.syncAppId = app->syncAppId;
            }
            if (context_.texts) request.files = context_.texts();
            // Reads plug_ and not plug(), so a run does not create a watcher. Without a phone the
            // request's device id is left as it was made.
            if (plug_ && plug_->device()) request.deviceId = plug_->device()->id;
            if (context_.developUrl) request.developUrl = context_.developUrl();
            request.syncKey = context_.syncKey;
            request.dataKey = context_.dataKey;
            // Thrown so that the handler below turns it into an ordinary failed result, with the
            // same opening words as other failures.
            if (!context_.quickRun) throw base::Exception("Running on a phone is not available here.");
            auto running = context_.quickRun(std::move(request));
            result = co_await std::move(running);
        } catch (const std::exception& error) {
            // The strip never stays at "Running…": a failure that escapes the run is its result.
            result = QuickRunResult{false, std::string("Could not run the app: ") + error.what()};
        }
        // If the area went away during the run, running_ must not be written, and the result is
        // dropped without a message.
        if (gone()) co_return;
        // Cleared before the player dialog or the message appears, so the strip does not claim to
        // be running while the user makes up their mind.
        running_ = false;
        relay();
        // A function from the context outranks the one lent by the view. It is copied because the
        // strip clears its hooks on dispose, which can happen while the dialog is awaited. When
        // neither exists, a missing player is reported below like any other result.
        auto getPlayer = context_.getPlayer ? context_.getPlayer : viewHooks_.getPlayer;
        if (result.missingPlayer && getPlayer) {
            auto asking = getPlayer(*result.missingPlayer);
            bool fetched = co_await std::move(asking);
            // A fetched player starts the loop again with a fresh request. If the user declined,
            // the run ends here without a further message.
            if (fetched && !gone()) continue;
            co_return;
        }
        // The message goes to exactly one place: the context's snack, else the strip's, else the
        // log, so it is not lost when no strip is shown.
        if (context_.snack) context_.snack(result.message, result.ok);
        else if (viewHooks_.snack) viewHooks_.snack(result.message, result.ok);
        else base::log("RunArea", result.message);
        co_return;
    }
}

base::Task<void> RunArea::setPublishing(bool on) {
    // The local copy keeps this publisher alive across the waits, and the whole switch acts on the
    // same one even if setPublisher puts another in its place meanwhile.
    std::shared_ptr<PreviewPublisher> publisher = publisher_;
    if (!publisher) co_return;
    std::weak_ptr<RunArea> weak = weak_from_this();
    // Only turning on asks about a linked phone; turning off goes straight to the publisher.
    if (on) {
        auto asking = publisher->isLinked();
        bool linked = co_await std::move(asking);
        auto dialog = context_.pairingDialog ? context_.pairingDialog : viewHooks_.pairingDialog;
        if (!linked && !weak.expired() && !closed_ && dialog) dialog(publisher);
    }
    // Follows the dialog call with no wait in between. That matters because a build of the pairing
    // dialog asks to close whenever it finds the publisher in a state other than pairing.
    co_await publisher->setEnabled(on);
}

// The context's dialog outranks the view's, as in quickRun. Without a dialog or a publisher the
// press has no effect.
void RunArea::openLinked() {
    auto dialog = context_.linkedDialog ? context_.linkedDialog : viewHooks_.linkedDialog;
    if (dialog && publisher_) dialog(publisher_);
}

// closed_ is set first, so whatever stopping the watcher and the publisher sets off is no longer
// passed on, and a waiting run sees the area as gone. The listeners are dropped before their
// sources are stopped. A watcher that was never made is not created just to be stopped.
void RunArea::close() {
    if (closed_) return;
    closed_ = true;
    publisherListener_.reset();
    savesListener_.reset();
    if (plug_) plug_->stop();
    if (publisher_) publisher_->close();
}

// The strip holds the area by shared pointer, so the area lives at least as long as the widget.
// The area must itself be owned by a shared_ptr, or shared_from_this throws.
WidgetPtr RunArea::view() { return RunStrip::make({.key = toolkit::makeKey("run-area"), .area = shared_from_this()}); }

WidgetPtr RunArea::launchPanel() const {
    // The hint below appears both when no launchPanel function was given and when the function
    // returns null.
    if (WidgetPtr panel = context_.launchPanel ? context_.launchPanel() : nullptr) return panel;
    return toolkit::Padding::make(
        {.padding = toolkit::EdgeInsets::all(16),
         .child = toolkit::Text::make({.text = "Open an app to give it an icon and an opening.",
                                       .style = {.color = Talvo::textMuted(), .fontSize = 12}})});
}

// ---- CordPainter --------------------------------------------------------------------------------

void CordPainter::paint(toolkit::Canvas& canvas, toolkit::Size size) const {
    const double w = size.width;
    const double h = size.height;
    const toolkit::Color body = plugged_ ? Talvo::textMuted() : Talvo::textFaint();
    toolkit::Paint cable(body);
    cable.style = toolkit::PaintingStyle::stroke;
    cable.strokeWidth = 2.0;
    cable.cap = toolkit::StrokeCap::round;
    toolkit::Path path;
    // Starts at x 1 because a 2 wide stroke with a round cap reaches 1 to the left, so the end is
    // not cut at the edge. Only the cable scales with the width. The plug is measured from the
    // right: a body of 9 from w - 16, then a tip of 5 that ends at w - 2.
    path.moveTo(1, 0.75 * h);
    path.cubicTo(0.3 * w, 0.95 * h, 0.35 * w, 0.2 * h, w - 16, h / 2);
    canvas.drawPath(path, cable);
    canvas.drawRRect(toolkit::RRect::fromRectXY(toolkit::Rect::fromLTWH(w - 16, h / 2 - 5, 9, 10), 2, 2),
                     toolkit::Paint(body));
    canvas.drawRRect(toolkit::RRect::fromRectXY(toolkit::Rect::fromLTWH(w - 16 + 9, h / 2 - 3, 5, 6), 1, 1),
                     toolkit::Paint(plugged_ ? Talvo::ok() : Talvo::textFaint()));
    if (plugged_) return;
    toolkit::Paint cross(Talvo::danger());
    cross.style = toolkit::PaintingStyle::stroke;
    cross.strokeWidth = 2.0;
    cross.cap = toolkit::StrokeCap::round;
    // The cross reaches 3.5 each way from a point above the plug, at 10 from the right edge and 7
    // over the middle line, so it overlaps the plug's upper part without hiding it.
    const toolkit::Offset centre{w - 16 + 6, h / 2 - 7};
    canvas.drawLine({centre.dx - 3.5, centre.dy - 3.5}, {centre.dx + 3.5, centre.dy + 3.5}, cross);
    canvas.drawLine({centre.dx + 3.5, centre.dy - 3.5}, {centre.dx - 3.5, centre.dy + 3.5}, cross);
}

bool CordPainter::shouldRepaint(const toolkit::CustomPainter& oldPainter) const {
    const auto* old = dynamic_cast<const CordPainter*>(&oldPainter);
    return !old || old->plugged_ != plugged_;
}

// ---- RunStrip -----------------------------------------------------------------------------------

namespace {

// A task that is already decided, for the getPlayer hook to return when the strip is no longer
// mounted. Its false makes quickRun stop without another try.
base::Task<bool> notFetched() { co_return false; }

constexpr double kSmallText = 12;
/// The label colour of a filled button in both palettes.
constexpr toolkit::Color kOnFilled{0xFFFFFFFF};

// A strip's text takes a second line in the narrowest column rather than losing its end.
WidgetPtr line(std::string text, toolkit::Color color, toolkit::KeyPtr key = nullptr) {
    return toolkit::Text::make({.key = std::move(key),
                                .text = std::move(text),
                                .style = {.color = color, .fontSize = kSmallText, .height = 1.1},
                                .overflow = toolkit::TextOverflow::ellipsis,
                                .maxLines = 2});
}

WidgetPtr cord(bool plugged) {
    return toolkit::CustomPaint::make({.painter = std::make_shared<CordPainter>(plugged),
                                       .size = toolkit::Size{CordPainter::kWidth, CordPainter::kHeight}});
}

// A wireless phone gets its icon in a box as large as the cord drawing, so the text beside it
// starts at the same place for both kinds.
WidgetPtr leadingOf(const PluggedDevice& device) {
    if (device.wired) return cord(true);
    return toolkit::SizedBox::make(
        {.width = CordPainter::kWidth,
         .height = CordPainter::kHeight,
         .child =
             toolkit::Center::make({.child = talvoIcon("wifi", 18, Talvo::ok(), toolkit::makeKey("run-wireless"))})});
}

WidgetPtr tip(std::string message, WidgetPtr child) {
    return toolkit::Tooltip::make({.message = std::move(message), .child = std::move(child)});
}

// Gives the text shown beside the publish toggle. An empty string means that nothing is shown:
// while publishing, the spinner in place of the box already tells it. For pairing, the text turns
// into a question as soon as a phone has claimed the code and its name is known.
std::string stateText(const PreviewPublisher& publisher) {
    switch (publisher.state()) {
    case PublishState::signingIn:
    case PublishState::failed:
    case PublishState::published: return publisher.message();
    case PublishState::pairing:
        return publisher.phoneName() ? "Allow " + *publisher.phoneName() + "?" : "Linking a phone…";
    case PublishState::off:
    case PublishState::publishing: return "";
    }
    // Reached only by a value outside the enumerators; it makes the function return on every path.
    return "";
}

// Copies nothing from the area or the watcher except the last failure it announced, so each build
// shows their state at that moment.
class RunStripState final : public toolkit::State<RunStrip> {
public:
    void initState() override {
        RunArea& area = *widget().args.area;
        areaListener_ = base::ListenerHandle(area, [this] { rebuild(); });
        // The watcher needs a listener of its own because the area relays its publisher's changes
        // but not the watcher's. If nothing has asked for the watcher yet, this call makes it.
        plugListener_ = base::ListenerHandle(area.plug(), [this] { rebuild(); });
        // The hooks capture this state and test for mounting when they run, since the area may
        // call them at the end of a long task. The area can outlive the strip, so dispose has to
        // take them back.
        area.setViewHooks({.snack = [this](const std::string& message, bool ok) { showSnack(message, ok); },
                           .pairingDialog =
                               [this](std::shared_ptr<PreviewPublisher> publisher) {
                                   if (mounted()) showPairingDialog(context(), std::move(publisher));
                               },
                           .linkedDialog =
                               [this](std::shared_ptr<PreviewPublisher> publisher) {
                                   if (mounted()) showLinkedDevicesDialog(context(), std::move(publisher));
                               },
                           .getPlayer =
                               [this](talvo_core::PlayerFlavor flavor) {
                                   return mounted() ? GetPlayerDialog::show(context(), flavor) : notFetched();
                               }});
    }
    void dispose() override {
        // Replaces the hooks that point to this state before it goes away. The area then relies on
        // its context's functions, and on the log for messages.
        widget().args.area->setViewHooks({});
        plugListener_.reset();
        areaListener_.reset();
    }

    WidgetPtr build(toolkit::BuildContext&) override {
        const std::shared_ptr<RunArea>& area = widget().args.area;
        toolkit::WidgetList parts = {status(*area), chooser(*area)};
        // Each part follows on the same line while the strip has room for it, else on a line of
        // its own: the strip's texts keep their size in a narrow column.
        if (area->publisher())
            parts.push_back(toolkit::Padding::make(
                {.padding = toolkit::EdgeInsets::only(4, 0, 0, 0), .child = publishToggle(area)}));
        // Gives the parts one common line height. A width factor of 1 keeps each Align as wide as
        // its child; without it an Align would stretch to the available width and push every part
        // onto its own line.
        for (WidgetPtr& part : parts)
            part = toolkit::SizedBox::make(
                {.height = RunStrip::kLineHeight,
                 .child = toolkit::Align::make(
                     {.alignment = toolkit::Alignment::centerLeft(), .widthFactor = 1, .child = part})});
        // The strip's height is a lower bound only, so it can grow when the parts wrap onto
        // further lines.
        return toolkit::ConstrainedBox::make(
            {.constraints = toolkit::BoxConstraints(0, toolkit::kInfinity, RunStrip::kHeight, toolkit::kInfinity),
             .child = toolkit::Wrap::make({
                 .spacing = 6,
                 .runAlignment = toolkit::WrapAlignment::center,
                 .crossAxisAlignment = toolkit::WrapCrossAlignment::center,
                 .children = std::move(parts),
             })});
    }

private:
    // A failure is looked for here, on a notification, and not in build, because showing a snack
    // bar changes widgets outside this one and must not happen while the tree is being built.
    void rebuild() {
        if (!mounted()) return;
        setState([] {});
        sayFailure();
    }

    /// A publish failure is said whole, once, in the window's snack bar; the strip keeps a short
    /// mark of it with the sentence on hover.
    void sayFailure() {
        const std::shared_ptr<PreviewPublisher>& publisher = widget().args.area->publisher();
        // Leaving the failed state forgets the message, so if a new attempt fails with the same
        // words it is announced again.
        if (!publisher || publisher->state() != PublishState::failed) {
            saidFailure_.reset();
            return;
        }
        // An empty optional equals no string, so the first failure passes. Later notifications
        // with the same text stop here, while a different message in the failed state counts as
        // news.
        if (saidFailure_ == publisher->message()) return;
        saidFailure_ = publisher->message();
        showSnack(*saidFailure_, false);
    }

    void showSnack(const std::string& message, bool ok) {
        // Without a mounted state there is no context to search from, so both that case and a
        // window without a messenger end in the log.
        toolkit::ScaffoldMessengerState* messenger = mounted() ? toolkit::ScaffoldMessenger::of(context()) : nullptr;
        if (!messenger) {
            base::log("RunArea", message);
            return;
        }
        const TalvoTheme theme = Talvo::theme();
        // Removes the bar on show so that the new message appears at once instead of queueing
        // behind it.
        messenger->removeCurrentSnackBar();
        messenger->showSnackBar(
            toolkit::SnackBar::make({.key = toolkit::makeKey("run-snack"),
                                     .content = toolkit::Text::make({.text = message, .style = theme.snackBars.text}),
                                     .duration = ok ? std::chrono::seconds(5) : std::chrono::seconds(10),
                                     .backgroundColor = ok ? theme.snackBars.background : Talvo::danger()}));
    }

    // Takes one of three forms: no phone, a phone whose note explains why it cannot be used, or a
    // phone that is ready. Only the last carries the run button, so in the strip a run always
    // starts with a device at hand.
    WidgetPtr status(RunArea& area) {
        PhoneWatcher& plug = area.plug();
        const std::optional<PluggedDevice>& device = plug.device();
        if (!device) {
            const PluggedDevice* away = nullptr;
            // With no phone present, the chosen one may still be known as away. It is looked up by
            // id so that the strip can name the phone the user is waiting for instead of asking
            // for any phone.
            if (plug.chosenId())
                for (const PluggedDevice& phone : plug.away())
                    if (phone.id == *plug.chosenId()) {
                        away = &phone;
                        break;
                    }
            // Until the watcher has checked once, the label says that it is looking, even if the
            // chosen phone is in the away list. The away test therefore comes second.
            std::string label = !plug.checked() ? RunStrip::kLooking
                                : away          ? away->name + RunStrip::kUnreachable
                                                : RunStrip::kPlugIn;
            WidgetPtr text = line(label, Talvo::theme().hint, away ? toolkit::makeKey("run-unreachable") : nullptr);
            return tip(
                away ? RunStrip::kAwayTip : RunStrip::kNoPhoneTip,
                toolkit::Row::make({.key = toolkit::makeKey("run-unplugged"),
                                    .mainAxisSize = toolkit::MainAxisSize::min,
                                    .children = {cord(false), kitGap(6), toolkit::Flexible::make({.child = text})}}));
        }
        // The note takes the place of the run button. It is repeated in the tip because the line
        // itself is cut after two lines.
        if (!device->note.empty())
            return tip(device->note,
                       toolkit::Row::make(
                           {.key = toolkit::makeKey("run-blocked"),
                            .mainAxisSize = toolkit::MainAxisSize::min,
                            .children = {leadingOf(*device), kitGap(6),
                                         toolkit::Flexible::make(
                                             {.child = line(device->name + ": " + device->note, Talvo::warn())})}}));
        return toolkit::Row::make(
            {.mainAxisSize = toolkit::MainAxisSize::min,
             .children = {leadingOf(*device), kitGap(6),
                          toolkit::Flexible::make({.child = runButton(area, "Run on " + device->name)})}});
    }

    WidgetPtr runButton(RunArea& area, std::string label) {
        const bool running = area.running();
        // The button's callback locks this only to start the task. It does not keep the area alive
        // for the length of the run; quickRun watches for that itself.
        std::weak_ptr<RunArea> weak = widget().args.area;
        WidgetPtr icon =
            running ? toolkit::SizedBox::make(
                          {.width = 13,
                           .height = 13,
                           .child = toolkit::CircularProgressIndicator::make({.color = kOnFilled, .strokeWidth = 2})})
                    : talvoIcon("play_arrow", 17, kOnFilled);
        // Compact: 30 high with 12 pixels at the sides, so the strip keeps its 44.
        toolkit::ButtonStyle style;
        style.padding = toolkit::EdgeInsets::symmetric(0, 12);
        style.minimumSize = toolkit::Size{0, 30};
        style.tapTargetSize = toolkit::Size{0, 30};
        style.textStyle = toolkit::TextStyle{.fontSize = 13, .fontWeight = toolkit::FontWeight::w600};
        // An empty callback disables the button. During a run canRun is false, so the spinner and
        // the running label stand on a button that cannot be pressed.
        return toolkit::FilledButton::make({.key = toolkit::makeKey("editor-run"),
                                            .onPressed = area.canRun() ? std::function<void()>([weak] {
                                                if (auto shown = weak.lock())
                                                    base::spawn(shown->quickRun(), "RunArea.quickRun");
                                            })
                                                                       : std::function<void()>(),
                                            .style = style,
                                            .label = running ? std::string("Running…") : std::move(label),
                                            .icon = icon});
    }

    WidgetPtr chooser(RunArea& area) {
        std::weak_ptr<RunArea> weak = widget().args.area;
        // The tint tells whether a phone has been chosen, not whether it is present: the chosen id
        // may belong to a phone that is away.
        const bool chosen = area.plug().chosenId().has_value();
        WidgetPtr face = toolkit::Padding::make(
            {.padding = toolkit::EdgeInsets::all(4),
             .child = toolkit::Row::make(
                 {.mainAxisSize = toolkit::MainAxisSize::min,
                  .children = {talvoIcon("smartphone", 15, chosen ? Talvo::accentSoft() : Talvo::theme().hint),
                               talvoIcon("expand_more", 14, Talvo::theme().hint)}})});
        return tip("Choose a phone to run on",
                   toolkit::PopupMenuButton::make({.key = toolkit::makeKey("run-choose"),
                                                   .items = RunStrip::menuItems(area.plug()),
                                                   .onSelected =
                                                       [weak](const std::string& value) {
                                                           auto shown = weak.lock();
                                                           if (!shown) return;
                                                           // The menu delivers plain strings, so forgetting
                                                           // arrives as a reserved value and becomes an empty
                                                           // optional here. Any other value is taken as a
                                                           // phone's id.
                                                           std::optional<std::string> id;
                                                           if (value != RunStrip::kForgetValue) id = value;
                                                           base::spawn(shown->plug().registerDevice(id),
                                                                       "RunArea.choose");
                                                       },
                                                   .icon = face}));
    }

    WidgetPtr publishToggle(const std::shared_ptr<RunArea>& area) {
        const PreviewPublisher& publisher = *area->publisher();
        const PublishState state = publisher.state();
        // While busy, the box becomes a spinner, and both the toggle and the link button lose
        // their callbacks, so no second change starts from here until the publisher moves on.
        const bool busy =
            state == PublishState::publishing || state == PublishState::signingIn || state == PublishState::pairing;
        const bool enabled = publisher.enabled();
        // A failure takes the label's place: the box's tip still names what it does.
        const bool failed = state == PublishState::failed;
        std::weak_ptr<RunArea> weak = area;
        // Captures only the weak pointer, so a callback left over from an old build does nothing
        // once the area is gone.
        auto turn = [weak](bool on) {
            if (auto shown = weak.lock()) base::spawn(shown->setPublishing(on), "RunArea.publish");
        };
        // Both forms take 22 by 22, so the label does not move when one replaces the other; the
        // padding of 4 leaves the spinner 14. The checkbox is marked as not interactive because
        // the detector around box and label takes the tap, which makes the label pressable too.
        WidgetPtr box =
            busy ? toolkit::SizedBox::make(
                       {.width = 22,
                        .height = 22,
                        .child = toolkit::Padding::make({.padding = toolkit::EdgeInsets::all(4),
                                                         .child = toolkit::CircularProgressIndicator::make(
                                                             {.color = Talvo::accentSoft(), .strokeWidth = 2})})})
                 : toolkit::SizedBox::make(
                       {.width = 22,
                        .height = 22,
                        .child = toolkit::Checkbox::make(
                            {.value = enabled,
                             .onChanged = [turn](std::optional<bool> value) { turn(value.value_or(false)); },
                             .interactive = false})});
        // A tap asks for the opposite of the enabled value read in this build, so the request
        // matches the box the user saw.
        WidgetPtr toggle = toolkit::GestureDetector::make(
            {.key = toolkit::makeKey("publish-preview-toggle"),
             .onTap = busy ? std::function<void()>() : std::function<void()>([turn, enabled] { turn(!enabled); }),
             .child = toolkit::Container::make(
                 {.decoration = toolkit::BoxDecoration{.borderRadius = toolkit::BorderRadius::circular(6)},
                  .child = toolkit::Row::make(
                      {.mainAxisSize = toolkit::MainAxisSize::min,
                       .children =
                           failed ? toolkit::WidgetList{box}
                                  : toolkit::WidgetList{box, kitGap(6),
                                                        toolkit::Flexible::make({.child = line(RunStrip::kPublishLabel,
                                                                                               Talvo::text())})}})})});
        toolkit::WidgetList row = {
            toolkit::Flexible::make({.child = tip(RunStrip::kPublishTip, toggle)}),
            toolkit::IconButton::make({.key = toolkit::makeKey("publish-linked"),
                                       .icon = talvoIcon("link", 15, Talvo::theme().hint),
                                       .onPressed = busy ? std::function<void()>() : std::function<void()>([weak] {
                                           if (auto shown = weak.lock()) shown->openLinked();
                                       }),
                                       .tooltip = RunStrip::kLinkedTip})};
        // Publishers that are off or publishing give an empty text, and the row then ends with the
        // link button.
        std::string text = stateText(publisher);
        if (!text.empty()) {
            // A failure shows as a warning mark (the snack bar says it whole); the sentence on hover.
            row.push_back(kitGap(failed ? 2 : 8));
            if (failed)
                row.push_back(tip(RunStrip::kNotPublished + std::string(": ") + text,
                                  talvoIcon("error_outlined", 16, Talvo::warn(), toolkit::makeKey("publish-error"))));
            else
                row.push_back(toolkit::Flexible::make(
                    {.child = tip(text, line(text, Talvo::theme().hint,
                                             toolkit::makeKey(state == PublishState::published ? "publish-published"
                                                                                               : "publish-status")))}));
        }
        return toolkit::Row::make({.key = toolkit::makeKey("publish-preview"),
                                   .mainAxisSize = toolkit::MainAxisSize::min,
                                   .children = std::move(row)});
    }

    base::ListenerHandle areaListener_;
    base::ListenerHandle plugListener_;
    std::optional<std::string> saidFailure_; ///< the publish failure the snack bar has said
};

} // namespace

RunStrip::~RunStrip() = default;

std::unique_ptr<toolkit::State<>> RunStrip::createState() const { return std::make_unique<RunStripState>(); }

// Builds the menu from the watcher alone: present phones first, then those that are away, then the
// entry to forget the choice. The values are phone ids, apart from the placeholder and the forget
// entry, which the chooser tells apart by its reserved value.
std::vector<toolkit::MenuItem> RunStrip::menuItems(const PhoneWatcher& watcher) {
    std::vector<toolkit::MenuItem> items;
    const std::optional<std::string>& chosen = watcher.chosenId();
    // Keeps the menu from opening blank when no phone is known. The entry is disabled, so its
    // empty value is not meant to reach the chooser as an id.
    if (watcher.devices().empty() && watcher.away().empty())
        items.push_back({.label = kNoPhones,
                         .value = "",
                         .enabled = false,
                         .height = 32,
                         .key = toolkit::makeKey("run-choose-none")});
    for (const PluggedDevice& phone : watcher.devices()) {
        // With no choice made, the empty optional differs from every id and no entry gets a tick.
        const bool isChosen = chosen == phone.id;
        items.push_back({.label = phone.name,
                         .value = phone.id,
                         .leading = talvoIcon(phone.wired ? "cable" : "wifi", 14, Talvo::theme().hint,
                                              toolkit::makeKey("run-choose-" + phone.name)),
                         .trailing = isChosen ? talvoIcon("check", 14, Talvo::accent()) : nullptr,
                         .height = 32});
    }
    // Away phones carry their id and stay enabled, so one can be chosen before it comes back. The
    // tick shares the trailing place with the hint, and an unchosen phone gets a gap of zero there
    // to keep the row's shape.
    for (const PluggedDevice& phone : watcher.away()) {
        const bool isChosen = chosen == phone.id;
        items.push_back(
            {.label = phone.name,
             .value = phone.id,
             .leading =
                 talvoIcon("wifi_off", 14, Talvo::textFaint(), toolkit::makeKey("run-choose-away-" + phone.name)),
             .trailing = toolkit::Row::make(
                 {.mainAxisSize = toolkit::MainAxisSize::min,
                  .children = {toolkit::Text::make({.key = toolkit::makeKey("run-away-hint-" + phone.name),
                                                    .text = kAwayHint,
                                                    .style = {.color = Talvo::textFaint(), .fontSize = 11}}),
                               isChosen ? talvoIcon("check", 14, Talvo::textFaint(), toolkit::makeKey("run-away-check"))
                                        : kitGap(0)}}),
             .height = 44});
    }
    // Depends only on there being a choice, so a chosen phone that is in neither list can still be
    // forgotten; the entry then stands below whatever the lists gave, even the placeholder.
    if (chosen) {
        items.push_back(toolkit::MenuItem::divider());
        items.push_back({.label = kForget, .value = kForgetValue, .height = 32});
    }
    return items;
}

} // namespace corvane
