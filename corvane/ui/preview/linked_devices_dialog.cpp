/*
 * Shows what a linked Talvo Apps account holds and lets the user take things off it.
 * `showLinkedDevicesDialog` puts a `LinkedView` into a closable dialog; its state loads the record
 * through the publisher, and `build` draws a spinner, an error sentence or the two lists from what
 * came back. A press goes through `run`, which bars a second action, and `act`, which awaits the
 * publisher and then closes the dialog, shows the failure or loads the lists again. The coroutines
 * outlive a frame and perhaps the state itself, so they look at a weak `alive_` before touching
 * it.
 */
#include "corvane/ui/preview/linked_devices_dialog.h"

#include "corvane/services/run/preview_publisher.h"
#include "corvane/ui/kit/closable_dialog.h"
#include "corvane/ui/kit/screen_mark.h"
#include "corvane/ui/kit/talvo.h"
#include "corvane/ui/kit/talvo_icons.h"
#include "corvane/ui/kit/talvo_kit.h"
#include "toolkit/animation/progress_indicator.h"
#include "toolkit/controls/buttons.h"
#include "toolkit/overlay/dialogs.h"
#include "toolkit/overlay/navigator.h"
#include "toolkit/scrolling/single_child_scroll_view.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"
#include "toolkit/widgets/widget_of.h"

namespace corvane {

namespace {

using toolkit::WidgetPtr;

// `close` pops the surrounding dialog. The Close button uses it, and so does an action after which
// this computer has no link left to show.
struct LinkedViewArgs {
    std::shared_ptr<PreviewPublisher> publisher;
    std::function<void()> close;
};

class LinkedView final : public toolkit::StatefulWidgetOf<LinkedView, LinkedViewArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    std::unique_ptr<toolkit::State<>> createState() const override;
};

/// One action of the dialog.
enum class LinkedAction { unpair, remove, erase };

// `devices_`, `apps_` and `error_` together decide what is drawn: none set means still loading,
// `error_` wins over the lists, and otherwise both lists are there because `load` sets them in one
// go.
class LinkedViewState final : public toolkit::State<LinkedView> {
public:
    // The coroutine gets its own share of the publisher and a weak view of `alive_`, so a dialog
    // closed during the load neither loses the publisher under it nor is written to afterwards.
    void initState() override { base::spawn(load(widget().args.publisher, alive_, this), "linked devices"); }
    // Drops the one strong reference to the flag. From here on the weak copies held by running
    // coroutines and by the confirm dialog read as expired, and they leave this state alone.
    void dispose() override { alive_.reset(); }

    WidgetPtr build(toolkit::BuildContext&) override {
        toolkit::WidgetList lines;
        // A failed load counts as loaded too, so the spinner gives way to the sentence.
        const bool loaded = devices_.has_value() || error_.has_value();
        if (!loaded) {
            lines.push_back(toolkit::SizedBox::make(
                {.height = 80,
                 .child = toolkit::Center::make(
                     {.child = toolkit::SizedBox::make(
                          {.width = 20,
                           .height = 20,
                           .child = toolkit::CircularProgressIndicator::make({.strokeWidth = 2})})})}));
        } else if (error_) {
            lines.push_back(toolkit::Text::make({.key = toolkit::makeKey("linked-error"),
                                                 .text = *error_,
                                                 .style = {.color = Talvo::warn(), .fontSize = 12.5}}));
        } else {
            section(lines, "Linked devices",
                    "Unpairing a phone takes My Apps off it. What its apps saved stays on it.");
            // Reading through the optionals without a check holds here: `error_` is empty and
            // loading is over, so `load` has filled `devices_` and `apps_`, perhaps with empty
            // lists.
            for (const base::Value& device : *devices_) lines.push_back(deviceRow(device));
            if (devices_->empty()) lines.push_back(empty("No devices linked."));
            lines.push_back(kitGap(0, 14));
            section(lines, "My Apps",
                    "Removing an app takes it off every linked phone. Publish it again to bring it back.");
            for (const base::Value& app : *apps_) lines.push_back(appRow(app));
            if (apps_->empty()) lines.push_back(empty("No apps in My Apps."));
        }
        toolkit::WidgetList actions;
        // Erase is offered only beside lists that were read; while loading or after a failure the
        // dialog has just Close.
        if (loaded && !error_) {
            actions.push_back(toolkit::TextButton::make(
                {.key = toolkit::makeKey("linked-erase"),
                 .onPressed = busy_ ? std::function<void()>() : std::function<void()>([this] { confirmErase(); }),
                 .style = {.foregroundColor = toolkit::WidgetStateProperty<toolkit::Color>(Talvo::warn())},
                 .label = "Erase…"}));
        }
        // A copy, so the button's callback does not reach through this state or its widget when
        // pressed.
        auto close = widget().args.close;
        actions.push_back(toolkit::TextButton::make(
            {.key = toolkit::makeKey("linked-close"), .onPressed = [close] { close(); }, .label = "Close"}));
        return ScreenMark::mark(
            Screen::linkedPhones,
            toolkit::AlertDialog::make(
                {.key = toolkit::makeKey("linked-dialog"),
                 .title = toolkit::Text::make({.text = "Talvo Apps link", .style = Talvo::theme().dialogTitle}),
                 .content = toolkit::SizedBox::make(
                     {.width = 440,
                      .child = toolkit::ConstrainedBox::make(
                          {.constraints = toolkit::BoxConstraints(0, toolkit::kInfinity, 0, 460),
                           .child = toolkit::SingleChildScrollView::make(
                               {.child =
                                    toolkit::Column::make({.mainAxisSize = toolkit::MainAxisSize::min,
                                                           .crossAxisAlignment = toolkit::CrossAxisAlignment::stretch,
                                                           .children = std::move(lines)})})})}),
                 .actions = std::move(actions)}));
    }

private:
    // Appends to the caller's list a heading and a smaller note under it, with the gaps that set
    // them off from the rows that follow.
    static void section(toolkit::WidgetList& lines, const std::string& title, const std::string& note) {
        lines.push_back(
            kitLine(title, {.color = Talvo::strong(), .fontSize = 13, .fontWeight = toolkit::FontWeight::w600}));
        lines.push_back(kitGap(0, 2));
        lines.push_back(toolkit::Text::make({.text = note, .style = {.color = Talvo::theme().hint, .fontSize = 11.5}}));
        lines.push_back(kitGap(0, 6));
    }
    static WidgetPtr empty(const std::string& text) {
        return toolkit::Text::make({.text = text, .style = {.color = Talvo::textMuted(), .fontSize = 12.5}});
    }

    // The shared layout of device and app rows. Empty details leave out the second line rather
    // than an empty one, and while an action runs the button gets an empty callback, so a press
    // starts nothing.
    WidgetPtr row(toolkit::KeyPtr key, const std::string& icon, const std::string& name, const std::string& details,
                  const std::string& button, std::function<void()> onPressed) {
        toolkit::WidgetList text = {kitLine(name, {.color = Talvo::text(), .fontSize = 13})};
        if (!details.empty()) text.push_back(kitLine(details, {.color = Talvo::theme().hint, .fontSize = 11.5}));
        return toolkit::Padding::make(
            {.key = std::move(key),
             .padding = toolkit::EdgeInsets::symmetric(4, 0),
             .child = toolkit::Row::make(
                 {.children = {
                      talvoIcon(icon, 16, Talvo::theme().hint), kitGap(10),
                      toolkit::Expanded::make(
                          {.child = toolkit::Column::make({.crossAxisAlignment = toolkit::CrossAxisAlignment::start,
                                                           .children = std::move(text)})}),
                      toolkit::TextButton::make(
                          {.onPressed = busy_ ? std::function<void()>() : std::move(onPressed), .label = button})}})});
    }

    // The whole entry is captured, not just its id: `unpair` takes the entry itself, and `act`
    // reads its "this" field to decide whether the dialog closes.
    WidgetPtr deviceRow(const base::Value& device) {
        const std::string id = publisherTextOf(device.get("id"));
        return row(toolkit::makeKey("linked-device-" + id),
                   publisherTextOf(device.get("kind")) == "mac" ? "desktop_mac" : "smartphone",
                   publisherTextOf(device.get("name")), linkedDeviceDetails(device), "Unpair",
                   [this, device] { run(LinkedAction::unpair, device); });
    }

    WidgetPtr appRow(const base::Value& app) {
        const std::string slug = publisherTextOf(app.get("slug"));
        return row(toolkit::makeKey("linked-app-" + slug), "apps", publisherTextOf(app.get("name")),
                   linkedAppDetails(app), "Remove", [this, app] { run(LinkedAction::remove, app); });
    }

    // Static, with the state passed as a plain pointer that may be used only after the `alive`
    // check. A missing record and a thrown failure both end as a sentence in `error`.
    static base::Task<void> load(std::shared_ptr<PreviewPublisher> publisher, std::weak_ptr<bool> alive,
                                 LinkedViewState* self) {
        std::optional<LinkedRecord> record;
        std::optional<std::string> error;
        try {
            record = co_await publisher->linked();
            if (!record) error = "This computer is not linked to Talvo Apps.";
        } catch (const std::exception& failure) {
            error = failure.what();
        }
        // The dialog may have gone during the await, and `self` with it, so this must stand before
        // the first use of `self`.
        if (alive.expired()) co_return;
        // Assigned even when empty, so a load that succeeds clears an earlier sentence. On failure
        // the lists become empty rather than unset, which ends the spinner.
        self->error_ = std::move(error);
        self->devices_ = record ? record->devices : std::vector<base::Value>();
        self->apps_ = record ? record->apps : std::vector<base::Value>();
        self->setState();
    }

    // Runs one action to its end. Parameters are taken by value because the coroutine goes on
    // after `run` has returned and the row that was pressed may have been rebuilt.
    static base::Task<void> act(std::shared_ptr<PreviewPublisher> publisher, LinkedAction action, base::Value entry,
                                std::weak_ptr<bool> alive, LinkedViewState* self) {
        // Erasing unlinks this computer, so there is nothing left to list and the dialog closes.
        bool closes = action == LinkedAction::erase;
        std::optional<std::string> error;
        try {
            switch (action) {
            case LinkedAction::unpair:
                // Unpairing the computer in use ends its own link as well; unpairing another
                // device keeps the dialog open and reloads it.
                closes = entry.get("this").asBool();
                co_await publisher->unpair(entry);
                break;
            case LinkedAction::remove: co_await publisher->removeApp(publisherTextOf(entry.get("slug"))); break;
            case LinkedAction::erase: co_await publisher->erase(); break;
            }
        } catch (const std::exception& failure) {
            error = failure.what();
        }
        if (alive.expired()) co_return;
        // Cleared before the error and close branches, so no way out of an action leaves the
        // buttons dead.
        self->busy_ = false;
        if (error) {
            self->error_ = std::move(error);
            self->setState();
            co_return;
        }
        if (closes) {
            // Closing may dispose this state, so nothing touches `self` after it.
            self->widget().args.close();
            co_return;
        }
        self->setState();
        // The lists are read from the service again rather than edited here, so they show what it
        // now holds.
        co_await load(std::move(publisher), std::move(alive), self);
    }

    // Callers may press freely: a second call while `busy_` is set returns at once. The flag is
    // set before the rebuild, so that build already disables the buttons.
    void run(LinkedAction action, base::Value entry) {
        if (busy_) return;
        busy_ = true;
        setState();
        base::spawn(act(widget().args.publisher, action, std::move(entry), alive_, this), "linked action");
    }

    // Asks in a second dialog above this one. The answer arrives later through the result
    // callback, by which time this state may be gone, so a weak copy of `alive_` is taken first.
    void confirmErase() {
        std::weak_ptr<bool> alive = alive_;
        toolkit::showDialog<bool>(
            context(),
            {.builder =
                 [](toolkit::BuildContext& context) {
                     // Pops the confirm dialog with the answer. Closing it in a way that gives no
                     // answer leaves the optional empty.
                     auto answer = [&context](bool yes) {
                         if (auto* navigator = toolkit::Navigator::of(context)) navigator->pop(yes);
                     };
                     return toolkit::AlertDialog::make(
                         {.key = toolkit::makeKey("linked-erase-confirm"),
                          .title = toolkit::Text::make(
                              {.text = "Erase everything in Talvo Apps?", .style = Talvo::theme().dialogTitle}),
                          .content = toolkit::SizedBox::make(
                              {.width = 380,
                               .child = toolkit::Text::make(
                                   {.text = "Every app leaves My Apps on every phone: they are deleted from the "
                                            "server. Every phone is unlinked, and this computer. The apps' files stay "
                                            "here, and data saved inside the apps stays on each phone until it is "
                                            "erased there. To use Talvo Apps again, link a phone with a new code.",
                                    .style = {.color = Talvo::text(), .fontSize = 13}})}),
                          .actions = {
                              toolkit::TextButton::make({.onPressed = [answer] { answer(false); }, .label = "Cancel"}),
                              toolkit::FilledButton::make(
                                  {.key = toolkit::makeKey("linked-erase-yes"),
                                   .onPressed = [answer] { answer(true); },
                                   .style = {.backgroundColor =
                                                 toolkit::WidgetStateProperty<toolkit::Color>(Talvo::warn())},
                                   .label = "Erase"})}});
                 }},
            [this, alive](std::optional<bool> yes) {
                // Only an explicit yes erases; no and no answer both fall through. The erase needs
                // no entry, so an empty value is passed.
                if (yes == true && !alive.expired()) run(LinkedAction::erase, base::Value());
            });
    }

    std::optional<std::vector<base::Value>> devices_;
    std::optional<std::vector<base::Value>> apps_;
    std::optional<std::string> error_;
    bool busy_ = false;
    // A token whose value is never read: what counts is whether this strong reference still
    // exists.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

std::unique_ptr<toolkit::State<>> LinkedView::createState() const { return std::make_unique<LinkedViewState>(); }

} // namespace

std::string linkedDeviceDetails(const base::Value& device) {
    std::vector<std::string> parts;
    if (device.get("this").asBool()) parts.push_back("this computer");
    const base::Value seen = device.get("last_seen_at");
    // A timestamp such as "2024-05-01T09:30:00Z" is cut to its first ten characters, giving "seen
    // 2024-05-01". The length test keeps a shorter text from being shown as if it were a date.
    if (seen.isString() && seen.asString().size() >= 10) parts.push_back("seen " + seen.asString().substr(0, 10));
    std::string joined;
    // The separator goes before each part but the first, so one part alone stands without it:
    // "this computer · seen 2024-05-01", or just "seen 2024-05-01".
    for (const std::string& part : parts) joined += (joined.empty() ? "" : " · ") + part;
    return joined;
}

std::string linkedAppDetails(const base::Value& app) {
    if (publisherTextOf(app.get("kind")) == "url") return publisherTextOf(app.get("url"));
    // For an app whose version number is 7 the line reads "version 7"; without a number it reads
    // "version -".
    const base::Value number = app.get("version").get("number");
    return "version " + (number.isNone() ? std::string("-") : publisherTextOf(number));
}

void showLinkedDevicesDialog(toolkit::BuildContext& context, std::shared_ptr<PreviewPublisher> publisher) {
    showClosableDialog(context,
                       [publisher](toolkit::BuildContext&, const CloseDialog& close) {
                           // The dialog's `close` takes a result; the view has none to give, so it
                           // is wrapped into a callback without arguments.
                           return LinkedView::make({.publisher = publisher, .close = [close] { close({}); }});
                       },
                       {.settings = {.name = "linkedPhones"}});
}

} // namespace corvane
