// The app tag, the colour words of the bars, what the scaffolding's files share, and the
// installation of the scaffolding builders.

#include "talvoapps/src/tags/builders/compound_builders.h"

#include "talvoapps/src/colors/color_manager.h"
#include "talvoapps/src/configuration/apps_build_device.h"
#include "talvoapps/src/configuration/config.h"
#include "talvoapps/src/configuration/tag_config.h"
#include "talvoapps/src/controls/element/hypermedia_controls.h"
#include "talvoapps/src/controls/element/id_readings.h"
#include "talvoapps/src/controls/element/talvo_widget_registry.h"
#include "talvoapps/src/controls/network/context_id_manager.h"
#include "talvoapps/src/controls/network/network_manager.h"
#include "talvoapps/src/document/tag_manager.h"
#include "talvoapps/src/styles/style_container.h"
#include "talvoapps/src/styles/style_tokens.h"
#include "talvoapps/src/styles/tag_defaults.h"
#include "talvoapps/src/tags/builders/compound_shared.h"
#include "talvoapps/src/tags/builders/compound_widgets.h"
#include "talvoapps/src/tags/builders/element_run_hooks.h"
#include "talvoapps/src/tags/builders/page_services.h"
#include "talvoapps/src/tags/builders/sliver_content.h"
#include "talvoapps/src/tags/builders/tile_builders.h"
#include "talvoapps/src/tags/tag_registry.h"

#include "base/log.h"
#include "toolkit/scrolling/custom_scroll_view.h"
#include "toolkit/scrolling/scroll_physics.h"
#include "toolkit/scrolling/single_child_scroll_view.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/visibility.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace talvoapps {

using namespace toolkit;

// Defined in compound_bottom_bar.cpp. It is declared here because install() takes its address.
toolkit::WidgetPtr compoundRaisedFaceReporter(toolkit::WidgetPtr face);

// The static is made on the first call, so the hook can be used from other files' start-up code
// whatever the order in which they are initialised.
base::Hook<ScaffoldRunHooks>& ScaffoldRunHooks::hook() {
    static base::Hook<ScaffoldRunHooks> instance("ScaffoldRunHooks");
    return instance;
}

StatusBarStrip::~StatusBarStrip() = default;

// Fills the space it is given but takes no pointers, so touches reach what lies beneath it.
WidgetPtr StatusBarStrip::build(BuildContext&) const { return IgnorePointer::make({.child = SizedBox::expand()}); }

// ---- Colour words -------------------------------------------------------------------------

std::optional<Color> CompoundBuilders::parseThemedColor(BuildContext& context, std::optional<std::string_view> text) {
    if (!text) return std::nullopt;
    std::optional<Color> colour;
    // Later words win: each one that resolves to a colour replaces the one before, so a plain
    // colour can come first and a conditional one after it. A word whose prefixes resolve to
    // nothing, or that names no colour, leaves the earlier result in place.
    for (const std::string& word : splitStyleTokens(*text)) {
        if (auto resolved = StyleContainer::resolveConditionalPrefixes(context, word))
            if (auto found = ColorManager::getColorOrNull(*resolved)) colour = found;
    }
    return colour;
}

// Takes the text as one colour, without splitting it into words or resolving conditional prefixes
// as parseThemedColor() does.
std::optional<Color> CompoundBuilders::parseColor(std::optional<std::string_view> text) {
    if (!text) return std::nullopt;
    return ColorManager::getColorOrNull(*text);
}

// ---- Shared readers -----------------------------------------------------------------------

namespace CompoundShared {

namespace {

// The casts to unsigned char matter: isspace has undefined behaviour for a negative char, which a
// byte of UTF-8 text can be. The result is a view into the caller's text and lives no longer than
// it.
std::string_view trimmedView(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    return text;
}

} // namespace

// The whole trimmed text must be a number, so " 24 " gives 24 while "24px" and an empty value give
// nothing. The caller then applies its own default. A leading plus sign is refused, unlike in
// integer().
std::optional<double> number(const TagAttributes& attributes, std::string_view name) {
    const std::string* value = attributes.find(name);
    if (!value) return std::nullopt;
    std::string_view digits = trimmedView(*value);
    if (digits.empty()) return std::nullopt;
    double parsed = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), parsed);
    // from_chars also accepts "inf" and "nan", so the finite test is needed to keep them out of
    // sizes and paddings.
    if (error != std::errc() || end != digits.data() + digits.size() || !std::isfinite(parsed)) return std::nullopt;
    return parsed;
}

// Accepts one leading plus sign, which from_chars does not take by itself: "+5" gives 5. A
// fraction such as "5.5" leaves text unread and gives nothing, and so does a value too large for
// long long.
std::optional<long long> integer(const TagAttributes& attributes, std::string_view name) {
    const std::string* value = attributes.find(name);
    if (!value) return std::nullopt;
    std::string_view digits = trimmedView(*value);
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    long long parsed = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), parsed);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return parsed;
}

// Finds the widget state for a target in the newest page that has it. For "#main" and a history of
// context_0, context_3, it tries "context_3:main" and then "context_0:main". The result is a bare
// pointer owned elsewhere, or null.
TalvoWidgetState* targetState(std::string_view selector) {
    std::string id(selector);
    if (auto hash = id.find('#'); hash != std::string::npos) id.erase(hash, 1);
    const auto& map = TalvoWidgetRegistry::talvoIdMap();
    // An entry that is null or no longer mounted counts as absent, so the search goes on to an
    // older page.
    auto shown = [&](const std::string& key) -> TalvoWidgetState* {
        auto found = map.find(key);
        return found != map.end() && found->second && found->second->isMounted() ? found->second : nullptr;
    };
    std::vector<std::string> history = ContextIdManager::instance().navigationHistory();
    for (auto context = history.rbegin(); context != history.rend(); ++context)
        if (TalvoWidgetState* state = shown(*context + ":" + id)) return state;
    // Covers a history that does not contain context_0, for example an empty one.
    return shown("context_0:" + id);
}

// Strips prefixes one at a time until the token begins with `bg-`: "dark:bg-white" loses "dark:"
// and then matches. Something must follow `bg-`, so "bg-" alone gives false. Each round removes at
// least two characters, so the loop ends.
bool isBackgroundToken(std::string_view token) {
    for (;;) {
        if (token.size() > 3 && token.starts_with("bg-")) return true;
        if (token.empty() || token[0] < 'a' || token[0] > 'z') return false;
        std::size_t end = 1;
        while (end < token.size() && ((token[end] >= 'a' && token[end] <= 'z') ||
                                      (token[end] >= '0' && token[end] <= '9') || token[end] == '-'))
            ++end;
        if (end >= token.size() || token[end] != ':') return false;
        token.remove_prefix(end + 1);
    }
}

// Looks through one TalvoWidget at most; sections nested deeper are treated as ordinary content.
// sectionsOf() follows the same rule and must keep to it, since scrollingContent() asks here and
// mixedSlivers() then reads there.
bool isSliverContent(const WidgetPtr& child) {
    if (SliverContent::cast(child)) return true;
    const auto* view = dynamic_cast<const TalvoWidget*>(child.get());
    return view && SliverContent::cast(view->child());
}

namespace {

// The pointer is borrowed from the widget that `child` holds, so it must not be kept after that
// widget is released.
const SliverContent* sectionsOf(const WidgetPtr& child) {
    if (const SliverContent* sections = SliverContent::cast(child)) return sections;
    const auto* view = dynamic_cast<const TalvoWidget*>(child.get());
    return view ? SliverContent::cast(view->child()) : nullptr;
}

/// The padding sliver under section content while a bottom bar takes room.
class PaddedSlivers final : public StatelessWidget {
public:
    explicit PaddedSlivers(WidgetList slivers) : StatelessWidget(nullptr), slivers(std::move(slivers)) {}
    WidgetPtr build(BuildContext& context) const override {
        // Works on a copy, because the widget can be built more than once and the extra sliver
        // must not pile up in its own list.
        WidgetList all = slivers;
        double padding = BottomNavPadding::of(context);
        if (padding > 0) all.push_back(SliverToBoxAdapter::make({.child = SizedBox::make({.height = padding})}));
        return CustomScrollView::make({.physics = AlwaysScrollableScrollPhysics::make(), .slivers = std::move(all)});
    }
    std::string debugName() const override { return "PaddedSlivers"; }
    const WidgetList slivers;
};

/// A scrolling column padded 16 at the sides and top, and 16 plus the bar's room below.
class PaddedScroll final : public StatelessWidget {
public:
    explicit PaddedScroll(WidgetPtr child) : StatelessWidget(nullptr), child(std::move(child)) {}
    WidgetPtr build(BuildContext& context) const override {
        // With 60 taken by the bar the bottom padding is 76, so the last line can be scrolled
        // clear of it.
        return SingleChildScrollView::make({
            .padding = EdgeInsets::only(16, 16, 16, 16 + BottomNavPadding::of(context)),
            .child = child,
        });
    }
    std::string debugName() const override { return "PaddedScroll"; }
    const WidgetPtr child;
};

// Puts sections and ordinary widgets into one list in their given order. The slivers of a section
// go in directly and without padding, while an ordinary widget is wrapped in an adapter with 16 at
// the sides.
WidgetList mixedSlivers(const WidgetList& children) {
    WidgetList slivers;
    for (const WidgetPtr& child : children) {
        if (const SliverContent* sections = sectionsOf(child)) {
            slivers.insert(slivers.end(), sections->slivers.begin(), sections->slivers.end());
            continue;
        }
        // The 16 above goes to a widget that has no sliver before it, so the content starts with a
        // gap but later widgets follow without one.
        slivers.push_back(
            SliverToBoxAdapter::make({.child = Padding::make({
                                          .padding = EdgeInsets::only(16, slivers.empty() ? 16 : 0, 16, 0),
                                          .child = child,
                                      })}));
    }
    return slivers;
}

} // namespace

// One child with sections is enough to turn the whole content into slivers, since a sliver cannot
// be laid out inside the column used otherwise. An empty list still gives a scroll view, round an
// empty box.
WidgetPtr scrollingContent(const WidgetList& children) {
    for (const WidgetPtr& child : children)
        if (isSliverContent(child)) return std::make_shared<const PaddedSlivers>(mixedSlivers(children));
    WidgetPtr column = children.empty()
                           ? SizedBox::shrink()
                           : Column::make({.crossAxisAlignment = CrossAxisAlignment::start, .children = children});
    return std::make_shared<const PaddedScroll>(column);
}

// An outer swap gets the view bare, without a scroll view or padding of its own. With another swap
// the view is given the same wrapping that scrollingContent() uses, so swapped content scrolls and
// clears the bottom bar like the first one.
WidgetPtr installedContent(const WidgetPtr& view, std::string_view swap) {
    if (swap == "outer") return view;
    if (const SliverContent* sections = sectionsOf(view))
        return std::make_shared<const PaddedSlivers>(sections->slivers);
    return std::make_shared<const PaddedScroll>(view);
}

WidgetPtr processHtml(std::string_view markup, const ChildRenderer& renderChild) {
    // The added root gathers several top-level elements under one record, which is why rendering
    // the first record below is enough. Self-closing custom tags are rewritten before parsing, as
    // HTML ignores the slash on such tags and would take what follows as their children.
    std::string wrapped = "<root>" + NetworkManager::fixSelfClosingCustomTags(markup) + "</root>";
    std::vector<TagDataPtr> records = TagManager::parseHtmlToTagData(wrapped);
    if (records.empty() || !renderChild) return SizedBox::shrink();
    WidgetPtr built = renderChild(records.front(), 0, 1);
    return built ? built : SizedBox::shrink();
}

TagDataPtr peekData(std::string_view tag, const TagAttributes& attributes, const std::vector<TagDataPtr>& children) {
    return TagData::element(std::string(tag), attributes, children);
}

} // namespace CompoundShared

// ---- App ----------------------------------------------------------------------------------

BuiltBuilder CompoundBuilders::buildApp(const TagDataPtr& record, int, int, const ChildRenderer& renderChild) {
    // The configuration comes first, because the platform read below and the rendering of the
    // screen can depend on it. The config tag is rendered for its effects and the returned widget
    // is dropped.
    if (TagDataPtr config = record->compoundTag("config")) {
        if (config->hasAttributes) TagConfig::instance().loadFromMap(config->attributes);
        if (renderChild) renderChild(config, 0, 1);
    }
    std::string platform = Config::instance().platform;
    // Lower-cased so that "Wear" and "WEAR" match too. The lambda takes unsigned char because
    // tolower is undefined for negative values.
    std::transform(platform.begin(), platform.end(), platform.begin(), [](unsigned char c) { return std::tolower(c); });
    // Done before the screen is rendered, so the wear defaults are in place when its tags are
    // built.
    if (platform == "wear" || WearPlatform::watchMode()) {
        WearPlatform::setWear();
        TagDefaults::applyWearDefaults();
    }
    TagDataPtr screenPart = record->compoundTag("screen");
    WidgetPtr screen = screenPart && renderChild ? renderChild(screenPart, 0, 1) : nullptr;
    TagDataPtr notificationPart = record->compoundTag("notification");
    WidgetPtr notification = notificationPart && renderChild ? renderChild(notificationPart, 0, 1) : nullptr;
    // The widgets are rendered above and captured, so the function's own argument is not used.
    // Without a screen the app is an empty box even if there is a notification; with both, the
    // notification comes second in the stack and is drawn on top.
    return [screen, notification](std::vector<WidgetPtr>) -> WidgetPtr {
        if (!screen) return SizedBox::shrink();
        if (!notification) return screen;
        return Stack::make({.children = {screen, notification}});
    };
}

// ---- Pickers' and flip card's readers -------------------------------------------------------

std::pair<int, int> CompoundBuilders::parseTime(std::string_view text) {
    // "7:05:30" gives {7, 5}, as the minute ends at a second colon. Text without a colon gives {0,
    // 0}, and an unreadable part counts as 0 by itself, so "x:15" gives {0, 15}.
    std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) return {0, 0};
    std::string_view rest = text.substr(colon + 1);
    std::string_view minute = rest.substr(0, rest.find(':'));
    auto read = [](std::string_view part) {
        return CompoundShared::integer(TagAttributes{{"v", std::string(part)}}, "v").value_or(0);
    };
    return {static_cast<int>(read(text.substr(0, colon))), static_cast<int>(read(minute))};
}

// Pads both numbers to two digits, so 7 and 5 give "07:05", which parseTime() reads back as the
// same pair.
std::string CompoundBuilders::timeText(int hour, int minute) {
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d", hour, minute);
    return text;
}

// ---- Installation -------------------------------------------------------------------------

void CompoundBuilders::install() {
    // The strings are the keys under which the registry binds the builders, so renaming a function
    // does not rename its key.
    TagRegistry::rebindBuilder("CompoundBuilders::buildApp", &buildApp);
    TagRegistry::rebindBuilder("CompoundBuilders::buildScreen", &buildScreen);
    TagRegistry::rebindBuilder("CompoundBuilders::buildBottomNavigationBar", &buildBottomNavigationBar);
    TagRegistry::rebindBuilder("CompoundBuilders::buildTabBar", &buildTabBar);
    TagRegistry::rebindBuilder("CompoundBuilders::buildNavigationRail", &buildNavigationRail);
    TagRegistry::rebindBuilder("CompoundBuilders::buildRailItem", &buildRailItem);
    TagRegistry::rebindBuilder("CompoundBuilders::buildDatePicker", &buildDatePicker);
    TagRegistry::rebindBuilder("CompoundBuilders::buildTimePicker", &buildTimePicker);
    TagRegistry::rebindBuilder("CompoundBuilders::buildFlipCard", &buildFlipCard);
    // Element readings go through the run time's hooks, registered once per key.
    RyxIdReadings::setPublisher({
        .publish = [](const std::string& id, const std::string& key, const base::Value& value,
                      const void* owner) { ElementRunHooks::publishReading(id, key, value, owner); },
        .withdraw = [](const std::string& id, const std::vector<std::string>& keys,
                       const void* owner) { ElementRunHooks::unpublishReadings(id, keys, owner); },
    });
    // Takes the present hooks, changes one and stores them again, so hooks set by others before
    // this call are kept.
    NavItemServices::Hooks navHooks = NavItemServices::hooks();
    navHooks.raisedFaceReporter = &compoundRaisedFaceReporter;
    NavItemServices::setHooks(std::move(navHooks));
}

} // namespace talvoapps
