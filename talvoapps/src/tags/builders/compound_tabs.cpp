// The tab bar and the navigation rail: their tabs and destinations, the content of each from its
// inline children or fetched once from its action, and the readings of the selection.

#include "talvoapps/src/tags/builders/compound_builders.h"

#include "talvoapps/src/controls/element/id_readings.h"
#include "talvoapps/src/controls/element/ryx_peek.h"
#include "talvoapps/src/controls/network/network_manager.h"
#include "talvoapps/src/styles/icon_manager.h"
#include "talvoapps/src/styles/style_container.h"
#include "talvoapps/src/styles/style_layout.h"
#include "talvoapps/src/styles/style_tokens.h"
#include "talvoapps/src/tags/builders/compound_shared.h"
#include "talvoapps/src/tags/builders/element_run_hooks.h"
#include "talvoapps/src/tags/builders/flex_builders.h"
#include "talvoapps/src/tags/builders/page_services.h"
#include "talvoapps/src/tags/builders/progressive_children.h"
#include "talvoapps/src/tags/builders/root_builders.h"
#include "talvoapps/src/tags/builders/sliver_content.h"

#include "base/log.h"
#include "base/task.h"
#include "toolkit/animation/ticker_provider.h"
#include "toolkit/controls/divider.h"
#include "toolkit/controls/navigation_rail.h"
#include "toolkit/controls/tab_bar.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/builders.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/gesture_detector.h"
#include "toolkit/widgets/global_key.h"
#include "toolkit/widgets/media_query.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"
#include "toolkit/widgets/theme.h"

#include <algorithm>
#include <cmath>

namespace talvoapps {

using namespace toolkit;

namespace {

constexpr double kTextTabHeight = 46;
constexpr double kIconTabHeight = 72;
/// Tabs with this many element children or more build them progressively.
constexpr int kProgressiveTabChildren = 60;

struct TabBarArgs {
    KeyPtr key;
    std::vector<TagDataPtr> children;
    TagAttributes attributes;
    ChildRenderer renderChild;
};

std::string iconWords(std::string_view icon, bool selected) {
    std::string plain;
    std::string active;
    for (const std::string& word : splitStyleTokens(icon)) {
        std::string& into = word.starts_with("active:") ? active : plain;
        std::string shown = word.starts_with("active:") ? word.substr(7) : word;
        if (!into.empty()) into += " ";
        into += shown;
    }
    if (selected && !active.empty()) plain += (plain.empty() ? "" : " ") + active;
    return plain;
}

WidgetPtr iconOf(std::string_view words, double size, std::optional<Color> colour = std::nullopt) {
    IconSpec spec = IconManager::parseIconName(words);
    spec.size = size;
    if (colour) spec.color = colour;
    return IconManager::createIconWidget(spec);
}

/// The children of a tab or item that are elements, rendered with their positions among all.
WidgetList renderedChildren(const TagDataPtr& record, const ChildRenderer& renderChild, bool* anySticky = nullptr) {
    WidgetList built;
    int count = static_cast<int>(record->children.size());
    for (int k = 0; k < count; ++k) {
        const TagDataPtr& child = record->children[k];
        if (!child || child->tag.empty()) continue;
        if (anySticky && child->tag == "sticky") *anySticky = true;
        if (renderChild)
            if (WidgetPtr view = renderChild(child, k, count)) built.push_back(std::move(view));
    }
    return built;
}

/// The bar's height: its own, else the body's height under the top inset, else the screen less 200.
double contentHeight(BuildContext& context, std::optional<double> height, double fallbackScreenLess) {
    if (height) return *height;
    if (std::optional<double> body = AvailableBodyHeight::of(context)) return *body - BodyInsets::topOf(context);
    const MediaQueryData* media = MediaQuery::maybeOf(context);
    double screen = media ? media->size.height : 0;
    return screen - fallbackScreenLess;
}

/// That high, aligned to the top centre of a taller fixed space.
WidgetPtr sizedToSpace(double height, WidgetPtr child) {
    return LayoutBuilder::make(
        {.builder = [height, child](BuildContext&, const BoxConstraints& constraints) -> WidgetPtr {
            bool fixed = constraints.minHeight == constraints.maxHeight && std::isfinite(constraints.maxHeight);
            if (fixed && constraints.maxHeight > height + 0.5)
                return Align::make({.alignment = Alignment::topCenter(),
                                    .child = SizedBox::make({.width = std::isfinite(constraints.maxWidth)
                                                                          ? std::optional<double>(constraints.maxWidth)
                                                                          : std::nullopt,
                                                             .height = height,
                                                             .child = child})});
            return SizedBox::make({.height = height, .child = child});
        }});
}

/// Fetches the content of a tab or rail item and hands the installed view to `install`.
base::Task<void> fetchContent(std::weak_ptr<bool> alive, TagAttributes item, ChildRenderer renderChild,
                              std::function<void(WidgetPtr)> install, std::string component) {
    try {
        std::optional<std::string> source = item.find("source") ? std::optional(item.get("source")) : std::nullopt;
        std::string method = item.contains("method") ? item.get("method") : "GET";
        // A named request: a temporary in the awaited call would be destroyed twice by the compiler.
        RyxFetchRequest request{.url = item.get("action"), .method = method, .source = source};
        std::string reply = co_await NetworkManager::fetcher(std::move(request));
        auto flag = alive.lock();
        if (!flag || !*flag) co_return;
        WidgetPtr view = CompoundShared::processHtml(reply, renderChild);
        std::string swap = item.contains("swap") ? item.get("swap") : "inner";
        install(CompoundShared::installedContent(view, swap));
    } catch (const std::exception& error) {
        base::logLine(component + std::string(error.what()));
    }
}

// ---- Tab bar ------------------------------------------------------------------------------

class TabBarState;
class TabBarWidget final : public StatefulWidgetOf<TabBarWidget, TabBarArgs, TabBarState>, public RyxPeekTagData {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~TabBarWidget() override;
    std::string debugName() const override { return "TabBarWidget"; }
    TagDataPtr ryxTagData() const override {
        return CompoundShared::peekData("tab-bar", args.attributes, args.children);
    }
};
TabBarWidget::~TabBarWidget() = default;

class TabBarState final : public SingleTickerProviderStateMixin<TabBarWidget>, public RyxIdReadings {
public:
    std::optional<std::string> readingsId() const override { return widget().args.attributes.text("id"); }

    void initState() override {
        const TabBarArgs& args = widget().args;
        expand_ = args.attributes.get("expand") == "true";
        for (const TagDataPtr& child : args.children)
            if (child && child->tag == "tab") tabs_.push_back(child);
        loaded_.assign(tabs_.size(), false);
        built_.assign(tabs_.size(), false);
        views_.resize(tabs_.size());
        for (std::size_t i = 0; i < tabs_.size(); ++i)
            if (!expand_ || i == 0) buildTabContent(static_cast<int>(i));
            else views_[i] = SizedBox::shrink();
        if (tabs_.empty()) return;
        controller_ =
            std::make_shared<TabController>(TabControllerArgs{.length = static_cast<int>(tabs_.size())}, this);
        std::weak_ptr<bool> alive = alive_;
        controller_->addListener([this, alive] {
            if (auto flag = alive.lock(); flag && *flag) onTabChanged();
        });
        publishTab(0);
    }

    void dispose() override {
        *alive_ = false;
        unpublishReadings();
        if (controller_) controller_->dispose();
    }

    WidgetPtr build(BuildContext& context) override;

private:
    void publishTab(int index) {
        if (index < 0 || index >= static_cast<int>(tabs_.size())) return;
        publishReadings({{"index", base::Value(static_cast<std::int64_t>(index))},
                         {"label", base::Value(tabs_[index]->attributes.get("label"))}});
    }

    void buildTabContent(int i) {
        built_[i] = true;
        if (WidgetPtr progressive = progressiveContent(tabs_[i])) {
            views_[i] = std::move(progressive);
            return;
        }
        bool sticky = false;
        WidgetList children = renderedChildren(tabs_[i], widget().args.renderChild, &sticky);
        views_[i] = assemble(expand_, children, sticky);
    }

    /// A tab of many plain children builds them a few per frame, assembled anew on each pass;
    /// none when it has fewer or holds a sticky header (sections need every child at once).
    WidgetPtr progressiveContent(const TagDataPtr& tab) const {
        std::vector<TagDataPtr> records;
        std::vector<int> positions;
        const int total = static_cast<int>(tab->children.size());
        for (int k = 0; k < total; ++k) {
            const TagDataPtr& child = tab->children[k];
            if (!child || child->tag.empty()) continue;
            if (child->tag == "sticky") return nullptr;
            records.push_back(child);
            positions.push_back(k);
        }
        if (static_cast<int>(records.size()) < kProgressiveTabChildren) return nullptr;
        const int count = static_cast<int>(records.size());
        return ProgressiveChildren::make({
            .records = records,
            .count = count,
            .buildChild = [records, positions, total, renderChild = widget().args.renderChild](int index) -> WidgetPtr {
                return renderChild ? renderChild(records[index], positions[index], total) : nullptr;
            },
            .builder = [expand = expand_](WidgetList children) { return assemble(expand, children, false); },
        });
    }

    static WidgetPtr assemble(bool expand, const WidgetList& children, bool sticky) {
        if (expand) {
            if (children.empty()) return SizedBox::shrink();
            if (static_cast<int>(children.size()) > LayoutBuilders::kChunkedColumnThreshold)
                return LayoutBuilders::chunkedColumn(children, CrossAxisAlignment::start);
            return Column::make({.crossAxisAlignment = CrossAxisAlignment::start, .children = children});
        }
        if (sticky)
            return CompoundShared::scrollingContent({SliverContent::make(LayoutBuilders::buildSlivers(children))});
        return CompoundShared::scrollingContent(children);
    }

    void onTabChanged() {
        if (!mounted() || !controller_->indexIsChanging()) return;
        int index = controller_->index();
        if (index < 0 || index >= static_cast<int>(tabs_.size())) return;
        publishTab(index);
        ElementRunHooks::fireEvent(context(), "tab", widget().args.attributes);
        if (expand_ && !built_[index]) buildTabContent(index);
        const std::string* action = tabs_[index]->attributes.find("action");
        if (action && !action->empty() && !loaded_[index]) {
            loaded_[index] = true;
            std::weak_ptr<bool> alive = alive_;
            base::spawn(fetchContent(
                            alive, tabs_[index]->attributes, widget().args.renderChild,
                            [this, alive, index](WidgetPtr view) {
                                if (auto flag = alive.lock(); !flag || !*flag || !mounted()) return;
                                setState([&] {
                                    views_[index] = std::move(view);
                                    built_[index] = true;
                                });
                            },
                            "[_TabBarWidget] Error fetching tab content: "),
                        "tab content");
        }
        setState();
    }

    bool expand_ = false;
    std::vector<TagDataPtr> tabs_;
    WidgetList views_;
    std::vector<bool> loaded_;
    std::vector<bool> built_;
    std::shared_ptr<TabController> controller_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

WidgetPtr TabBarState::build(BuildContext& context) {
    if (tabs_.empty()) return SizedBox::shrink();
    const TagAttributes& a = widget().args.attributes;
    auto colour = [&](std::string_view name) {
        const std::string* text = a.find(name);
        return CompoundBuilders::parseThemedColor(context,
                                                  text ? std::optional<std::string_view>(*text) : std::nullopt);
    };
    ThemeData theme = Theme::of(context);
    std::string indicatorName = a.get("indicator");
    TabIndicatorStyle indicator = indicatorName == "pill"   ? TabIndicatorStyle::pill
                                  : indicatorName == "none" ? TabIndicatorStyle::none
                                                            : TabIndicatorStyle::underline;
    double weight = CompoundShared::number(a, "indicator-weight").value_or(2);
    bool compact = a.get("density") == "compact";
    bool anyIcon = false;
    for (const TagDataPtr& tab : tabs_)
        if (!splitStyleTokens(tab->attributes.get("icon")).empty()) anyIcon = true;
    std::optional<double> tabHeight;
    EdgeInsets labelPadding = EdgeInsets::symmetric(0, 16);
    if (compact) {
        tabHeight = 36;
        labelPadding = EdgeInsets::symmetric(0, 12);
    }
    std::optional<double> height = CompoundShared::number(a, "height");
    double stripHeight = (anyIcon ? kIconTabHeight : kTextTabHeight) + weight;
    if (height && *height < stripHeight) {
        tabHeight = std::max(16.0, *height - weight);
        if (!compact) labelPadding = EdgeInsets::symmetric(0, 12);
        height.reset();
    }

    std::optional<std::string> labelTokens;
    for (std::string_view name : {"label_style", "label-style"})
        if (!labelTokens)
            if (const std::string* v = a.find(name)) labelTokens = *v;
    std::optional<std::string> format;
    for (std::string_view name : {"active_label_format", "active-label-format"})
        if (!format)
            if (const std::string* v = a.find(name)) format = *v;
    std::optional<TextStyle> labelStyle, selectedStyle;
    if (labelTokens) {
        labelStyle = StyleContainer::textStyleFromTokens(context, *labelTokens, false);
        selectedStyle = labelTokens->find("active:") != std::string::npos
                            ? StyleContainer::textStyleFromTokens(context, *labelTokens, true)
                            : labelStyle;
    }
    int selected = controller_->index();
    std::vector<Tab> strip;
    for (std::size_t i = 0; i < tabs_.size(); ++i) {
        const TagAttributes& t = tabs_[i]->attributes;
        std::string label = t.contains("label") ? t.get("label") : "Tab " + std::to_string(i + 1);
        std::string icon = t.get("icon");
        WidgetPtr iconView =
            splitStyleTokens(icon).empty() ? nullptr : iconOf(iconWords(icon, static_cast<int>(i) == selected), 20);
        if (!labelStyle && !tabHeight && !format) {
            strip.push_back(Tab{.text = label, .icon = iconView});
            continue;
        }
        bool isSelected = static_cast<int>(i) == selected;
        std::string shown = label;
        if (isSelected && format) {
            shown.clear();
            std::string_view rest = *format;
            for (std::size_t at; (at = rest.find("%s")) != std::string_view::npos; rest.remove_prefix(at + 2))
                shown += std::string(rest.substr(0, at)) + label;
            shown += std::string(rest);
        }
        std::optional<TextStyle> style = isSelected ? selectedStyle : labelStyle;
        WidgetPtr text = Text::make({.text = shown, .style = style.value_or(TextStyle{}), .maxLines = 1});
        WidgetList parts;
        if (iconView) parts.push_back(iconView);
        parts.push_back(text);
        strip.push_back(Tab{.child = SizedBox::make({
                                .height = tabHeight,
                                .child = Center::make({.child = Column::make({.mainAxisSize = MainAxisSize::min,
                                                                              .children = std::move(parts)})}),
                            })});
    }

    TabBarThemeData look = TabBarThemeData::fromTheme(theme);
    look.labelPadding = labelPadding;
    look.indicatorWeight = weight;
    if (auto background = colour("background-color")) look.backgroundColor = *background;
    WidgetPtr bar = TabBarTheme::make({
        .data = look,
        .child = TabBar::make({
            .tabs = std::move(strip),
            .controller = controller_,
            .isScrollable = a.get("scrollable") == "true",
            .indicator = indicator,
            .indicatorColor = colour("indicator-color").value_or(theme.primaryColor),
            .labelColor = colour("label-color").value_or(theme.primaryColor),
            .unselectedLabelColor = colour("unselected-label-color").value_or(Color(0xFF9E9E9E)),
            .tabHeight = tabHeight,
        }),
    });
    if (expand_)
        return Column::make({.crossAxisAlignment = CrossAxisAlignment::stretch, .children = {bar, views_[selected]}});

    WidgetList pages = views_;
    if (!height) {
        // The strip keeps vertical drags for itself; a tab's scrolling hands over to the page's.
        bar = GestureDetector::make({.onVerticalDragStart = [](const DragStartDetails&) {}, .child = bar});
    }
    WidgetPtr column = Column::make({
        .crossAxisAlignment = CrossAxisAlignment::stretch,
        .children = {bar, Expanded::make(
                              {.child = TabBarView::make({.children = std::move(pages), .controller = controller_})})},
    });
    return sizedToSpace(contentHeight(context, height, 200), column);
}

// ---- Navigation rail ----------------------------------------------------------------------

class RailState;
class NavigationRailWidget final : public StatefulWidgetOf<NavigationRailWidget, TabBarArgs, RailState>,
                                   public RyxPeekTagData {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~NavigationRailWidget() override;
    std::string debugName() const override { return "NavigationRailWidget"; }
    TagDataPtr ryxTagData() const override {
        return CompoundShared::peekData("navigation-rail", args.attributes, args.children);
    }
};
NavigationRailWidget::~NavigationRailWidget() = default;

class RailState final : public State<NavigationRailWidget>, public RyxIdReadings {
public:
    std::optional<std::string> readingsId() const override { return widget().args.attributes.text("id"); }

    void initState() override {
        const TabBarArgs& args = widget().args;
        for (const TagDataPtr& child : args.children)
            if (child && child->tag == "rail-item") items_.push_back(child);
        long long wanted = CompoundShared::integer(args.attributes, "selected").value_or(0);
        selected_ = items_.empty() ? 0 : static_cast<int>(std::clamp<long long>(wanted, 0, items_.size() - 1));
        publishDestination(selected_);
        loaded_.assign(items_.size(), false);
        for (const TagDataPtr& item : items_)
            views_.push_back(CompoundShared::scrollingContent(renderedChildren(item, args.renderChild)));
        std::weak_ptr<bool> alive = alive_;
        if (SchedulerBinding* scheduler = SchedulerBinding::instance())
            scheduler->addPostFrameCallback([this, alive] {
                if (auto flag = alive.lock(); !flag || !*flag || !mounted()) return;
                for (std::size_t i = 0; i < items_.size(); ++i) {
                    std::string trigger = triggerOf(static_cast<int>(i));
                    if (trigger == "load" || (trigger == "revealed" && static_cast<int>(i) == selected_))
                        fetchItem(static_cast<int>(i));
                }
            });
    }

    void dispose() override {
        *alive_ = false;
        unpublishReadings();
    }

    WidgetPtr build(BuildContext& context) override {
        if (items_.empty()) return SizedBox::shrink();
        const TagAttributes& a = widget().args.attributes;
        std::optional<Color> colour = CompoundBuilders::parseColor(a.text("color"));
        std::vector<NavigationDestination> destinations;
        for (const TagDataPtr& item : items_) {
            std::string icon = item->attributes.contains("icon") ? item->attributes.get("icon") : "circle";
            destinations.push_back(NavigationDestination{
                .icon = iconOf(iconWords(icon, false), 24),
                .selectedIcon = iconOf(iconWords(icon, true), 24, colour),
                .label = item->attributes.get("label"),
            });
        }
        std::string labels = a.get("label-type");
        NavigationRailLabelType labelType = labels == "selected" ? NavigationRailLabelType::selected
                                            : labels == "none"   ? NavigationRailLabelType::none
                                                                 : NavigationRailLabelType::all;
        std::weak_ptr<bool> alive = alive_;
        // The rail keeps clear of no system inset at the top or bottom.
        MediaQueryData unpadded = MediaQuery::maybeOf(context) ? *MediaQuery::maybeOf(context) : MediaQueryData{};
        unpadded.padding.top = 0;
        unpadded.padding.bottom = 0;
        WidgetPtr rail = MediaQuery::make(
            {.data = unpadded,
             .child = NavigationRail::make({
                 .destinations = std::move(destinations),
                 .selectedIndex = selected_,
                 .onDestinationSelected =
                     [this, alive](int index) {
                         if (auto flag = alive.lock(); flag && *flag) onSelectionChanged(index);
                     },
                 .extended = a.get("extended") == "true",
                 .labelType = labelType,
                 .backgroundColor = CompoundBuilders::parseColor(a.text("background-color")),
                 .indicatorColor = colour ? std::optional<Color>(colour->withOpacity(0.15)) : std::nullopt,
             })});
        WidgetPtr row = Row::make({
            .crossAxisAlignment = CrossAxisAlignment::stretch,
            .children = {rail, VerticalDivider::make({.space = 1, .thickness = 1}),
                         Expanded::make({.child = views_[selected_]})},
        });
        const MediaQueryData* media = MediaQuery::maybeOf(context);
        double screen = media ? media->size.height : 0;
        double height = CompoundShared::number(a, "height").value_or(screen > 300 ? screen - 200 : 400);
        return sizedToSpace(height, row);
    }

private:
    std::string triggerOf(int i) const {
        const std::string* trigger = items_[i]->attributes.find("trigger");
        return trigger ? *trigger : "click";
    }

    void publishDestination(int index) {
        if (index < 0 || index >= static_cast<int>(items_.size())) return;
        publishReadings({{"index", base::Value(static_cast<std::int64_t>(index))},
                         {"label", base::Value(items_[index]->attributes.get("label"))}});
    }

    void onSelectionChanged(int index) {
        if (!mounted()) return;
        setState([&] { selected_ = std::clamp(index, 0, static_cast<int>(items_.size()) - 1); });
        publishDestination(index);
        if (index < 0 || index >= static_cast<int>(items_.size())) return;
        std::string trigger = triggerOf(index);
        if (trigger == "click" || trigger == "revealed") fetchItem(index);
    }

    void fetchItem(int index) {
        const std::string* action = items_[index]->attributes.find("action");
        if (!action || action->empty() || loaded_[index]) return;
        loaded_[index] = true;
        std::weak_ptr<bool> alive = alive_;
        base::spawn(fetchContent(
                        alive, items_[index]->attributes, widget().args.renderChild,
                        [this, alive, index](WidgetPtr view) {
                            if (auto flag = alive.lock(); !flag || !*flag || !mounted()) return;
                            setState([&] { views_[index] = std::move(view); });
                        },
                        "[_NavigationRailWidget] Error fetching rail item content: "),
                    "rail item content");
    }

    std::vector<TagDataPtr> items_;
    WidgetList views_;
    std::vector<bool> loaded_;
    int selected_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

std::uint64_t nextBarKey() {
    static std::uint64_t counter = 0;
    return ++counter;
}

} // namespace

BuiltBuilder CompoundBuilders::buildTabBar(const TagDataPtr& record, int, int, const ChildRenderer& renderChild) {
    std::vector<TagDataPtr> children = record->children;
    TagAttributes attributes = record->attributes;
    return [children, attributes, renderChild](std::vector<WidgetPtr>) -> WidgetPtr {
        return TabBarWidget::make({.key = makeKey("tab-bar#" + std::to_string(nextBarKey())),
                                   .children = children,
                                   .attributes = attributes,
                                   .renderChild = renderChild});
    };
}

BuiltBuilder CompoundBuilders::buildNavigationRail(const TagDataPtr& record, int, int,
                                                   const ChildRenderer& renderChild) {
    std::vector<TagDataPtr> children = record->children;
    TagAttributes attributes = record->attributes;
    return [children, attributes, renderChild](std::vector<WidgetPtr>) -> WidgetPtr {
        return NavigationRailWidget::make({.key = makeKey("navigation-rail#" + std::to_string(nextBarKey())),
                                           .children = children,
                                           .attributes = attributes,
                                           .renderChild = renderChild});
    };
}

BuiltBuilder CompoundBuilders::buildRailItem(const TagDataPtr&, int, int, const ChildRenderer&) {
    return [](std::vector<WidgetPtr>) -> WidgetPtr { return SizedBox::shrink(); };
}

} // namespace talvoapps
