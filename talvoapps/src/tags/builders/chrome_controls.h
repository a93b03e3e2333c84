#pragma once

// The controls of a screen's chrome that the app-bar and drawer builders make:
//
// - RyxTopBar: the top bar (leading button, title, actions) of the standard toolbar height,
//   below the top safe-area inset.
// - ColoredAppBar: resolves the bar's colour words where it is built (condition prefixes need
//   the context) and picks a white foreground over a dark background.
// - ScrollNotificationObserver: relays the scroll notifications of the content below it to the
//   controls that listen (a screen puts one round its bar and body).
// - RevealOnScrollTitle: fades the title in over a scroll distance.
// - RyxDrawerPanel: a side drawer's panel.

#include "toolkit/foundation/color.h"
#include "toolkit/foundation/geometry.h"
#include "toolkit/widgets/framework.h"
#include "toolkit/widgets/widget_of.h"

#include <functional>
#include <map>
#include <optional>
#include <string>

namespace toolkit {
class ScrollNotification;
}

namespace talvoapps {

/// A control that says how big it would like to be (the bar a scaffold puts on top).
class PreferredSizeControl {
public:
    virtual ~PreferredSizeControl();
    virtual toolkit::Size preferredSize() const = 0;
};

/// The standard toolbar height, logical pixels.
inline constexpr double kToolbarHeight = 56;

struct RyxTopBarArgs {
    toolkit::KeyPtr key;
    toolkit::WidgetPtr title;
    toolkit::WidgetPtr leading;
    toolkit::WidgetList actions;
    std::optional<toolkit::Color> backgroundColor; ///< the theme's surface when none
    std::optional<toolkit::Color> foregroundColor; ///< the theme's on-surface colour when none
    std::optional<double> elevation;               ///< logical pixels of shadow; 0 when none
    toolkit::WidgetPtr flexibleSpace;              ///< fills the bar behind its content
};

class RyxTopBar final : public toolkit::StatelessWidgetOf<RyxTopBar, RyxTopBarArgs>, public PreferredSizeControl {
public:
    using StatelessWidgetOf::StatelessWidgetOf;
    ~RyxTopBar() override;
    toolkit::Size preferredSize() const override;
    toolkit::WidgetPtr build(toolkit::BuildContext& context) const override;
    std::string debugName() const override { return "RyxTopBar"; }
};

/// Builds the bar from the resolved colours.
using BarBuilder =
    std::function<toolkit::WidgetPtr(std::optional<toolkit::Color> bg, std::optional<toolkit::Color> fg)>;

class ColoredAppBar final : public toolkit::StatelessWidget, public PreferredSizeControl {
public:
    ColoredAppBar(std::string bgWords, std::string fgWords, BarBuilder bar)
        : StatelessWidget(nullptr), bgWords(std::move(bgWords)), fgWords(std::move(fgWords)), bar(std::move(bar)) {}
    ~ColoredAppBar() override;
    toolkit::Size preferredSize() const override;
    toolkit::WidgetPtr build(toolkit::BuildContext& context) const override;
    std::string debugName() const override { return "ColoredAppBar"; }

    /// White over a background the brightness estimate calls dark, else none (an unset or
    /// fully transparent background leaves the foreground to the bar).
    static std::optional<toolkit::Color> foregroundOver(std::optional<toolkit::Color> bg);

    const std::string bgWords;
    const std::string fgWords;
    const BarBuilder bar;
};

/// The listeners of one observer scope; each gets every scroll notification of the content.
class ScrollObserverHub {
public:
    using Listener = std::function<void(const toolkit::ScrollNotification&)>;
    int addListener(Listener listener);
    void removeListener(int id);
    void notify(const toolkit::ScrollNotification& notification);

private:
    std::map<int, Listener> listeners_;
    int nextId_ = 1;
};

class ScrollNotificationObserver final : public toolkit::StatefulWidget {
public:
    explicit ScrollNotificationObserver(toolkit::WidgetPtr child) : StatefulWidget(nullptr), child(std::move(child)) {}
    ~ScrollNotificationObserver() override;
    static toolkit::WidgetPtr make(toolkit::WidgetPtr child) {
        return std::make_shared<const ScrollNotificationObserver>(std::move(child));
    }
    std::unique_ptr<toolkit::State<>> createState() const override;
    /// The nearest observer's hub, with a dependency; null when there is none.
    static std::shared_ptr<ScrollObserverHub> maybeOf(toolkit::BuildContext& context);
    std::string debugName() const override { return "ScrollNotificationObserver"; }

    const toolkit::WidgetPtr child;
};

class RevealOnScrollTitle final : public toolkit::StatefulWidget {
public:
    RevealOnScrollTitle(double distance, toolkit::WidgetPtr title)
        : StatefulWidget(nullptr), distance(distance), title(std::move(title)) {}
    ~RevealOnScrollTitle() override;
    std::unique_ptr<toolkit::State<>> createState() const override;
    std::string debugName() const override { return "RevealOnScrollTitle"; }

    /// The opacity at a scroll offset: hidden until 30 percent of the distance, shown in full
    /// at the distance. A distance of 0 or below shows the title at once.
    static double opacityAt(double distance, double offset);

    const double distance; ///< logical pixels of scroll
    const toolkit::WidgetPtr title;
};

struct RyxDrawerPanelArgs {
    toolkit::KeyPtr key;
    std::optional<toolkit::Color> backgroundColor; ///< transparent when none
    bool square = false;                           ///< square corners instead of rounded outer ones
    bool end = false;                              ///< opens from the right edge
    toolkit::WidgetPtr child;
};

class RyxDrawerPanel final : public toolkit::StatelessWidgetOf<RyxDrawerPanel, RyxDrawerPanelArgs> {
public:
    static constexpr double kWidth = 304;
    using StatelessWidgetOf::StatelessWidgetOf;
    ~RyxDrawerPanel() override;
    toolkit::WidgetPtr build(toolkit::BuildContext& context) const override;
    std::string debugName() const override { return "RyxDrawerPanel"; }
};

} // namespace talvoapps
