/*
 * Keeps the chosen appearance mode in one process-wide object and turns changes of it, or of the
 * desktop's brightness, into a palette fade. `set` notifies its listeners; `TalvoAppearanceState`
 * answers with `retarget`, which starts the animation, and each `tick` writes the blended colors
 * through `Talvo::setColors` and marks the tree below for rebuild and repaint. The palette on
 * screen is shared state, and a new fade starts from whatever it holds. An `AppearanceButton`
 * given the same object calls `set` on a tap, so the button and the wrapper react to one
 * notification.
 */
#include "corvane/ui/kit/appearance.h"

#include "base/preferences.h"
#include "corvane/ui/kit/talvo.h"
#include "corvane/ui/kit/talvo_icons.h"
#include "toolkit/animation/curves.h"
#include "toolkit/overlay/tooltip.h"
#include "toolkit/rendering/render_object.h"
#include "toolkit/widgets/element.h"
#include "toolkit/widgets/gesture_detector.h"
#include "toolkit/widgets/media_query.h"

namespace corvane {

namespace {

struct ModeRow {
    AppearanceMode mode;
    std::string_view name;
    std::string_view label;
    std::string_view icon;
};

// `rowOf` indexes this table by the enum's numeric value, so the rows must stay in the declaration
// order of AppearanceMode: dark is 2 and finds the third row.
constexpr std::array<ModeRow, 3> kModes = {{
    {AppearanceMode::system, "system", "System", "brightness_auto_outlined"},
    {AppearanceMode::light, "light", "Light", "light_mode_outlined"},
    {AppearanceMode::dark, "dark", "Dark", "dark_mode_outlined"},
}};

const ModeRow& rowOf(AppearanceMode mode) { return kModes[static_cast<std::size_t>(mode)]; }

// Made on first use and handed out by reference, which lets `load` and `resetInstance` swap the
// object. Code that copied the earlier pointer keeps the earlier object and hears nothing from the
// new one.
std::shared_ptr<Appearance>& instanceSlot() {
    static std::shared_ptr<Appearance> appearance = std::make_shared<Appearance>();
    return appearance;
}

} // namespace

std::string_view appearanceModeName(AppearanceMode mode) { return rowOf(mode).name; }
std::string_view appearanceModeLabel(AppearanceMode mode) { return rowOf(mode).label; }
std::string_view appearanceModeIcon(AppearanceMode mode) { return rowOf(mode).icon; }

std::optional<AppearanceMode> appearanceModeNamed(std::string_view name) {
    for (const ModeRow& row : kModes) {
        if (row.name == name) return row.mode;
    }
    return std::nullopt;
}

AppearanceMode nextAppearanceMode(AppearanceMode mode) {
    // Dark is index 2, so (2 + 1) % 3 = 0 wraps to system.
    return kAppearanceModes[(static_cast<std::size_t>(mode) + 1) % kAppearanceModes.size()];
}

// The address of the result matters: `retarget` compares it with `to_` to see whether the target
// changed, so each palette must be one lasting object.
const TalvoColors& targetPalette(AppearanceMode mode, toolkit::Brightness platform) {
    switch (mode) {
    case AppearanceMode::dark: return TalvoColors::dark();
    case AppearanceMode::light: return TalvoColors::light();
    case AppearanceMode::system: break;
    }
    return platform == toolkit::Brightness::light ? TalvoColors::light() : TalvoColors::dark();
}

Appearance::~Appearance() = default;

const std::shared_ptr<Appearance>& Appearance::instance() { return instanceSlot(); }

std::shared_ptr<Appearance> Appearance::load(base::Preferences* preferences) {
    AppearanceMode mode = AppearanceMode::system;
    if (preferences) mode = appearanceModeNamed(preferences->getString(kPreference)).value_or(AppearanceMode::system);
    // The preferences pointer is kept without ownership and used by later `set` calls, so the
    // preferences must outlive this appearance. With a null pointer the mode is system and nothing
    // is stored.
    instanceSlot() = std::make_shared<Appearance>(mode, preferences);
    return instanceSlot();
}

void Appearance::resetInstance() { instanceSlot() = std::make_shared<Appearance>(); }

void Appearance::set(AppearanceMode mode) {
    if (mode == mode_) return;
    // Assigned before the notification because listeners read the mode back through `mode()`.
    mode_ = mode;
    notifyListeners();
    if (preferences_) (void)preferences_->setString(kPreference, appearanceModeName(mode));
}

// ---- TalvoAppearance -----------------------------------------------------------------------

TalvoAppearance::~TalvoAppearance() = default;

std::unique_ptr<toolkit::State<>> TalvoAppearance::createState() const {
    return std::make_unique<TalvoAppearanceState>();
}

TalvoAppearanceState::~TalvoAppearanceState() = default;

// Sets no palette yet: the first one waits for `didChangeDependencies`, which reads the platform
// brightness.
void TalvoAppearanceState::initState() {
    fade_ = std::make_shared<toolkit::AnimationController>(widget().args.duration, this);
    fade_->addListener([this] { tick(); });
    listen();
}

void TalvoAppearanceState::listen() {
    appearanceListener_.reset();
    if (widget().args.appearance)
        appearanceListener_ = base::ListenerHandle(*widget().args.appearance, [this] { retarget(); });
}

// The platform's brightness reaches the wrapper through the media query: the first reading
// shows its palette at once, a later change retargets.
void TalvoAppearanceState::didChangeDependencies() {
    TickerProviderStateMixin::didChangeDependencies();
    const toolkit::Brightness platform = toolkit::MediaQuery::platformBrightnessOf(context());
    const bool first = !platform_;
    if (platform_ == platform) return;
    // Stored before `retarget`, which picks the palette from it.
    platform_ = platform;
    if (!first) {
        retarget();
        return;
    }
    const AppearanceMode mode = widget().args.appearance ? widget().args.appearance->mode() : AppearanceMode::system;
    to_ = &targetPalette(mode, platform);
    from_ = *to_;
    Talvo::setColors(*to_);
}

void TalvoAppearanceState::didUpdateWidget(const toolkit::Widget& oldWidget) {
    if (static_cast<const TalvoAppearance&>(oldWidget).args.appearance == widget().args.appearance) return;
    listen();
    // The new appearance may already hold another mode, and its listener reports only later
    // changes, so the target is checked once here.
    retarget();
}

void TalvoAppearanceState::dispose() {
    // The listener goes first, so that no notification can reach `retarget` once the fade is
    // disposed.
    appearanceListener_.reset();
    fade_->dispose();
}

void TalvoAppearanceState::retarget() {
    const AppearanceMode mode = widget().args.appearance ? widget().args.appearance->mode() : AppearanceMode::system;
    const TalvoColors& target = targetPalette(mode, platform_.value_or(toolkit::Brightness::dark));
    // In dark mode a desktop that turns from light to dark still selects the dark palette; the
    // address is the same, and a running fade is not restarted.
    if (&target == to_) return;
    // Starting from the colors on screen, not from the old target, keeps a change in mid-fade free
    // of a jump.
    from_ = Talvo::colors();
    to_ = &target;
    fade_->forward(0.0);
}

void TalvoAppearanceState::tick() {
    if (!to_) return;
    const double t = fade_->value();
    if (t >= 1.0) Talvo::setColors(*to_);
    else Talvo::setColors(TalvoColors::lerp(from_, *to_, toolkit::Curves::easeInOut.transform(t)));
    // The palette is written before this point so that the rebuild reads the new colors.
    // `setState` covers this element; `refreshAll` begins at its children.
    setState();
    refreshAll();
}

void TalvoAppearanceState::refreshAll() {
    auto& element = static_cast<toolkit::Element&>(context());
    std::function<void(toolkit::Element&)> rebuild = [&](toolkit::Element& e) {
        e.markNeedsBuild();
        e.visitChildren(rebuild);
    };
    element.visitChildren(rebuild);
    std::function<void(toolkit::RenderObject&)> repaint = [&](toolkit::RenderObject& r) {
        r.markNeedsPaint();
        r.visitChildren(repaint);
    };
    if (toolkit::RenderObject* root = element.findRenderObject()) repaint(*root);
}

toolkit::WidgetPtr TalvoAppearanceState::build(toolkit::BuildContext& context) {
    return widget().args.builder ? widget().args.builder(context) : nullptr;
}

// ---- AppearanceButton ----------------------------------------------------------------------

namespace {

class AppearanceButtonState final : public toolkit::State<AppearanceButton> {
public:
    void initState() override { listen(); }
    void didUpdateWidget(const toolkit::Widget& oldWidget) override {
        if (static_cast<const AppearanceButton&>(oldWidget).args.appearance != widget().args.appearance) listen();
    }
    void dispose() override { listener_.reset(); }

    toolkit::WidgetPtr build(toolkit::BuildContext&) override {
        const std::shared_ptr<Appearance>& appearance = widget().args.appearance;
        const AppearanceMode mode = appearance ? appearance->mode() : AppearanceMode::system;
        return toolkit::Tooltip::make({
            .message = AppearanceButton::tooltipFor(mode),
            .waitDuration = std::chrono::milliseconds(500),
            .child = toolkit::MouseRegion::make({
                .cursor = toolkit::MouseCursor::click,
                .child = toolkit::GestureDetector::make({
                    .key = toolkit::makeKey("nav-appearance"),
                    .onTap =
                        [appearance] {
                            // The mode is read at the tap, not at the build, so two taps before a
                            // rebuild go from system to light and on to dark.
                            if (appearance) appearance->set(nextAppearanceMode(appearance->mode()));
                        },
                    .behavior = toolkit::HitTestBehavior::opaque,
                    .child = talvoIcon(appearanceModeIcon(mode), 16, Talvo::navMuted()),
                }),
            }),
        });
    }

private:
    void listen() {
        listener_.reset();
        if (widget().args.appearance)
            listener_ = base::ListenerHandle(*widget().args.appearance, [this] { setState(); });
    }
    base::ListenerHandle listener_;
};

} // namespace

AppearanceButton::~AppearanceButton() = default;

std::unique_ptr<toolkit::State<>> AppearanceButton::createState() const {
    return std::make_unique<AppearanceButtonState>();
}

std::string AppearanceButton::tooltipFor(AppearanceMode mode) {
    return "Appearance: " + std::string(appearanceModeLabel(mode)) + ". Click for " +
           std::string(appearanceModeLabel(nextAppearanceMode(mode))) + ".";
}

} // namespace corvane
