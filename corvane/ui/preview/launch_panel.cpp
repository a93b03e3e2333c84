/*
 * Lets the user choose, replace or remove an app's icon, splash image and opening animation, and
 * previews how they look. The panel draws from the app record in its arguments and keeps no copy
 * of its own. A choice goes through a file chooser, is copied into the app's folder under a new
 * name, and then reaches the record through the `update` callback; a removal only updates the
 * record. These steps run as coroutines that can outlast the panel, so a weak token decides
 * whether its state may still be used.
 */
#include "corvane/ui/preview/launch_panel.h"

#include "base/ascii.h"
#include "base/log.h"
#include "corvane/platform/open_panel.h"
#include "corvane/services/projects/app_library.h"
#include "corvane/ui/kit/app_picture.h"
#include "corvane/ui/kit/screen_mark.h"
#include "corvane/ui/kit/talvo.h"
#include "corvane/ui/kit/talvo_icons.h"
#include "corvane/ui/kit/talvo_kit.h"
#include "toolkit/controls/buttons.h"
#include "toolkit/painting/shader.h"
#include "toolkit/scrolling/list_view.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/builders.h"
#include "toolkit/widgets/clip.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"

#include <chrono>
#include <filesystem>

namespace corvane {

namespace {

using toolkit::WidgetPtr;

// Works byte by byte on ASCII letters, so "Icon" becomes "ICON"; a heading with accented letters
// would need another conversion.
WidgetPtr launchHeading(const std::string& text) {
    std::string upper = text;
    for (char& c : upper) c = base::toUpperAscii(c);
    return toolkit::Padding::make({.padding = toolkit::EdgeInsets::only(0, 14, 0, 8),
                                   .child = toolkit::Text::make({.text = upper,
                                                                 .style = {.color = Talvo::textFaint(),
                                                                           .fontSize = 11,
                                                                           .fontWeight = toolkit::FontWeight::w700,
                                                                           .letterSpacing = 1.2}})});
}

WidgetPtr placeholderSquare() {
    return toolkit::Container::make(
        {.decoration = toolkit::BoxDecoration{.color = toolkit::Color(0xFFFFFFFF).withOpacity(0.10),
                                              .borderRadius = toolkit::BorderRadius::circular(11.7)},
         .width = 52,
         .height = 52});
}

// Its only own data is the lifetime token. A change becomes visible when the owner passes in an
// updated app record, not when a button is pressed.
class LaunchPanelState final : public toolkit::State<LaunchPanel> {
public:
    // Expires the weak copies held by running coroutines, which then leave this object alone.
    void dispose() override { alive_.reset(); }

    WidgetPtr build(toolkit::BuildContext&) override {
        const RyxApp& app = widget().args.app;
        // In the calls to `actions`, the first word picks the record's field and the file name,
        // while the second only forms the widget keys. They differ for the animation, which is
        // "opening" in one and "animation" in the other, so they can't be swapped.
        WidgetList children = {
            launchHeading("Icon"),
            homeScreen(app),
            kitGap(0, 10),
            actions("icon", "icon", !app.icon.empty()),
            kitGap(0, 6),
            toolkit::Text::make({.text = "A square picture, 1024 × 1024 is best. On the home screen and in the stores.",
                                 .style = {.color = Talvo::textFaint(), .fontSize = 11.5}}),
            launchHeading("Opening"),
            toolkit::Row::make({.crossAxisAlignment = toolkit::CrossAxisAlignment::center,
                                .children = {openingPhone(app), kitGap(14),
                                             toolkit::Expanded::make(
                                                 {.child = toolkit::Text::make(
                                                      {.key = toolkit::makeKey("opening-explainer"),
                                                       .text = LaunchPanel::explainer(app),
                                                       .style = {.color = Talvo::textMuted(), .fontSize = 12}})})}}),
            kitGap(0, 12),
            row("Splash image", "Fills the screen while it opens.",
                actions("splash", "splash", !app.splashImage.empty())),
            kitGap(0, 10),
            row("Opening animation", "A Lottie file (.json), over the splash.",
                actions("opening", "animation", !app.openingAnimation.empty())),
            kitGap(0, 12),
            toolkit::Align::make(
                {.alignment = toolkit::Alignment::centerLeft(),
                 .child = toolkit::TextButton::make({.key = toolkit::makeKey("launch-play"),
                                                     .onPressed =
                                                         [this] {
                                                             // Looked up at the moment of the press, so the
                                                             // current callback is used; without one the button
                                                             // stays visible and does nothing.
                                                             if (widget().args.play) widget().args.play();
                                                         },
                                                     .label = "Play the opening",
                                                     .icon = talvoIcon("play_arrow_rounded", 16, Talvo::accent())})}),
        };
        return ScreenMark::mark(Screen::launch, toolkit::ListView::make({.key = toolkit::makeKey("launch-panel"),
                                                                         .padding = toolkit::EdgeInsets::all(14),
                                                                         .children = std::move(children)}));
    }

private:
    using WidgetList = toolkit::WidgetList;

    // Draws the app between two placeholders so that the icon is seen at home-screen scale. The
    // name is held to one line of 84 points and ends in an ellipsis if longer, which shows how a
    // long name gets cut.
    WidgetPtr homeScreen(const RyxApp& app) {
        // The container only casts the shadow. Its radius, 64 * 0.225 = 14.4, has to change along
        // with the icon size.
        WidgetPtr icon =
            toolkit::Container::make(
                {.decoration =
                     toolkit::BoxDecoration{
                         .borderRadius = toolkit::BorderRadius::circular(14.4),
                         .boxShadow = {{.color = toolkit::Color(0x55000000), .offset = {0, 2}, .blurRadius = 8}}},
                 .child = AppIcon::make({.app = app, .size = 64})});
        WidgetPtr named = toolkit::Column::make(
            {.mainAxisSize = toolkit::MainAxisSize::min,
             .children = {
                 icon, kitGap(0, 6),
                 toolkit::SizedBox::make(
                     {.width = 84,
                      .child = toolkit::Text::make({.text = app.name,
                                                    .style = {.color = toolkit::Color(0xFFFFFFFF), .fontSize = 11.5},
                                                    .textAlign = toolkit::TextAlign::center,
                                                    .overflow = toolkit::TextOverflow::ellipsis,
                                                    .maxLines = 1})})}});
        return toolkit::Container::make(
            {.key = toolkit::makeKey("launch-home-screen"),
             .decoration = toolkit::BoxDecoration{.gradient = std::make_shared<toolkit::LinearGradient>(
                                                      toolkit::Alignment::topLeft(), toolkit::Alignment::bottomRight(),
                                                      std::vector<toolkit::Color>{toolkit::Color(0xFF2B3A67),
                                                                                  toolkit::Color(0xFF5A3F74),
                                                                                  toolkit::Color(0xFF1F5D6B)}),
                                                  .borderRadius = toolkit::BorderRadius::circular(12)},
             .height = 132,
             .child = toolkit::Row::make({.mainAxisAlignment = toolkit::MainAxisAlignment::spaceEvenly,
                                          .crossAxisAlignment = toolkit::CrossAxisAlignment::center,
                                          .children = {placeholderSquare(), named, placeholderSquare()}})});
    }

    // A still miniature, in which an animation appears only as an icon. The inner sizes follow
    // from the frame: 64 by 132 less 3 points of padding on each side leaves 58 by 126 for the
    // splash, and the outer radius 14 less 3 gives the clip radius 11. Change them together.
    WidgetPtr openingPhone(const RyxApp& app) {
        WidgetPtr screen;
        const auto splash = appFileIn(app, app.splashImage);
        // Built before the branch because both outcomes use it: as the splash picture's
        // placeholder, and as the whole screen when there is no splash.
        WidgetPtr plain = toolkit::Container::make(
            {.color = Talvo::surfaceAlt(),
             .child = toolkit::Center::make(
                 {.child = talvoIcon(app.openingAnimation.empty() ? "east" : "animation", 18, Talvo::textMuted())})});
        if (splash) {
            screen = AppPicture::make({.key = toolkit::makeKey("launch-splash"),
                                       .path = *splash,
                                       .width = 58,
                                       .height = 126,
                                       .placeholder = plain});
        } else {
            screen = plain;
        }
        return toolkit::Container::make(
            {.key = toolkit::makeKey("launch-opening-phone"),
             .padding = toolkit::EdgeInsets::all(3),
             .decoration = toolkit::BoxDecoration{.color = toolkit::Color(0xFF0B0B0C),
                                                  .border = toolkit::Border::all(Talvo::borderStrong(), 1),
                                                  .borderRadius = toolkit::BorderRadius::circular(14)},
             .width = 64,
             .height = 132,
             .child =
                 toolkit::ClipRRect::make({.borderRadius = toolkit::BorderRadius::circular(11), .child = screen})});
    }

    WidgetPtr row(const std::string& title, const std::string& line, WidgetPtr buttons) {
        return toolkit::Column::make(
            {.crossAxisAlignment = toolkit::CrossAxisAlignment::start,
             .children = {
                 toolkit::Text::make(
                     {.text = title,
                      .style = {.color = Talvo::text(), .fontSize = 13, .fontWeight = toolkit::FontWeight::w600}}),
                 kitGap(0, 2),
                 toolkit::Text::make({.text = line, .style = {.color = Talvo::textMuted(), .fontSize = 12}}),
                 kitGap(0, 6), std::move(buttons)}});
    }

    /// "Choose…" or "Replace…", and "Remove" when set.
    WidgetPtr actions(const std::string& kind, const std::string& name, bool set) {
        // The closure holds its own copy of `kind`, since the argument is gone by the time the
        // button is pressed.
        WidgetList buttons = {toolkit::OutlinedButton::make({.key = toolkit::makeKey("opening-choose-" + name),
                                                             .onPressed = [this, kind] { choose(kind); },
                                                             .label = set ? "Replace…" : "Choose…"})};
        if (set) {
            buttons.push_back(kitGap(8));
            buttons.push_back(toolkit::TextButton::make({.key = toolkit::makeKey("opening-remove-" + name),
                                                         .onPressed = [this, kind] { clear(kind); },
                                                         .label = "Remove"}));
        }
        return toolkit::Row::make({.mainAxisSize = toolkit::MainAxisSize::min, .children = std::move(buttons)});
    }

    // Returns a changed copy and leaves the given record as it was. An empty path is a real change
    // and not "leave alone": `clear` relies on it to remove a picture. An unknown kind matches no
    // line and yields an unchanged copy.
    static RyxApp withField(const RyxApp& app, const std::string& kind, std::string path) {
        RyxApp::Changes changes;
        if (kind == "icon") changes.icon = std::move(path);
        if (kind == "splash") changes.splashImage = std::move(path);
        if (kind == "opening") changes.openingAnimation = std::move(path);
        return app.copyWith(changes);
    }

    // Uses the widget and its context, so a coroutine must check the lifetime token before calling
    // it.
    void say(const std::string& sentence) {
        if (widget().args.onMessage) {
            widget().args.onMessage(sentence);
        } else {
            kitSnack(context(), "LaunchPanel", sentence);
        }
    }

    // Empties the field and nothing more: the file copied earlier isn't deleted here. Without an
    // `update` callback there is nowhere to store the change, so the press is ignored.
    void clear(const std::string& kind) {
        if (!widget().args.update) return;
        base::spawn(save(withField(widget().args.app, kind, ""), kind, alive_), "launch remove");
    }

    void choose(const std::string& kind) { base::spawn(chooseAndCopy(kind, alive_), "launch choose"); }

    // Takes the record and kind by value because the caller's arguments don't last through the
    // wait.
    base::Task<void> save(RyxApp changed, std::string kind, std::weak_ptr<bool> alive) {
        // A local copy keeps the callback valid during the wait, even if the panel goes away
        // meanwhile.
        auto update = widget().args.update;
        try {
            co_await update(std::move(changed));
        } catch (const std::exception& failure) {
            // The message reads the widget again for the app's name, so a failure that arrives
            // after the panel has gone is dropped.
            if (!alive.expired())
                say("Could not save the " + kind + " of " + widget().args.app.name + ": " + failure.what());
        }
    }

    // Runs in a fixed order: choose, take what is needed from the widget, copy the file, update
    // the record. Past the token check it uses only local copies, so a copy already under way is
    // finished and recorded even if the panel closes.
    base::Task<void> chooseAndCopy(std::string kind, std::weak_ptr<bool> alive) {
        const bool animation = kind == "opening";
        std::vector<std::string> extensions =
            animation ? std::vector<std::string>{"json"}
                      : std::vector<std::string>{"png", "jpg", "jpeg", "gif", "webp", "bmp"};
        std::string label = animation ? "Lottie animation" : "Images";
        // The argument's chooser takes the place of the platform's open panel when it is given.
        // Both receive the same extensions and label.
        auto chooser = widget().args.chooseFile;
        std::optional<std::string> chosen;
        if (chooser) {
            chosen = co_await chooser(std::move(extensions), std::move(label));
        } else {
            chosen = co_await OpenPanel::chooseFile(std::move(extensions), std::move(label));
        }
        // Covers a cancelled chooser and a panel that closed while the chooser was open. It must
        // come before the widget is read below.
        if (!chosen || alive.expired()) co_return;
        // Read after the chooser returns, so the copy and the update start from the record as it
        // is then and not as it was at the press. The waits further down may outlast the widget,
        // which is why it is not read again.
        const RyxApp app = widget().args.app;
        AppLibrary* library = widget().args.library;
        auto update = widget().args.update;
        auto onMessage = widget().args.onMessage;
        // An injected clock makes the file name predictable; otherwise it is the system time in
        // milliseconds since the epoch.
        const std::int64_t ms = widget().args.nowMs ? widget().args.nowMs()
                                                    : std::chrono::duration_cast<std::chrono::milliseconds>(
                                                          std::chrono::system_clock::now().time_since_epoch())
                                                          .count();
        const std::string relative = LaunchPanel::brandPath(app, kind, ms, *chosen);
        const std::string file = std::filesystem::path(*chosen).filename().string();
        try {
            // Both are needed: a copy without an update would leave a file that no record
            // mentions. If either is missing, the choice ends without a message.
            if (!library || !update) co_return;
            // The copy comes first, so that the record never points to a file that failed to
            // arrive. An exception here skips the update and leaves the old picture in place.
            co_await library->copyInto(app, relative, *chosen);
            co_await update(withField(app, kind, relative));
        } catch (const std::exception& failure) {
            const std::string sentence = "Could not copy " + file + " into " + app.name + ": " + failure.what();
            // Once the panel has gone the failure goes to the log alone, as it does when there is
            // no message callback. Unlike `say`, this path shows no snack bar.
            if (alive.expired()) {
                base::log("LaunchPanel", sentence);
            } else if (onMessage) {
                onMessage(sentence);
            } else {
                base::log("LaunchPanel", sentence);
            }
        }
    }

    // Only its lifetime matters and the value is never read. Coroutines take it as a weak pointer,
    // so they can't keep it alive themselves.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace

LaunchPanel::~LaunchPanel() = default;

std::unique_ptr<toolkit::State<>> LaunchPanel::createState() const { return std::make_unique<LaunchPanelState>(); }

// Builds a path relative to the app's folder and counts up from `ms` until the name is free. For
// kind "icon", time 1700000000000 and "Logo.PNG" it gives ".corvane/brand/icon-1700000000000.png",
// or the name ending in 001 if that one exists. A replacement therefore gets a new path instead of
// overwriting the old file.
std::string LaunchPanel::brandPath(const RyxApp& app, const std::string& kind, std::int64_t ms,
                                   const std::string& chosen) {
    const std::string extension = base::toLowerAscii(std::filesystem::path(chosen).extension().string());
    for (std::int64_t n = ms;; ++n) {
        std::string relative = ".corvane/brand/" + kind + "-" + std::to_string(n) + extension;
        std::error_code error;
        // Looks at the link itself and not its target, so a dangling symbolic link also counts as
        // taken.
        if (!std::filesystem::exists(std::filesystem::symlink_status(std::filesystem::path(app.dir) / relative, error)))
            return relative;
    }
}

// Either one is enough for the first sentence, so a splash alone gets the same text as both
// together. It reads the record's fields only and doesn't check that the files exist.
std::string LaunchPanel::explainer(const RyxApp& app) {
    if (!app.splashImage.empty() || !app.openingAnimation.empty())
        return "Your splash, with your animation over it, then the app.";
    return "Straight into the app. Add a splash, an animation, or both.";
}

} // namespace corvane
