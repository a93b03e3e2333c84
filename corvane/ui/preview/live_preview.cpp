/*
 * Draws the running app on a mock device, with its header and menus, in a column or over the full
 * window, and carries out what the header's controls choose. The window passes `PreviewInputs`
 * into each build; `screen` picks what to show from them, the file plan and the develop URL, and
 * `frame` stacks notes and the opening over it inside the device. Setters change a field and call
 * `changed`, which asks the host to rebuild; `restartCount_` goes into widget keys so that raising
 * it starts the app anew. Work that waits runs as coroutines that keep the preview alive and check
 * `shown` before drawing again.
 */
#include "corvane/ui/preview/live_preview.h"

// Sections: the plain parts · state and sources · the column and full screen · the header ·
// the menus · the screen · the develop URL · backdrops.

#include "base/ascii.h"
#include "base/files.h"
#include "base/log.h"
#include "corvane/models/app_session.h"
#include "corvane/platform/desktop.h"
#include "corvane/platform/desktop_pictures.h"
#include "corvane/platform/open_panel.h"
#include "corvane/services/ai/workspace/workspace.h"
#include "corvane/services/projects/app_library.h"
#include "corvane/services/run/preview_files.h"
#include "corvane/ui/kit/talvo.h"
#include "corvane/ui/kit/talvo_icons.h"
#include "corvane/ui/kit/talvo_kit.h"
#include "corvane/ui/preview/app_opening.h"
#include "corvane/ui/preview/backdrops.h"
#include "corvane/ui/preview/device_frame.h"
#include "corvane/ui/preview/panel_layout.h"
#include "corvane/ui/preview/run_area.h"
#include "corvane/ui/preview/ryx_preview.h"
#include "talvo_core/src/project/app_folder.h"
#include "talvo_core/src/project/process_runner.h"
#include "talvoapps/src/controls/language/ryx_app_run.h"
#include "talvoapps/src/controls/network/navigation_manager.h"
#include "talvoapps/src/wearable/wear_screen.h"
#include "toolkit/animation/scheduler.h"
#include "toolkit/controls/buttons.h"
#include "toolkit/focus/focus_widgets.h"
#include "toolkit/overlay/dialogs.h"
#include "toolkit/overlay/menus.h"
#include "toolkit/overlay/navigator.h"
#include "toolkit/overlay/scaffold.h"
#include "toolkit/overlay/tooltip.h"
#include "toolkit/painting/shader.h"
#include "toolkit/text_input/text_field.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/builders.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/gesture_detector.h"
#include "toolkit/widgets/media_query.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"
#include "toolkit/widgets/visibility.h"

#include <glib.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace corvane {

namespace {

namespace fs = std::filesystem;
using toolkit::Color;
using toolkit::EdgeInsets;
using toolkit::WidgetList;
using toolkit::WidgetPtr;

constexpr Color kNoteGround{0xFF111214};

// Cuts white space from both ends: for " ab " `first` is 1 and `last` is 2, so two characters from
// 1 are kept. Text of blanks alone gives an empty string, which is why a develop URL of spaces
// counts as not set.
std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n\f\v");
    return std::string(text.substr(first, last - first + 1));
}

toolkit::Color hint() { return Talvo::theme().hint; }

/// `_PreviewNote`: a sentence on the screen, filling it or on a small box over the app.
WidgetPtr previewNote(const std::string& text, bool overlay) {
    WidgetPtr words = toolkit::Text::make(
        {.text = text,
         .style = {.color = overlay ? Color(0xCCFFFFFF) : Color(0xFFB9BCC6), .fontSize = 12, .height = 1.4},
         .textAlign = toolkit::TextAlign::center});
    if (!overlay) {
        return toolkit::Container::make({.key = toolkit::makeKey("preview-note"),
                                         .padding = EdgeInsets::all(24),
                                         .color = kNoteGround,
                                         .child = toolkit::Center::make({.child = words})});
    }
    return toolkit::Container::make(
        {.key = toolkit::makeKey("preview-note"),
         .padding = EdgeInsets::symmetric(8, 12),
         .decoration =
             toolkit::BoxDecoration{.color = Color(0xB3111214), .borderRadius = toolkit::BorderRadius::circular(8)},
         .child = words});
}

/// A small icon under a tooltip that acts on a tap.
WidgetPtr iconButton(const char* key, const char* icon, const std::string& tooltip, std::function<void()> onTap,
                     std::optional<Color> color = std::nullopt) {
    // The cursor is chosen from `onTap` before the callback is moved into the detector. Braced
    // initialisers run in written order, so putting the child first would test a function already
    // moved away.
    return toolkit::Tooltip::make(
        {.message = tooltip,
         .child = toolkit::MouseRegion::make(
             {.cursor = onTap ? toolkit::MouseCursor::click : toolkit::MouseCursor::basic,
              .child = toolkit::GestureDetector::make(
                  {.key = toolkit::makeKey(key),
                   .onTap = std::move(onTap),
                   .behavior = toolkit::HitTestBehavior::opaque,
                   .child = toolkit::Padding::make(
                       {.padding = EdgeInsets::all(4), .child = talvoIcon(icon, 16, color.value_or(hint()))})})})});
}

/// `_swatch`: a round gradient of the finish's lightest shade, its colour and its darkest shade.
WidgetPtr swatch(const DeviceFinish& finish, double diameter) {
    // The ramp must hold at least one shade, since its front and back are read without a check.
    const auto ramp = finish.ramp();
    return toolkit::Container::make(
        {.decoration = toolkit::BoxDecoration{.gradient = std::make_shared<toolkit::LinearGradient>(
                                                  toolkit::Alignment::topLeft(), toolkit::Alignment::bottomRight(),
                                                  std::vector<Color>{ramp.front(), finish.color, ramp.back()}),
                                              .border = toolkit::Border::all(Talvo::borderStrong()),
                                              .shape = toolkit::BoxShape::circle},
         .width = diameter,
         .height = diameter});
}

// The empty box is as wide as the icon, so menu rows with and without the mark line up.
WidgetPtr checkMark(bool on) {
    return on ? talvoIcon("check", 14, Talvo::accent()) : toolkit::SizedBox::make({.width = 14});
}

/// The markup preview's stand-in: the engine's page colour, until the preview is given.
WidgetPtr blankPage(const MarkupPreviewRequest&) {
    return toolkit::ColoredBox::make({.color = Color(0xFFFFFFFF), .child = toolkit::SizedBox::expand()});
}

/// The develop-URL preview's stand-in: the address it would load.
WidgetPtr urlNote(const UrlPreviewRequest& request) { return previewNote(request.url, false); }

/// The develop-URL dialog: an address field pre-filled with "http://" that closes only on an
/// address `valid` accepts.
struct DevelopUrlDialogArgs {
    toolkit::KeyPtr key;
};

class DevelopUrlDialog final : public toolkit::StatefulWidgetOf<DevelopUrlDialog, DevelopUrlDialogArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    std::unique_ptr<toolkit::State<>> createState() const override;
};

class DevelopUrlDialogState final : public toolkit::State<DevelopUrlDialog> {
public:
    void initState() override { field_->setValue({"http://", toolkit::TextSelection::collapsed(7)}); }

    WidgetPtr build(toolkit::BuildContext& context) override {
        // Enter in the field and the "Show it" button both come here. An address that `validUrl`
        // refuses leaves the dialog open with the text as typed; an accepted one is popped in its
        // trimmed form.
        auto submit = [this, &context](const std::string& text) {
            const auto url = LivePreview::validUrl(text);
            if (!url) return;
            if (auto* navigator = toolkit::Navigator::of(context)) navigator->pop(*url);
        };
        toolkit::InputDecoration decoration = Talvo::fieldDecoration();
        decoration.hintText = "http://localhost:8000/app";
        return toolkit::AlertDialog::make(
            {.title = toolkit::Text::make(
                 {.text = "Where does your server serve this app?", .style = Talvo::theme().dialogTitle}),
             .content = toolkit::SizedBox::make(
                 {.width = 420,
                  .child = toolkit::Column::make(
                      {.mainAxisSize = toolkit::MainAxisSize::min,
                       .crossAxisAlignment = toolkit::CrossAxisAlignment::stretch,
                       .children = {toolkit::Text::make(
                                        {.text = "The preview shows what that address sends, and Run points the phone "
                                                 "at it. It is saved as the app's develop URL (Settings).",
                                         .style = {.color = Talvo::textMuted(), .fontSize = 13, .height = 1.4}}),
                                    toolkit::SizedBox::make({.height = 12}),
                                    toolkit::TextField::make(
                                        {.key = toolkit::makeKey("preview-url-field"),
                                         .field = {.controller = field_.get(),
                                                   .style = {.color = Talvo::text(), .fontSize = 13},
                                                   .autofocus = true,
                                                   .onSubmitted = submit},
                                         .decoration = decoration})}})}),
             .actions = {toolkit::TextButton::make({.onPressed =
                                                        [&context] {
                                                            // Pops without an address, which `useUrl` takes as a
                                                            // withdrawal: nothing is saved and the source stays
                                                            // as it was.
                                                            if (auto* navigator = toolkit::Navigator::of(context))
                                                                navigator->pop();
                                                        },
                                                    .label = "Cancel"}),
                         toolkit::FilledButton::make({.key = toolkit::makeKey("preview-url-show"),
                                                      .onPressed = [this, submit] { submit(field_->text()); },
                                                      .label = "Show it"})}});
    }

private:
    std::unique_ptr<toolkit::TextEditingController> field_ = std::make_unique<toolkit::TextEditingController>();
};

std::unique_ptr<toolkit::State<>> DevelopUrlDialog::createState() const {
    return std::make_unique<DevelopUrlDialogState>();
}

// The default for `parts_.toJpeg`. The runner is a local of this coroutine, so it lives until the
// awaited conversion has ended; returning the inner task directly would destroy the runner too
// early.
base::Task<bool> systemToJpeg(std::string source, std::string target) {
    talvo_core::SystemProcessRunner runner;
    base::Task<bool> converting = DesktopPictures::toJpeg(runner, std::move(source), std::move(target));
    bool converted = co_await std::move(converting);
    co_return converted;
}

/// The preview's answer to a watch app that leaves: the app starts again on its first screen.
base::Task<void> restartWatchApp(std::weak_ptr<LivePreview> preview) {
    // The preview may have been closed by the time the app leaves; then there is nothing to
    // restart and the exit is simply answered.
    if (auto shown = preview.lock()) {
        base::log("Preview", "The watch app left; it starts again");
        shown->restartPreview();
    }
    co_return;
}

/// Saves `changes` into the session's record and waits for the write.
base::Task<void> saveRecord(std::shared_ptr<AppSession> session, RyxApp::Changes changes) {
    // The copy is made from the session's record as it is now, not from one the caller held, so
    // fields not named in `changes` keep their current values.
    RyxApp updated = session->app().copyWith(changes);
    base::Task<void> saving = session->updateApp(std::move(updated));
    co_await std::move(saving);
}

} // namespace

// ---- state and sources -------------------------------------------------------------------------

LivePreview::LivePreview(LivePreviewParts parts)
    : parts_(std::move(parts)), screenKey_(toolkit::makeGlobalKey<toolkit::State<>>("preview-screen")) {
    // A preview is made for each app the window opens: that app's run starts afresh, nothing of
    // the app shown before (watch mode, services, sensors, told-once warnings) carried into it.
    talvoapps::RyxAppRun::start();
    const LivePreviewParts& given = defaultParts().get();
    if (!parts_.markup) parts_.markup = given.markup ? given.markup : blankPage;
    if (!parts_.url) parts_.url = given.url ? given.url : urlNote;
    if (!parts_.runArea) parts_.runArea = given.runArea;
    if (!parts_.chooseImage) {
        parts_.chooseImage = [] {
            return OpenPanel::chooseFile({"png", "jpg", "jpeg", "gif", "webp", "bmp"}, "Images");
        };
    }
    if (!parts_.desktopPictures) parts_.desktopPictures = [] { return DesktopPictures::list(); };
    if (!parts_.toJpeg) parts_.toJpeg = systemToJpeg;
}

LivePreview::~LivePreview() = default;

base::Hook<LivePreviewParts>& LivePreview::defaultParts() {
    // A function-local static, made on first use, so code that sets the hook during start-up does
    // not depend on the order in which files initialise their globals.
    static base::Hook<LivePreviewParts> hook("corvane.livePreview.defaultParts", LivePreviewParts{});
    return hook;
}

double LivePreview::fitWidth(double height) const {
    // Before a device has been settled this measures with the first one of the table. Being const,
    // it leaves the choice to `device`, which can read the app's record.
    return panelFitWidth(device_ ? *device_ : kDevices.front(), height);
}

void LivePreview::attach(PreviewHost host) {
    // Connects the preview to the window that shows it. It uses `weak_from_this`, so the preview
    // must already be owned by a shared pointer: calling this from the constructor would leave
    // `self` empty and a watch app's exit unanswered.
    host_ = std::move(host);
    // A watch app's swipe-out leaves the app: here that restarts the app the preview shows, and
    // the program stays.
    std::weak_ptr<LivePreview> self = weak_from_this();
    // The hook outlasts this object, so it holds a weak pointer; a strong one would keep a closed
    // preview alive.
    talvoapps::WearScreen::exitApp().set([self] { return restartWatchApp(self); });
}

// Without a host the preview counts as shown, so awaited work still applies its result.
bool LivePreview::shown() const { return host_.shown ? host_.shown() : true; }

void LivePreview::changed() {
    if (host_.changed) host_.changed();
}

// Null when there is no host or it has no place at the moment; callers that open dialogs or
// messages must test it.
toolkit::BuildContext* LivePreview::context() const { return host_.context ? host_.context() : nullptr; }

void LivePreview::showSnack(const std::string& message) {
    // With no place or no messenger above it the message goes to the log instead of being lost.
    toolkit::BuildContext* place = context();
    toolkit::ScaffoldMessengerState* messenger = place ? toolkit::ScaffoldMessenger::of(*place) : nullptr;
    if (!messenger) {
        base::log("Preview", message);
        return;
    }
    // Removes what is still waiting, so the new message appears now rather than after older ones
    // have run their four seconds.
    messenger->clearSnackBars();
    messenger->showSnackBar(toolkit::SnackBar::make(
        {.content = toolkit::Text::make({.text = message}), .duration = std::chrono::seconds(4)}));
}

void LivePreview::spawn(base::Task<void> task, const char* name) { base::spawn(std::move(task), name); }

void LivePreview::setPlan(PreviewPlan plan) {
    // Replaces the plan as a whole, so no field of the previous one can remain beside the new
    // ones.
    plan_ = std::move(plan);
    changed();
}

void LivePreview::filesAttached() {
    // The old listener goes first, so files that were attached before can no longer change this
    // plan, even when `files_` is now empty.
    filesListener_.reset();
    if (!files_) return;
    filesListener_ = base::ListenerHandle(files_->planChanges(), [this] { followFiles(); });
    // The listener reports later changes only; this call takes over the state the files already
    // have.
    followFiles();
}

void LivePreview::followFiles() {
    // The fields are read together into a fresh plan, and `changed` follows once the note is in
    // place as well, so a rebuild does not pair a new plan with an old note.
    plan_ = {.run = files_->run(),
             .filesFolder = files_->filesFolder(),
             .entryText = files_->entryText(),
             .page = files_->shownPage(),
             .pageText = files_->shownPageText()};
    syncNote_ = files_->syncNote();
    changed();
}

void LivePreview::setSyncNote(std::optional<std::string> note) {
    // An unchanged note causes no rebuild, so callers may report it as often as they like.
    if (note == syncNote_) return;
    syncNote_ = std::move(note);
    changed();
}

void LivePreview::raiseRestartCount() {
    // Gives the screen a new key, for example "files-3" becomes "files-4", so its state is built
    // afresh. Unlike `restartPreview` it neither starts a new app run nor plays the opening again.
    ++restartCount_;
    changed();
}

const DeviceSpec& LivePreview::device(const RyxApp* app) {
    // Settled on the first call and kept: later changes to the record do not move it,
    // `chooseDevice` does. A first call without an app therefore fixes the device for the empty
    // name, even if a session arrives afterwards.
    if (!device_) device_ = &deviceNamed(app ? app->previewDevice : std::string());
    return *device_;
}

const DeviceFinish& LivePreview::finish(const RyxApp* app) {
    // Settled once, like the device, with "black" when there is no app to ask.
    if (!finish_) finish_ = &DeviceFinish::named(app ? app->previewFinish : std::string("black"));
    return *finish_;
}

std::string LivePreview::devUrlOf(const PreviewInputs& inputs) {
    // Trimmed on each read, and empty without a session, so callers test just for emptiness.
    return inputs.session ? trimmed(inputs.session->app().urls.develop) : std::string();
}

bool LivePreview::fromUrl(const PreviewInputs& inputs) {
    // The first question decides the source: an app with a develop URL opens on it, another on its
    // files. After that the value stays until `useFiles` or `useUrl` changes it.
    if (!fromUrl_) fromUrl_ = !devUrlOf(inputs).empty();
    return *fromUrl_;
}

// Both conditions are needed: when the address is cleared while the URL is the chosen source, the
// preview shows the files instead of loading an empty address.
bool LivePreview::showingUrl(const PreviewInputs& inputs) { return fromUrl(inputs) && !devUrlOf(inputs).empty(); }

// True while a file run is planned but its folder does not exist yet. A URL, a replay or a review
// takes the screen over, so none of them has to wait.
bool LivePreview::awaitsFiles(const PreviewInputs& inputs) {
    return !showingUrl(inputs) && !inputs.replayText && !inputs.reviewText && plan_.run &&
           plan_.run->kind == talvo_core::PreviewKind::files && !plan_.filesFolder;
}

// Needs the folder and the entry's text. With a folder but no text neither this nor `awaitsFiles`
// holds, and `screen` goes on to its later cases.
bool LivePreview::runsFiles(const PreviewInputs& inputs) {
    return !showingUrl(inputs) && !inputs.replayText && !inputs.reviewText && plan_.run &&
           plan_.run->kind == talvo_core::PreviewKind::files && plan_.entryText && plan_.filesFolder;
}

void LivePreview::restartPreview() {
    // The run's state is reset before the rebuild, so the app that the new key creates starts on a
    // clean run and not on the services or watch mode of the last one.
    talvoapps::RyxAppRun::start();
    ++restartCount_;
    // Puts the opening over the app again; the raised count also gives it a new key, so it plays
    // from its beginning.
    openingPending_ = true;
    changed();
}

void LivePreview::expandPreview() {
    fullScreen_ = true;
    changed();
}

void LivePreview::shrinkPreview() {
    fullScreen_ = false;
    changed();
}

void LivePreview::useFiles() {
    // Set to false rather than reset: an empty value would let `fromUrl` decide again, and an app
    // with a develop URL would go straight back to it.
    fromUrl_ = false;
    ++restartCount_;
    changed();
}

// ---- the column and full screen ----------------------------------------------------------------

WidgetPtr LivePreview::column(const PreviewInputs& inputs) {
    std::weak_ptr<LivePreview> self = weak_from_this();
    // The header above the device and the run strip below it keep their texts' size: a narrow
    // column lays each on two lines and gives the device less height, never draws them smaller.
    WidgetPtr run = parts_.runArea ? parts_.runArea() : nullptr;
    // A run area passed as a part wins over the preview's own. Both may be missing, in which case
    // `run` stays null and a blank strip of the same least height takes its place below.
    if (!run && runArea_) run = runArea_->view();
    // Gives a row a least height of `kStrip` and no upper limit, so a header that wraps onto a
    // second line grows and the device in the `Expanded` gives way.
    auto band = [](WidgetPtr child) {
        return toolkit::ConstrainedBox::make(
            {.constraints = toolkit::BoxConstraints(0, toolkit::kInfinity, kStrip, toolkit::kInfinity),
             .child = toolkit::Align::make({.alignment = toolkit::Alignment::center(), .child = std::move(child)})});
    };
    WidgetPtr head = toolkit::SizedBox::make({.width = toolkit::kInfinity, .child = header(inputs)});
    // A strip a little wider than the column is drawn a little smaller, down to kLeastStripScale,
    // rather than taking a second line.
    if (run)
        run = toolkit::LayoutBuilder::make(
            {.builder = [run](toolkit::BuildContext&, const toolkit::BoxConstraints& constraints) -> WidgetPtr {
                // Lets the strip lay itself out wider than the column by the inverse of the least
                // scale, then shrinks it to fit. Were the scale 0.8, a column of 400 would allow
                // 500, and 500 drawn at 0.8 is 400 again. A strip that needs more than that has to
                // wrap.
                toolkit::BoxConstraints widest(0, constraints.maxWidth / kLeastStripScale, 0, toolkit::kInfinity);
                return toolkit::FittedBox::make(
                    {.fit = toolkit::BoxFit::scaleDown,
                     .child = toolkit::ConstrainedBox::make({.constraints = widest, .child = run})});
            }});
    // A tap on the device's edge opens full screen here; in `fullScreenView` the same edge leads
    // back.
    WidgetList rows = {band(head), toolkit::Expanded::make({.child = frame(inputs, [self] {
                                                                if (auto preview = self.lock())
                                                                    preview->expandPreview();
                                                            })})};
    rows.push_back(run ? band(run) : toolkit::SizedBox::make({.height = kStrip}));
    return toolkit::Padding::make(
        {.key = toolkit::makeKey("preview-column"),
         .padding = EdgeInsets::symmetric(6, 12),
         .child = toolkit::Column::make(
             {.crossAxisAlignment = toolkit::CrossAxisAlignment::stretch, .children = std::move(rows)})});
}

WidgetPtr LivePreview::fullScreenView(const PreviewInputs& inputs) {
    std::weak_ptr<LivePreview> self = weak_from_this();
    // One way out shared by the button, the Escape key and a tap on the device's edge. It holds a
    // weak pointer since the widgets may outlive the preview.
    auto shrink = [self] {
        if (auto preview = self.lock()) preview->shrinkPreview();
    };
    WidgetPtr bar = toolkit::SizedBox::make(
        {.height = kHeaderHeight,
         .child = toolkit::Row::make(
             {.children = {talvoIcon("phone_iphone", 16, hint()), toolkit::SizedBox::make({.width = 8}),
                           toolkit::Expanded::make(
                               {.child = toolkit::Text::make({.text = "Live preview · " + inputs.openPath.value_or(""),
                                                              .style = {.color = hint(), .fontSize = 12},
                                                              .overflow = toolkit::TextOverflow::ellipsis,
                                                              .maxLines = 1})}),
                           devicePicker(inputs), toolkit::SizedBox::make({.width = 4}), finishPicker(inputs),
                           backdropPicker(inputs), restartButton(), toolkit::SizedBox::make({.width = 8}),
                           toolkit::OutlinedButton::make({.key = toolkit::makeKey("preview-shrink"),
                                                          .onPressed = shrink,
                                                          .label = "Back to code",
                                                          .icon = talvoIcon("close_fullscreen", 16, hint())})}})});
    return toolkit::Focus::make(
        {.autofocus = true,
         .onKeyEvent =
             [shrink](toolkit::FocusNode&, const toolkit::KeyEvent& event) {
                 // Only the press of Escape is taken. Its release and other keys are reported as
                 // ignored, so they remain available to other handlers.
                 if (!event.isDown() || event.logicalKey != toolkit::LogicalKeyboardKey::escape)
                     return toolkit::KeyEventResult::ignored;
                 shrink();
                 return toolkit::KeyEventResult::handled;
             },
         .child = toolkit::Container::make(
             {.key = toolkit::makeKey("preview-full"),
              .padding = EdgeInsets::all(12),
              .color = Talvo::bg(),
              .child =
                  toolkit::Column::make({.crossAxisAlignment = toolkit::CrossAxisAlignment::stretch,
                                         .children = {bar, toolkit::SizedBox::make({.height = 12}),
                                                      toolkit::Expanded::make({.child = frame(inputs, shrink)})}})})});
}

WidgetPtr LivePreview::backdrop(const PreviewInputs& inputs) {
    // A null result means no backdrop: in full screen, which paints its own ground, and without a
    // session, since the choice is kept in the app's record.
    if (fullScreen_ || !inputs.session) return nullptr;
    const RyxApp& app = inputs.session->app();
    // The stored value is tried as a preset first and as a picture file second. A value that is
    // neither gives no backdrop and no error.
    if (const BackdropPreset* preset = BackdropPreset::fromValue(app.previewBackdrop)) {
        // The preset's id is part of the key, so choosing another preset makes a new widget
        // instead of updating the old one in place.
        return PresetBackdrop::make({.key = toolkit::makeKey("preview-backdrop-" + preset->id), .preset = preset});
    }
    if (auto file = backdropFileOf(app)) {
        return ImageBackdrop::make({.key = toolkit::makeKey("preview-backdrop-image"), .path = *file});
    }
    return nullptr;
}

// ---- the header --------------------------------------------------------------------------------

WidgetPtr LivePreview::header(const PreviewInputs& inputs) {
    std::weak_ptr<LivePreview> self = weak_from_this();
    // A copy of the settled device's reference, used for the size tooltip; `devicePicker` asks for
    // the same one, so both name the same device.
    const DeviceSpec& shown = device(inputs.session ? &inputs.session->app() : nullptr);
    WidgetPtr sizes = toolkit::Tooltip::make(
        {.message = shown.logical() + " · " + shown.pixels() + " · " + shown.density(), .child = devicePicker(inputs)});
    // The title and the tools share a line where they fit; else the tools follow on lines of
    // their own, so that none is drawn smaller.
    WidgetList tools = {
        sourceToggle(inputs),
        sizes,
        finishPicker(inputs),
        backdropPicker(inputs),
        restartButton(),
        iconButton("preview-expand", "open_in_full", "Full screen (or click the device's edge)", [self] {
            if (auto preview = self.lock()) preview->expandPreview();
        })};
    // Gives a control the header's height, centred on it. The width factor of 1 keeps the box as
    // wide as its child, so several fit on one line of the `Wrap` instead of each filling it.
    auto onLine = [](WidgetPtr child) {
        return toolkit::SizedBox::make(
            {.height = kHeaderHeight,
             .child = toolkit::Align::make(
                 {.alignment = toolkit::Alignment::centerLeft(), .widthFactor = 1, .child = std::move(child)})});
    };
    for (WidgetPtr& tool : tools) tool = onLine(tool);
    WidgetList parts = {onLine(title(inputs))};
    parts.push_back(toolkit::Wrap::make({.alignment = toolkit::WrapAlignment::end,
                                         .spacing = 4,
                                         .crossAxisAlignment = toolkit::WrapCrossAlignment::center,
                                         .children = std::move(tools)}));
    // Two nested wraps: this one holds the title and the group of tools and moves the group below
    // when they do not fit side by side. The inner one then breaks between single tools if the
    // group alone is too wide.
    return toolkit::Wrap::make({.alignment = toolkit::WrapAlignment::spaceBetween,
                                .spacing = 8,
                                .crossAxisAlignment = toolkit::WrapCrossAlignment::center,
                                .children = std::move(parts)});
}

WidgetPtr LivePreview::title(const PreviewInputs& inputs) {
    // Without a session there is no icon or name, so the open path stands in as plain text that
    // does not react to a tap.
    if (!inputs.session) {
        return toolkit::Text::make({.text = inputs.openPath.value_or(""),
                                    .style = {.color = hint(), .fontSize = 12},
                                    .overflow = toolkit::TextOverflow::ellipsis,
                                    .maxLines = 1});
    }
    const RyxApp& app = inputs.session->app();
    // Copied out of `host_`, so the tap does not go through `this`. The function may be empty and
    // is tested when the tap comes.
    std::function<void()> openLaunch = host_.openLaunch;
    return toolkit::Tooltip::make(
        {.message = "Icon and opening",
         .child = toolkit::MouseRegion::make(
             {.cursor = toolkit::MouseCursor::click,
              .child = toolkit::GestureDetector::make(
                  {.key = toolkit::makeKey("preview-app-title"),
                   .onTap =
                       [openLaunch] {
                           if (openLaunch) openLaunch();
                       },
                   .behavior = toolkit::HitTestBehavior::opaque,
                   .child = toolkit::Row::make(
                       {.mainAxisSize = toolkit::MainAxisSize::min,
                        .children = {AppIcon::make({.app = app, .size = 22}), toolkit::SizedBox::make({.width = 8}),
                                     toolkit::Flexible::make({.child = toolkit::Text::make(
                                                                  {.text = app.name,
                                                                   .style = {.color = Talvo::text(),
                                                                             .fontSize = 12,
                                                                             .fontWeight = toolkit::FontWeight::w600},
                                                                   .overflow = toolkit::TextOverflow::ellipsis,
                                                                   .maxLines = 1})})}})})})});
}

WidgetPtr LivePreview::sourceToggle(const PreviewInputs& inputs) {
    std::weak_ptr<LivePreview> self = weak_from_this();
    // The segment lit is what is really shown, not what was last chosen: with the address cleared
    // the files segment lights up.
    const bool url = showingUrl(inputs);
    // Builds one half of the switch. The selected half differs by tint and icon colour alone, so
    // switching does not shift the layout.
    auto seg = [](const char* key, const char* icon, const std::string& tooltip, bool selected,
                  std::function<void()> action) {
        return toolkit::Tooltip::make(
            {.message = tooltip,
             .child = toolkit::GestureDetector::make(
                 {.key = toolkit::makeKey(key),
                  .onTap = std::move(action),
                  .behavior = toolkit::HitTestBehavior::opaque,
                  .child = toolkit::Container::make(
                      {.padding = EdgeInsets::symmetric(3, 6),
                       .decoration = toolkit::BoxDecoration{.color = selected ? Talvo::accent().withOpacity(0.18)
                                                                              : Color(0x00000000),
                                                            .borderRadius = toolkit::BorderRadius::circular(5)},
                       .child = talvoIcon(icon, 15, selected ? Talvo::accent() : hint())})})});
    };
    const std::string devUrl = devUrlOf(inputs);
    // `inputs` is a reference that ends with this build, while the tap comes later, so the
    // callback shares a copy. The menus below do the same.
    auto urlInputs = std::make_shared<PreviewInputs>(inputs);
    WidgetList row = {seg("preview-source-files", "description_outlined", "Show the app's files", !url,
                          [self] {
                              if (auto preview = self.lock()) preview->useFiles();
                          }),
                      seg("preview-source-url", "public",
                          devUrl.empty() ? "Show what your server sends" : "Show " + devUrl, url, [self, urlInputs] {
                              if (auto preview = self.lock())
                                  preview->spawn(preview->useUrl(*urlInputs), "Preview.useUrl");
                          })};
    // The badge belongs to the page a URL served, so it appears only while the URL is shown and
    // has sent a report.
    if (url && urlReport_) {
        const auto& problems = urlReport_->problems();
        // Infos are not counted: a report with two warnings and three infos shows 2, and one with
        // infos alone shows no badge.
        const auto count = std::count_if(problems.begin(), problems.end(), [](const talvo_core::RyxProblem& p) {
            return p.severity != talvo_core::RyxSeverity::info;
        });
        if (count > 0) {
            // One error is enough for the danger colour; a report with warnings but no errors gets
            // the milder one.
            const Color color = urlReport_->errors() > 0 ? Talvo::danger() : Talvo::warn();
            std::string lines;
            // The tooltip stops at eight lines so that a long report does not cover the window;
            // the number on the badge can be higher. A line reads as line, colon, column, then the
            // code and the message.
            for (std::size_t i = 0; i < problems.size() && i < 8; ++i) {
                if (i > 0) lines += "\n";
                lines += std::to_string(problems[i].line) + ":" + std::to_string(problems[i].column) + " " +
                         problems[i].code + " " + problems[i].message;
            }
            row.push_back(toolkit::SizedBox::make({.width = 4}));
            row.push_back(toolkit::Tooltip::make(
                {.message = lines,
                 .child = toolkit::Container::make(
                     {.key = toolkit::makeKey("preview-url-problems"),
                      .padding = EdgeInsets::symmetric(1, 6),
                      .decoration = toolkit::BoxDecoration{.color = color.withOpacity(0.16),
                                                           .borderRadius = toolkit::BorderRadius::circular(8)},
                      .child = toolkit::Text::make(
                          {.text = std::to_string(count),
                           .style = {.color = color, .fontSize = 11, .fontWeight = toolkit::FontWeight::bold}})})}));
        }
    }
    return toolkit::Row::make({.mainAxisSize = toolkit::MainAxisSize::min, .children = std::move(row)});
}

WidgetPtr LivePreview::restartButton() {
    std::weak_ptr<LivePreview> self = weak_from_this();
    return iconButton("preview-reset", "restart_alt", "Restart the app", [self] {
        if (auto preview = self.lock()) preview->restartPreview();
    });
}

// ---- the menus ---------------------------------------------------------------------------------

void LivePreview::chooseDevice(const PreviewInputs& inputs, const DeviceSpec& chosen) {
    // Keeps a pointer, so `chosen` must be an entry of the device table and not a temporary.
    device_ = &chosen;
    // The frame changes at once and the save follows in the background. Without a session the
    // choice lasts as long as this preview.
    changed();
    if (inputs.session) spawn(saveRecord(inputs.session, {.previewDevice = chosen.name}), "Preview.saveDevice");
}

void LivePreview::chooseFinish(const PreviewInputs& inputs, const DeviceFinish& chosen) {
    // Same order and same rule as for the device: a pointer into the finish table, shown first and
    // saved afterwards.
    finish_ = &chosen;
    changed();
    if (inputs.session) spawn(saveRecord(inputs.session, {.previewFinish = chosen.id}), "Preview.saveFinish");
}

WidgetPtr LivePreview::devicePicker(const PreviewInputs& inputs) {
    std::weak_ptr<LivePreview> self = weak_from_this();
    const DeviceSpec& current = device(inputs.session ? &inputs.session->app() : nullptr);
    // Shared by the nested callbacks, which run after this build's `inputs` is gone, without
    // copying the inputs at each level.
    auto shared = std::make_shared<PreviewInputs>(inputs);
    WidgetPtr face = toolkit::Container::make(
        {.padding = EdgeInsets::symmetric(3, 8),
         .decoration = toolkit::BoxDecoration{.border = toolkit::Border::all(Talvo::hairlineStrong()),
                                              .borderRadius = toolkit::BorderRadius::circular(6)},
         .child = toolkit::Row::make(
             {.mainAxisSize = toolkit::MainAxisSize::min,
              .children = {
                  toolkit::Text::make({.text = current.name, .style = {.color = Talvo::text(), .fontSize = 12}}),
                  toolkit::SizedBox::make({.width = 4}), talvoIcon("expand_more", 14, hint())}})});
    // Held as text for the check mark. A choice rebuilds the picker, which then captures the new
    // name.
    const std::string currentName = current.name;
    return toolkit::Tooltip::make(
        {.message = "Choose device",
         .child = toolkit::Builder::make([self, shared, face, currentName](toolkit::BuildContext& context) {
             return toolkit::GestureDetector::make(
                 {.key = toolkit::makeKey("preview-device"),
                  .onTap =
                      [self, shared, &context, currentName] {
                          // The entries are made on the tap, not on each rebuild of the header.
                          std::vector<toolkit::MenuItem> items;
                          for (const DeviceSpec& entry : kDevices) {
                              items.push_back(toolkit::MenuItem{
                                  .label = entry.name,
                                  .value = entry.name,
                                  .leading =
                                      toolkit::Padding::make({.key = toolkit::makeKey("device-item-" + entry.name),
                                                              .padding = EdgeInsets::only(0, 0, 8, 0),
                                                              .child = talvoIcon(iconOf(entry.kind), 13, hint())}),
                                  .trailing = checkMark(entry.name == currentName),
                                  .height = 36});
                          }
                          toolkit::showMenu(context, {.anchor = toolkit::globalRectOf(context),
                                                      .items = std::move(items),
                                                      .onSelected =
                                                          [self, shared](const std::string& name) {
                                                              // The menu can stay open after the preview has gone,
                                                              // hence the second lock. The value is the device's
                                                              // name, which `deviceNamed` turns back into the
                                                              // table entry that `chooseDevice` keeps a pointer
                                                              // to.
                                                              if (auto preview = self.lock())
                                                                  preview->chooseDevice(*shared, deviceNamed(name));
                                                          },
                                                      .width = 230,
                                                      .itemHeight = 36});
                      },
                  .behavior = toolkit::HitTestBehavior::opaque,
                  .child = face});
         })});
}

WidgetPtr LivePreview::finishPicker(const PreviewInputs& inputs) {
    std::weak_ptr<LivePreview> self = weak_from_this();
    const DeviceFinish& current = finish(inputs.session ? &inputs.session->app() : nullptr);
    auto shared = std::make_shared<PreviewInputs>(inputs);
    // Finishes are matched by id, here and in the record; the label is only what the user reads.
    const std::string currentId = current.id;
    // The builder runs after this function has returned, so it takes a pointer to the table's
    // entry and not a reference to the local name.
    const DeviceFinish* shown = &current;
    return toolkit::Tooltip::make(
        {.message = "Phone colour: " + current.label,
         .child = toolkit::Builder::make([self, shared, currentId, shown](toolkit::BuildContext& context) {
             return toolkit::GestureDetector::make(
                 {.key = toolkit::makeKey("preview-finish"),
                  .onTap =
                      [self, shared, &context, currentId] {
                          std::vector<toolkit::MenuItem> items;
                          for (const DeviceFinish& entry : kFinishes) {
                              items.push_back(toolkit::MenuItem{
                                  .label = entry.label,
                                  .value = entry.id,
                                  .leading = toolkit::Padding::make({.key = toolkit::makeKey("finish-item-" + entry.id),
                                                                     .padding = EdgeInsets::only(0, 0, 10, 0),
                                                                     .child = swatch(entry, 14)}),
                                  .trailing = checkMark(entry.id == currentId),
                                  .height = 32});
                          }
                          toolkit::showMenu(context, {.anchor = toolkit::globalRectOf(context),
                                                      .items = std::move(items),
                                                      .onSelected =
                                                          [self, shared](const std::string& id) {
                                                              // Looks the id up again, because `chooseFinish`
                                                              // needs the table's own entry and not a copy.
                                                              if (auto preview = self.lock())
                                                                  preview->chooseFinish(*shared,
                                                                                        DeviceFinish::named(id));
                                                          },
                                                      .width = 190,
                                                      .itemHeight = 32});
                      },
                  .behavior = toolkit::HitTestBehavior::opaque,
                  .child = toolkit::Padding::make({.padding = EdgeInsets::all(4), .child = swatch(*shown, 16)})});
         })});
}

WidgetPtr LivePreview::backdropPicker(const PreviewInputs& inputs) {
    std::weak_ptr<LivePreview> self = weak_from_this();
    // The stored value as it was at this build. It sets the icon's colour, the check mark and
    // whether "Remove backdrop" is offered.
    const std::string value = inputs.session ? inputs.session->app().previewBackdrop : std::string();
    WidgetPtr face = toolkit::Padding::make({.padding = EdgeInsets::all(4),
                                             .child = talvoIcon("now_wallpaper_outlined", 16,
                                                                !inputs.session ? Talvo::textFaint()
                                                                : value.empty() ? hint()
                                                                                : Talvo::accentSoft())});
    // A backdrop is saved in the app's record, so without a session the icon is faint and takes no
    // tap. The key is the same in both forms, so it can be found either way.
    if (!inputs.session) {
        return toolkit::Tooltip::make(
            {.message = "Backdrop", .child = toolkit::KeyedSubtree::make(toolkit::makeKey("preview-backdrop"), face)});
    }
    auto shared = std::make_shared<PreviewInputs>(inputs);
    return toolkit::Tooltip::make(
        {.message = "Backdrop",
         .child = toolkit::Builder::make([self, shared, face, value](toolkit::BuildContext& context) {
             return toolkit::GestureDetector::make(
                 {.key = toolkit::makeKey("preview-backdrop"),
                  .onTap =
                      [self, shared, &context, value] {
                          // Locked before the menu is built, because the list of desktop pictures
                          // is asked of the preview itself.
                          auto preview = self.lock();
                          if (!preview) return;
                          std::vector<toolkit::MenuItem> items;
                          for (const BackdropPreset& preset : kBackdropPresets) {
                              // The sample runs from the first blob's colour to the base; a preset
                              // without blobs uses the base at both ends and looks plain.
                              const Color first = preset.blobs.empty() ? preset.base : preset.blobs.front().color;
                              // The menu carries the preset's id, while the check mark compares
                              // `value()`, the form in which the record stores it. The two must
                              // not be exchanged.
                              items.push_back(
                                  toolkit::MenuItem{
                                      .label = preset.label,
                                      .value = preset.id,
                                      .leading =
                                          toolkit::Padding::make(
                                              {.key = toolkit::makeKey("backdrop-" + preset.id),
                                               .padding = EdgeInsets::only(0, 0, 10, 0),
                                               .child =
                                                   toolkit::Container::make(
                                                       {.decoration =
                                                            toolkit::BoxDecoration{
                                                                .gradient = std::make_shared<toolkit::LinearGradient>(
                                                                    toolkit::Alignment::centerLeft(),
                                                                    toolkit::Alignment::centerRight(),
                                                                    std::vector<Color>{first, preset.base}),
                                                                .border =
                                                                    toolkit::Border::all(Talvo::borderStrong()),
                                                                .borderRadius = toolkit::BorderRadius::circular(4)},
                                                        .width = 16,
                                                        .height = 16})}),
                                      .trailing = checkMark(preset.value() == value),
                                      .height = 32});
                          }
                          items.push_back(toolkit::MenuItem::divider());
                          items.push_back(toolkit::MenuItem{.label = "Choose image…", .value = "choose", .height = 32});
                          // Asked each time the menu opens; where no desktop pictures are found
                          // the entry is left out rather than leading to an empty dialog.
                          if (!preview->parts_.desktopPictures().empty()) {
                              items.push_back(
                                  toolkit::MenuItem{.label = "Mac desktop pictures…", .value = "mac", .height = 32});
                          }
                          if (!value.empty()) {
                              items.push_back(
                                  toolkit::MenuItem{.label = "Remove backdrop", .value = "clear", .height = 32});
                          }
                          toolkit::showMenu(
                              context,
                              {.anchor = toolkit::globalRectOf(context),
                               .items = std::move(items),
                               .onSelected =
                                   [self, shared](const std::string& choice) {
                                       auto preview = self.lock();
                                       if (!preview) return;
                                       // "choose", "mac" and "clear" are the menu's own words and
                                       // are tested first; anything else is taken as a preset's
                                       // id. A preset given one of these three ids could not be
                                       // chosen.
                                       if (choice == "choose") {
                                           preview->spawn(preview->chooseBackdrop(*shared), "Preview.choose");
                                       } else if (choice == "mac") {
                                           preview->spawn(preview->chooseDesktopPicture(*shared),
                                                          "Preview.desktopPicture");
                                       } else if (choice == "clear") {
                                           preview->spawn(preview->clearBackdrop(*shared), "Preview.clear");
                                       } else {
                                           preview->spawn(preview->usePreset(*shared, BackdropPreset::named(choice)),
                                                          "Preview.preset");
                                       }
                                   },
                               .width = 230,
                               .itemHeight = 32,
                               .separatorHeight = 16});
                      },
                  .behavior = toolkit::HitTestBehavior::opaque,
                  .child = face});
         })});
}

// ---- the screen --------------------------------------------------------------------------------

WidgetPtr LivePreview::markupView(const SharedText& text, const DeviceSpec& shown,
                                  std::optional<std::string> filesFolder) const {
    // An app run from its files stores under its own folder's scope, wherever it is served from.
    std::optional<std::string> scopeFolder =
        filesFolder && plan_.run ? std::optional<std::string>(plan_.run->folder) : std::nullopt;
    // A draft or a plain text comes without a files folder, so both folders stay empty for it. For
    // a file run `filesFolder` is where the files are served from, while the scope is the plan's
    // own folder, and the two may differ.
    return parts_.markup(MarkupPreviewRequest{.text = linked_.of(text),
                                              .device = &shown,
                                              .filesFolder = std::move(filesFolder),
                                              .scopeFolder = std::move(scopeFolder)});
}

// The cases are tried in order and the first that fits is shown, so moving one changes what wins:
// a replay or review beats the URL and the files, and a draft beats a review but not a replay.
WidgetPtr LivePreview::screen(const PreviewInputs& inputs) {
    std::weak_ptr<LivePreview> self = weak_from_this();
    const DeviceSpec& shown = device(inputs.session ? &inputs.session->app() : nullptr);
    // Part of the keys below: raising the count changes the key, and the view under it is thrown
    // away and made again.
    const std::string n = std::to_string(restartCount_);
    const bool replay = inputs.replayText.has_value();
    const bool review = inputs.reviewText.has_value();
    // 1. A user tag being edited follows its own text.
    if (inputs.draft && !replay) {
        // The builder captures this pointer and so keeps the text alive; `valueListenable` gets a
        // bare address that would not.
        auto draft = inputs.draft->second;
        const DeviceSpec* device = &shown;
        std::weak_ptr<const LivePreview> owner = self;
        // The key holds the tag's name, so turning to another tag starts a new view, while typing
        // only runs the builder again with the new text.
        return toolkit::KeyedSubtree::make(
            toolkit::makeKey("component-" + inputs.draft->first),
            toolkit::ValueListenableBuilder<std::string>::make(
                {.valueListenable = draft.get(),
                 .builder = [owner, device, draft](toolkit::BuildContext&, const std::string& text, const WidgetPtr&) {
                     auto preview = owner.lock();
                     return preview ? preview->markupView(text, *device, std::nullopt) : toolkit::SizedBox::make({});
                 }}));
    }
    // 2. What the develop URL serves.
    if (showingUrl(inputs) && !replay && !review) {
        const std::string url = devUrlOf(inputs);
        return toolkit::KeyedSubtree::make(
            toolkit::makeKey("url-" + n + "-" + url),
            parts_.url(UrlPreviewRequest{
                .url = url, .device = &shown, .onReport = [self](std::optional<talvo_core::RyxReport> report) {
                    auto preview = self.lock();
                    // A report may arrive after the preview was closed or hidden; it is dropped
                    // then.
                    if (!preview || !preview->shown()) return;
                    preview->urlReport_ = std::move(report);
                    preview->changed();
                }}));
    }
    // 3. The app run from its files: from the page a request made while it is open, else the entry.
    if (runsFiles(inputs) && plan_.page && plan_.pageText && inputs.openPath == plan_.page) {
        return toolkit::KeyedSubtree::make(toolkit::makeKey("page-" + n + "-" + *plan_.page),
                                           markupView(*plan_.pageText, shown, plan_.filesFolder));
    }
    if (runsFiles(inputs)) {
        return toolkit::KeyedSubtree::make(toolkit::makeKey("files-" + n),
                                           markupView(*plan_.entryText, shown, plan_.filesFolder));
    }
    // 4. Nothing until the files folder is there.
    if (awaitsFiles(inputs)) return toolkit::SizedBox::expand();
    // 5. A text.
    const auto& run = plan_.run;
    // A plan runs something when it gives no reason against it and names a target. If it does not,
    // the reason is shown at the end, unless a replay or review has a text of its own.
    const bool runsSomething = run && !run->reason && run->target;
    // A missing plan also leads here, so the open text can be seen before a plan has been made.
    if (!run || runsSomething || replay || review) {
        // Replay comes before review, then the open file if it is a Ryx file. For another kind of
        // file the last markup text is kept, so opening a picture or a data file does not empty
        // the screen.
        const SharedText text = replay                       ? SharedText(*inputs.replayText)
                                : review                     ? SharedText(*inputs.reviewText)
                                : isRyxPath(inputs.openPath) ? inputs.codeText
                                                             : inputs.lastMarkupText;
        return toolkit::KeyedSubtree::make(toolkit::makeKey("text-" + n), markupView(text, shown, std::nullopt));
    }
    // 6. Why nothing runs.
    return previewNote(run->reason.value_or(""), false);
}

namespace {

/// Hands the current screen to the home page of the engine's navigator, which builds its home once.
class PreviewScreen final : public toolkit::InheritedWidget {
public:
    // The base class takes the key first; none is needed, as there is one of these around each
    // navigator.
    PreviewScreen(WidgetPtr screen, WidgetPtr child)
        : InheritedWidget(nullptr, std::move(child)), screen(std::move(screen)) {}
    bool updateShouldNotify(const toolkit::InheritedWidget& oldWidget) const override {
        // Compares the pointers, not the contents: a newly built screen is a new object, so the
        // home page is rebuilt, while the same one passed again costs nothing. The cast relies on
        // being handed the previous widget of this same type.
        return static_cast<const PreviewScreen&>(oldWidget).screen != screen;
    }
    std::string debugName() const override { return "PreviewScreen"; }
    const WidgetPtr screen;
};

} // namespace

// Wraps the screen so that pages the app opens stay within the device. The screen reaches the home
// page through `PreviewScreen`, and not as the navigator's argument, because the home is built
// once and would go on showing the first screen.
WidgetPtr LivePreview::enginePages(WidgetPtr screen, const DeviceSpec& device) {
    // A restart shows the app from its first screen: the pages it had opened go.
    if (pagesRestart_ != restartCount_) {
        // Remembered before the callback is queued, so further builds with the same count do not
        // pop pages the app has opened since.
        pagesRestart_ = restartCount_;
        if (auto* binding = toolkit::SchedulerBinding::instance()) {
            // Popping changes the navigator, which must not happen in the middle of a build, so it
            // waits for the frame's end. The state is looked up only then and may be missing if
            // the navigator was never mounted or has gone.
            binding->addPostFrameCallback([] {
                if (auto* pages = talvoapps::NavigationManager::navigatorKey()->currentState())
                    pages->popUntil([](const toolkit::Route& route) { return route.isFirst(); });
            });
        }
    }
    // The pages the app opens (navigate, links, errors) stack over its screen inside the device.
    WidgetPtr home = toolkit::Builder::make({.builder = [](toolkit::BuildContext& context) -> WidgetPtr {
        // Reading the widget this way also subscribes the home page to it, so a new screen
        // rebuilds this builder alone and leaves the navigator's stack as it is.
        const auto* shown = context.dependOnInheritedWidgetOfExactType<PreviewScreen>();
        return shown && shown->screen ? shown->screen : toolkit::SizedBox::expand();
    }});
    // Every page sees the device's metrics, as the screen does: its size, and the status bar's and
    // home indicator's insets that the page's bar and body keep clear of. Every page builds under
    // the app's theme, as the screen does.
    WidgetPtr pages = PreviewAppTheme::make(
        {.child = toolkit::Navigator::make({.key = talvoapps::NavigationManager::navigatorKey(), .home = home})});
    const DeviceSpec* spec = &device; // one of the table's devices, which live as long as the program
    WidgetPtr onDevice = toolkit::Builder::make({.builder = [pages, spec](toolkit::BuildContext& context) -> WidgetPtr {
        // Starts from the window's media data and puts the device's over it. A builder is needed
        // because that data is found through a context below the window.
        return toolkit::MediaQuery::make(
            {.data = RyxPreview::deviceMedia(toolkit::MediaQuery::of(context), *spec), .child = pages});
    }});
    // Has to be the outermost widget: the home page looks upwards for it from inside the
    // navigator.
    return std::make_shared<const PreviewScreen>(std::move(screen), std::move(onDevice));
}

WidgetPtr LivePreview::frame(const PreviewInputs& inputs, std::function<void()> onEdge) {
    std::weak_ptr<LivePreview> self = weak_from_this();
    const RyxApp* app = inputs.session ? &inputs.session->app() : nullptr;
    const bool replayOrReview = inputs.replayText || inputs.reviewText;
    // The screen is the bottom layer. Its global key lets the running app keep its state when the
    // device moves between the column and full screen, where it sits at different places in the
    // tree.
    WidgetList layers = {enginePages(toolkit::KeyedSubtree::make(screenKey_, screen(inputs)), device(app))};
    // The note is about syncing the app's files, so it is left out over a replay or a review,
    // which show a text of their own.
    if (syncNote_ && !replayOrReview) {
        layers.push_back(
            toolkit::Positioned::make({.left = 12, .top = 12, .right = 12, .child = previewNote(*syncNote_, true)}));
    }
    // `runsFiles` has already made sure that `plan_.run` is set, so reading `singleFile` through
    // it is sound; this test must stay first.
    if (runsFiles(inputs) && plan_.run->singleFile && !talvo_core::makesApp(plan_.entryText.value_or(""))) {
        layers.push_back(toolkit::Positioned::make(
            {.left = 12, .right = 12, .bottom = 16, .child = previewNote(kSingleFileNote, true)}));
    }
    // Added last so that it covers the app and the notes. The app is already built beneath it and
    // is there when the opening ends.
    if (openingPending_ && !replayOrReview) {
        // A path that is absolute or leaves the app's folder counts as not set.
        std::optional<std::string> splash = app ? appFileIn(*app, app->splashImage) : std::nullopt;
        std::optional<std::string> animation = app ? appFileIn(*app, app->openingAnimation) : std::nullopt;
        layers.push_back(toolkit::Positioned::fill(
            AppOpening::make({.key = toolkit::makeKey("opening-" + std::to_string(restartCount_)),
                              .splash = splash,
                              .animation = animation,
                              .onEnded = [self] {
                                  // The end is reported later, perhaps to a preview that is
                                  // closed, hidden or already past its opening. In those cases
                                  // nothing changes; otherwise clearing the flag removes the layer
                                  // on the next build.
                                  auto preview = self.lock();
                                  if (!preview || !preview->shown() || !preview->openingPending_) return;
                                  preview->openingPending_ = false;
                                  preview->changed();
                              }})));
    }
    return PreviewLifecycle::make(
        {.child = DeviceFrame::make(
             {.spec = &device(app),
              .finish = &finish(app),
              .onTap = std::move(onEdge),
              .child = toolkit::Stack::make({.fit = toolkit::StackFit::expand, .children = std::move(layers)})})});
}

// ---- the develop URL ---------------------------------------------------------------------------

std::optional<std::string> LivePreview::validUrl(std::string_view text) {
    std::string url = trimmed(text);
    if (url.empty()) return std::nullopt;
    GError* error = nullptr;
    GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, &error);
    if (!uri) {
        // A failed parse leaves an allocated error behind, which has to be freed here; no `GUri`
        // exists in that case.
        g_clear_error(&error);
        return std::nullopt;
    }
    const char* scheme = g_uri_get_scheme(uri);
    const char* host = g_uri_get_host(uri);
    const std::string lowered = base::toLowerAscii(scheme ? scheme : "");
    // Worked out before the `g_uri_unref` below, since `scheme` and `host` point into the `GUri`
    // and are gone with it. The host can be null or empty, and both are refused.
    const bool accepted = (lowered == "http" || lowered == "https") && host && *host;
    g_uri_unref(uri);
    if (!accepted) return std::nullopt;
    return url;
}

base::Task<std::optional<std::string>> LivePreview::askDevelopUrl() {
    // Without a place to open the dialog the answer is the same as a withdrawal, so callers need
    // no separate case.
    toolkit::BuildContext* place = context();
    if (!place) co_return std::nullopt;
    // Turns the dialog's callback into something that can be awaited. The callback holds its own
    // copy, and it completes the answer on cancel as well, so the coroutine does not hang.
    base::Completer<std::optional<std::string>> answer;
    toolkit::showDialog<std::string>(*place,
                                     {.builder = [](toolkit::BuildContext&) { return DevelopUrlDialog::make({}); },
                                      .settings = {.name = "develop-url"}},
                                     [answer](std::optional<std::string> url) { answer.complete(std::move(url)); });
    base::Task<std::optional<std::string>> closed = answer.task();
    std::optional<std::string> url = co_await std::move(closed);
    co_return url;
}

base::Task<void> LivePreview::useUrl(PreviewInputs inputs) {
    // Holds the preview until the coroutine ends. The lambda below uses `this` after two awaits,
    // and the window may let go of the preview in the meantime.
    auto keep = shared_from_this();
    auto switchToUrl = [this] {
        fromUrl_ = true;
        // The old report belongs to an earlier load; without this its badge would stand beside the
        // new page until the next report came.
        urlReport_.reset();
        ++restartCount_;
        changed();
    };
    // With an address already saved the switch is immediate and nothing is asked; choosing the URL
    // again while it is shown loads it again.
    if (!devUrlOf(inputs).empty()) {
        switchToUrl();
        co_return;
    }
    if (!inputs.session) co_return;
    base::Task<std::optional<std::string>> asking = askDevelopUrl();
    std::optional<std::string> url = co_await std::move(asking);
    // A cancelled dialog or a preview hidden meanwhile ends here, before anything is written to
    // the record.
    if (!url || !shown()) co_return;
    // The whole set is copied after the dialog has closed and one field is changed, so the app's
    // other addresses stay as they are.
    AppUrls urls = inputs.session->app().urls;
    urls.develop = *url;
    RyxApp::Changes changes{.urls = urls};
    base::Task<void> saving = saveRecord(inputs.session, std::move(changes));
    co_await std::move(saving);
    // The switch comes after the save because `showingUrl` reads the address from the session's
    // record; earlier it would still be empty and the files would be shown.
    if (shown()) switchToUrl();
}

// ---- backdrops ---------------------------------------------------------------------------------

base::Task<void> LivePreview::usePreset(PreviewInputs inputs, const BackdropPreset* preset) {
    // A menu value that matches no preset arrives as null and changes nothing.
    if (!inputs.session || !preset) co_return;
    auto keep = shared_from_this();
    RyxApp::Changes changes{.previewBackdrop = preset->value()};
    base::Task<void> saving = saveRecord(inputs.session, std::move(changes));
    co_await std::move(saving);
    if (shown()) changed();
}

base::Task<void> LivePreview::clearBackdrop(PreviewInputs inputs) {
    if (!inputs.session) co_return;
    auto keep = shared_from_this();
    // A copy, since the deletion is awaited and the session may replace its record during that
    // time.
    const RyxApp app = inputs.session->app();
    if (app.previewBackdrop.empty()) co_return;
    // Only a picture this program wrote is deleted: a value edited by hand to name another file
    // in (or outside) the app folder loses the backdrop, never the file.
    if (!BackdropPreset::isPreset(app.previewBackdrop) && isOwnBackdropPicture(app.previewBackdrop) && inputs.library) {
        base::Task<void> deleting = inputs.library->deleteFile(app, app.previewBackdrop);
        co_await std::move(deleting);
    }
    // An empty text is the stored form of "no backdrop". It is passed as a set value, which
    // differs from leaving the field out and so keeping the old one.
    RyxApp::Changes changes{.previewBackdrop = std::string()};
    base::Task<void> saving = saveRecord(inputs.session, std::move(changes));
    co_await std::move(saving);
    if (shown()) changed();
}

base::Task<void> LivePreview::chooseBackdrop(PreviewInputs inputs) {
    if (!inputs.session) co_return;
    auto keep = shared_from_this();
    base::Task<std::optional<std::string>> choosing = parts_.chooseImage();
    std::optional<std::string> path = co_await std::move(choosing);
    // No choice and an empty path are both taken as a cancelled dialog, and the present backdrop
    // stays.
    if (!path || path->empty()) co_return;
    base::Task<void> chosen = useBackdrop(std::move(inputs), std::move(*path));
    co_await std::move(chosen);
}

base::Task<void> LivePreview::chooseDesktopPicture(PreviewInputs inputs) {
    // Listed once and copied into the dialog's builder, so the options stay the same however often
    // the dialog is rebuilt.
    const auto pictures = parts_.desktopPictures();
    toolkit::BuildContext* place = context();
    if (pictures.empty() || !place) co_return;
    auto keep = shared_from_this();
    base::Completer<std::optional<std::string>> answer;
    toolkit::showDialog<std::string>(
        *place,
        {.builder =
             [pictures](toolkit::BuildContext& dialog) {
                 WidgetList options;
                 for (const auto& [name, path] : pictures) {
                     // Each tap needs its own path, and it comes after the loop has ended, so the
                     // path is copied for the callback.
                     const std::string chosen = path;
                     options.push_back(toolkit::GestureDetector::make(
                         {.key = toolkit::makeKey("desktop-picture-" + name),
                          .onTap =
                              [&dialog, chosen] {
                                  if (auto* navigator = toolkit::Navigator::of(dialog)) navigator->pop(chosen);
                              },
                          .behavior = toolkit::HitTestBehavior::opaque,
                          .child = toolkit::Padding::make(
                              {.padding = EdgeInsets::symmetric(8, 4),
                               .child = toolkit::Text::make(
                                   {.text = name, .style = {.color = Talvo::text(), .fontSize = 13}})})}));
                 }
                 return toolkit::AlertDialog::make(
                     {.title =
                          toolkit::Text::make({.text = "Mac desktop pictures", .style = Talvo::theme().dialogTitle}),
                      .content = toolkit::Column::make({.mainAxisSize = toolkit::MainAxisSize::min,
                                                        .crossAxisAlignment = toolkit::CrossAxisAlignment::stretch,
                                                        .children = std::move(options)})});
             },
         .settings = {.name = "desktop-pictures"}},
        [answer](std::optional<std::string> path) { answer.complete(std::move(path)); });
    base::Task<std::optional<std::string>> closed = answer.task();
    std::optional<std::string> path = co_await std::move(closed);
    // Closing the dialog without a pick leaves the backdrop unchanged. A pick goes the same way as
    // a chosen file, conversion included.
    if (!path) co_return;
    base::Task<void> chosen = useBackdrop(std::move(inputs), std::move(*path));
    co_await std::move(chosen);
}

base::Task<void> LivePreview::useBackdrop(PreviewInputs inputs, std::string path) {
    std::error_code error;
    // The form with an error code returns false for a missing or unreadable path instead of
    // throwing, so a picture that has vanished since it was chosen is passed over quietly.
    if (!inputs.session || !inputs.library || !fs::is_regular_file(path, error)) co_return;
    auto keep = shared_from_this();
    // Copied so that the folder written to stays the same across the awaits, even if the session's
    // record is replaced.
    const RyxApp app = inputs.session->app();
    std::string target;
    if (DesktopPictures::needsConversion(path)) {
        target = backdropRelFor(".jpg");
        // The converter writes the file itself and needs the full path, while `writeBytes` below
        // takes the path relative to the app. The record gets the relative form in both cases.
        std::string jpeg = (fs::path(app.dir) / target).string();
        base::Task<bool> converting = parts_.toJpeg(path, std::move(jpeg));
        bool converted = co_await std::move(converting);
        if (!converted) {
            // The user is told and the record is not touched, so the earlier backdrop stays in
            // use.
            if (shown()) showSnack(kNotConverted);
            co_return;
        }
    } else {
        // The extension is kept in lower case, so "Beach.PNG" is stored with ".png".
        target = backdropRelFor(base::toLowerAscii(fs::path(path).extension().string()));
        auto bytes = base::readFile(path);
        // Thrown before anything is written or saved; the exception goes to whoever awaits this
        // task.
        if (!bytes.ok()) throw base::Exception("The picture could not be read: " + bytes.error().message);
        base::Task<void> writing = inputs.library->writeBytes(app, target, std::move(*bytes));
        co_await std::move(writing);
    }
    // The record is changed last, after the picture is in place, so it does not name a file that
    // has yet to be written.
    RyxApp::Changes changes{.previewBackdrop = target};
    base::Task<void> saving = saveRecord(inputs.session, std::move(changes));
    co_await std::move(saving);
    if (shown()) changed();
}

} // namespace corvane
