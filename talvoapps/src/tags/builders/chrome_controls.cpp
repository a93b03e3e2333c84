#include "talvoapps/src/tags/builders/chrome_controls.h"

#include "talvoapps/src/icons/symbol_icon.h"
#include "talvoapps/src/styles/text_style_tokens.h"
#include "talvoapps/src/tags/builders/compound_builders.h"

#include "toolkit/scrolling/notification.h"
#include "toolkit/scrolling/scroll_notification.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/clip.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/media_query.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"
#include "toolkit/widgets/theme.h"

#include <algorithm>
#include <cmath>

namespace talvoapps {

using namespace toolkit;

PreferredSizeControl::~PreferredSizeControl() = default;

// ---- Top bar ----------------------------------------------------------------------------------

RyxTopBar::~RyxTopBar() = default;

Size RyxTopBar::preferredSize() const { return {kInfinity, kToolbarHeight}; }

WidgetPtr RyxTopBar::build(BuildContext& context) const {
    const ThemeData& theme = Theme::of(context);
    Color background = args.backgroundColor.value_or(theme.surfaceColor);
    Color foreground = args.foregroundColor.value_or(theme.onSurfaceColor);
    double top = std::max(0.0, MediaQuery::of(context).padding.top);

    WidgetList row;
    if (args.leading)
        row.push_back(SizedBox::make(
            {.width = kToolbarHeight, .height = kToolbarHeight, .child = Center::make({.child = args.leading})}));
    else row.push_back(SizedBox::make({.width = 16}));
    WidgetPtr title = SizedBox::shrink();
    // A plain title takes its scope in itself: its paragraph is made here.
    bool plainTitle = false;
    if (args.title) {
        TextStyle titleStyle = theme.textTheme.titleLarge;
        titleStyle.color = foreground;
        const DefaultTextStyleArgs& ambient = DefaultTextStyle::of(context);
        DefaultTextStyleArgs scope{.style = ambient.style.merge(titleStyle),
                                   .textAlign = ambient.textAlign,
                                   .softWrap = false,
                                   .overflow = TextOverflow::ellipsis,
                                   .maxLines = 1};
        WidgetPtr paragraph = TextStyleTokens::paragraphUnder(args.title, context, &scope);
        plainTitle = paragraph != nullptr;
        title = Align::make({.alignment = Alignment::centerLeft(), .child = plainTitle ? paragraph : args.title});
        if (!plainTitle) {
            scope.child = std::move(title);
            title = DefaultTextStyle::make(std::move(scope));
        }
    }
    row.push_back(Expanded::make({.child = title}));
    if (!args.actions.empty()) row.push_back(Row::make({.mainAxisSize = MainAxisSize::min, .children = args.actions}));
    row.push_back(SizedBox::make({.width = 4}));

    WidgetPtr content = Padding::make(
        {.padding = EdgeInsets::only(0, top),
         .child = SizedBox::make({.height = kToolbarHeight, .child = Row::make({.children = std::move(row)})})});
    // The bar's icon colour and size are for what it holds besides a plain title.
    if (args.leading || !args.actions.empty() || (args.title && !plainTitle))
        content = IconTheme::merge(context, {.color = foreground, .size = 24}, std::move(content));
    if (args.flexibleSpace) content = Stack::make({.children = {Positioned::fill(args.flexibleSpace), content}});

    BoxDecoration decoration{.color = background};
    double elevation = args.elevation.value_or(0);
    if (elevation > 0)
        decoration.boxShadow.push_back(
            BoxShadow{.color = Color(0x33000000), .offset = {0, elevation / 2}, .blurRadius = elevation * 2});
    // What a container of that decoration and height makes, without a control of its own.
    return ConstrainedBox::make(
        {.constraints = BoxConstraints::tightFor(std::nullopt, top + kToolbarHeight),
         .child = DecoratedBox::make({.decoration = std::move(decoration), .child = std::move(content)})});
}

// ---- Coloured bar -----------------------------------------------------------------------------

ColoredAppBar::~ColoredAppBar() = default;

Size ColoredAppBar::preferredSize() const { return {kInfinity, kToolbarHeight}; }

std::optional<Color> ColoredAppBar::foregroundOver(std::optional<Color> bg) {
    if (!bg || bg->value <= 0xFFFFFF) return std::nullopt;
    // The usual estimate: a colour is dark when its luminance gives too little contrast for black.
    double luminance = bg->computeLuminance();
    bool dark = (luminance + 0.05) * (luminance + 0.05) <= 0.15;
    return dark ? std::optional<Color>(Color(0xFFFFFFFF)) : std::nullopt;
}

WidgetPtr ColoredAppBar::build(BuildContext& context) const {
    auto words = [](const std::string& text) {
        return text.empty() ? std::nullopt : std::optional<std::string_view>(text);
    };
    std::optional<Color> bg = CompoundBuilders::parseThemedColor(context, words(bgWords));
    std::optional<Color> fg = CompoundBuilders::parseThemedColor(context, words(fgWords));
    if (!fg) fg = foregroundOver(bg);
    return bar(bg, fg);
}

// ---- Scroll observer --------------------------------------------------------------------------

int ScrollObserverHub::addListener(Listener listener) {
    int id = nextId_++;
    listeners_.emplace(id, std::move(listener));
    return id;
}

void ScrollObserverHub::removeListener(int id) { listeners_.erase(id); }

void ScrollObserverHub::notify(const ScrollNotification& notification) {
    // A listener may remove itself (or another) while it runs.
    std::vector<int> ids;
    for (const auto& entry : listeners_) ids.push_back(entry.first);
    for (int id : ids) {
        auto found = listeners_.find(id);
        if (found != listeners_.end()) found->second(notification);
    }
}

namespace {

class ScrollObserverScope final : public InheritedWidget {
public:
    ScrollObserverScope(std::shared_ptr<ScrollObserverHub> hub, WidgetPtr child)
        : InheritedWidget(nullptr, std::move(child)), hub(std::move(hub)) {}
    bool updateShouldNotify(const InheritedWidget& oldWidget) const override {
        return static_cast<const ScrollObserverScope&>(oldWidget).hub != hub;
    }
    std::string debugName() const override { return "ScrollObserverScope"; }

    const std::shared_ptr<ScrollObserverHub> hub;
};

class ScrollNotificationObserverState final : public State<ScrollNotificationObserver> {
public:
    WidgetPtr build(BuildContext&) override {
        std::weak_ptr<ScrollObserverHub> hub = hub_;
        return std::make_shared<const ScrollObserverScope>(hub_, NotificationListener<ScrollNotification>::make({
                                                                     .onNotification =
                                                                         [hub](const ScrollNotification& notification) {
                                                                             if (auto live = hub.lock())
                                                                                 live->notify(notification);
                                                                             return false;
                                                                         },
                                                                     .child = widget().child,
                                                                 }));
    }

private:
    std::shared_ptr<ScrollObserverHub> hub_ = std::make_shared<ScrollObserverHub>();
};

} // namespace

ScrollNotificationObserver::~ScrollNotificationObserver() = default;

std::unique_ptr<State<>> ScrollNotificationObserver::createState() const {
    return std::make_unique<ScrollNotificationObserverState>();
}

std::shared_ptr<ScrollObserverHub> ScrollNotificationObserver::maybeOf(BuildContext& context) {
    const auto* scope = context.dependOnInheritedWidgetOfExactType<ScrollObserverScope>();
    return scope ? scope->hub : nullptr;
}

// ---- Title revealed on scroll -----------------------------------------------------------------

namespace {

class RevealOnScrollTitleState final : public State<RevealOnScrollTitle> {
public:
    void initState() override { opacity_ = RevealOnScrollTitle::opacityAt(widget().distance, offset_); }

    void didUpdateWidget(const Widget& oldWidget) override {
        State::didUpdateWidget(oldWidget);
        opacity_ = RevealOnScrollTitle::opacityAt(widget().distance, offset_);
    }

    void didChangeDependencies() override {
        State::didChangeDependencies();
        std::shared_ptr<ScrollObserverHub> hub = ScrollNotificationObserver::maybeOf(context());
        if (hub == hub_.lock()) return;
        unsubscribe();
        if (!hub) return;
        hub_ = hub;
        listenerId_ = hub->addListener([this](const ScrollNotification& notification) { onScroll(notification); });
    }

    void dispose() override {
        unsubscribe();
        State::dispose();
    }

    WidgetPtr build(BuildContext&) override { return Opacity::make({.opacity = opacity_, .child = widget().title}); }

private:
    void onScroll(const ScrollNotification& notification) {
        if (notification.depth != 0 || notification.metrics.axis != Axis::vertical) return;
        offset_ = notification.metrics.pixels;
        double opacity = RevealOnScrollTitle::opacityAt(widget().distance, offset_);
        if (opacity == opacity_ || !mounted()) return;
        setState([&] { opacity_ = opacity; });
    }

    void unsubscribe() {
        if (auto hub = hub_.lock()) hub->removeListener(listenerId_);
        hub_.reset();
        listenerId_ = 0;
    }

    std::weak_ptr<ScrollObserverHub> hub_;
    int listenerId_ = 0;
    double offset_ = 0; ///< logical pixels, the last scroll offset heard
    double opacity_ = 0;
};

} // namespace

RevealOnScrollTitle::~RevealOnScrollTitle() = default;

std::unique_ptr<State<>> RevealOnScrollTitle::createState() const {
    return std::make_unique<RevealOnScrollTitleState>();
}

double RevealOnScrollTitle::opacityAt(double distance, double offset) {
    // Nothing to fade over: the title shows at once rather than dividing by zero.
    if (!(distance > 0) || !std::isfinite(distance)) return 1;
    double start = 0.3 * distance;
    double opacity = (offset - start) / (distance - start);
    if (std::isnan(opacity)) return 0;
    return std::clamp(opacity, 0.0, 1.0);
}

// ---- Drawer panel -----------------------------------------------------------------------------

RyxDrawerPanel::~RyxDrawerPanel() = default;

WidgetPtr RyxDrawerPanel::build(BuildContext&) const {
    BorderRadius radius = BorderRadius::zero();
    if (!args.square) {
        Radius corner = Radius::circular(16);
        radius = args.end ? BorderRadius::only(corner, {}, corner, {}) : BorderRadius::only({}, corner, {}, corner);
    }
    BoxDecoration decoration;
    if (args.backgroundColor) decoration.color = *args.backgroundColor;
    if (!args.square) decoration.borderRadius = radius;
    WidgetPtr child = args.child;
    if (!args.square) child = ClipRRect::make({.borderRadius = radius, .child = child});
    return Container::make({.decoration = decoration, .width = kWidth, .child = child});
}

} // namespace talvoapps
