#pragma once

// Focus for keyboards, remotes and game controllers. RyxFocusable puts a tappable element into the
// focus order: it paints a ring while it has focus and focus highlights show (keyboard use), lets
// `focus:` style tokens apply while it has focus (RyxFocusState), activates on the activation keys
// (a key held 500 ms is a long press), runs its dwell callback once per stretch of focus or hover,
// and scrolls itself into view when focus arrives. RyxFocusGroup leads keyboard focus entering it
// to the element that last had focus there, else to its first element in reading order.
//
// UI thread only.

#include "base/clock.h"
#include "base/hook.h"
#include "toolkit/focus/focus_manager.h"
#include "toolkit/foundation/color.h"
#include "toolkit/rendering/proxy_effects.h"
#include "toolkit/widgets/framework.h"
#include "toolkit/widgets/widget_of.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace toolkit {
class ScrollableState;
}

namespace talvoapps {

struct RyxFocusableArgs {
    bool enabled = true;
    std::function<void()> onFocus, onBlur, onDwell;
    std::chrono::milliseconds dwell{1200};
    std::function<void()> onActivate;
    std::function<void()> onLongPress;
    toolkit::WidgetPtr child;
    std::optional<int> tabIndex;
    bool autofocus = false;
    bool styledFocus = false;
    double ringRadius = 8;
};

class RyxFocusableState;

class RyxFocusable final : public toolkit::StatefulWidgetOf<RyxFocusable, RyxFocusableArgs, RyxFocusableState> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~RyxFocusable() override;
    std::string debugName() const override { return "RyxFocusable"; }
    /// False only for a whole number below 0.
    static bool focusable(std::optional<std::string_view> tabindex);
};

class RyxFocusableState final : public toolkit::State<RyxFocusable> {
public:
    ~RyxFocusableState() override;
    void initState() override;
    void dispose() override;
    toolkit::WidgetPtr build(toolkit::BuildContext& context) override;

    toolkit::KeyEventResult onKey(toolkit::FocusNode& node, const toolkit::KeyEvent& event);
    void dwellFrom(bool active);
    void checkSize();
    static bool isOkKey(const toolkit::KeyEvent& event);

    bool focused = false;
    bool highlighted = false;
    bool zeroSize = false;
    bool hovered = false;
    bool longPressFired = false;
    std::unique_ptr<toolkit::FocusNode> node;
    base::Timer keyTimer;
    base::Timer dwellTimer;
    bool dwellStarted = false;

private:
    void focusChanged(bool hasFocus);
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    base::ListenerId highlightListener_ = 0;
    bool sizeCheckScheduled_ = false;
};

/// The focus ring: the control's rectangle shrunk by 2, stroked 4 wide with rounded corners.
class RingPainter final : public toolkit::CustomPainter {
public:
    RingPainter(toolkit::Color color, double radius) : color_(color), radius_(radius) {}
    void paint(toolkit::Canvas& canvas, toolkit::Size size) const override;
    bool shouldRepaint(const toolkit::CustomPainter& oldPainter) const override;

private:
    toolkit::Color color_;
    double radius_;
};

/// What focus reveal reads of the screen: the top and bottom insets of the screen body, and the
/// snap scrollers that follow a revealed element. The document build fills it in.
struct RyxFocusServices {
    std::function<double(toolkit::BuildContext& context)> topInset;
    std::function<double(toolkit::BuildContext& context)> bottomInset;
    std::function<void(toolkit::BuildContext& context)> snapFollow;
    static base::Hook<RyxFocusServices>& hook();
};

/// The enclosing scrollers, innermost first, in which the element at the context is not fully shown.
std::vector<toolkit::ScrollableState*> hidingScrollers(toolkit::BuildContext& context);
/// Scrolls each of them so that the element is centred, over 200 ms, then lets snap scrollers follow.
void ryxRevealFocus(toolkit::BuildContext& context);

struct RyxFocusGroupArgs {
    toolkit::WidgetPtr child;
};

class RyxFocusGroupState;

class RyxFocusGroup final : public toolkit::StatefulWidgetOf<RyxFocusGroup, RyxFocusGroupArgs, RyxFocusGroupState> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~RyxFocusGroup() override;
    std::string debugName() const override { return "RyxFocusGroup"; }
};

class RyxFocusGroupState final : public toolkit::State<RyxFocusGroup> {
public:
    ~RyxFocusGroupState() override;
    void initState() override;
    void dispose() override;
    toolkit::WidgetPtr build(toolkit::BuildContext& context) override;

    void moved();
    toolkit::FocusNode* first() const;
    bool inside(const toolkit::FocusNode* node) const;

    std::unique_ptr<toolkit::FocusNode> groupNode;
    toolkit::FocusNode* lastFocused = nullptr;
    toolkit::FocusNode* previousFocus = nullptr;
    bool redirecting = false;

private:
    base::ListenerId listener_ = 0;
};

} // namespace talvoapps
