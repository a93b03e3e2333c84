#include "talvoapps/src/tags/tag_registry.h"

#include "talvoapps/src/tags/standin_builders.h"

#include "base/hook.h"
#include "toolkit/widgets/flex.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <unordered_map>
#include <utility>

namespace talvoapps {

namespace {

using Mode = TagRegistry::Mode;

struct Binding {
    std::string_view name;
    std::string_view builder;
    Mode mode = Mode::none;
};

// The block names, grouped by the builder that owns them, in the table's order.
constexpr std::array<Binding, TagRegistry::kBlockCount> kBlockBindings = {{
    {"app", "CompoundBuilders::buildApp"},
    {"screen", "CompoundBuilders::buildScreen"},
    {"bottom-navigation-bar", "CompoundBuilders::buildBottomNavigationBar"},
    {"tab-bar", "CompoundBuilders::buildTabBar"},
    {"date-picker", "CompoundBuilders::buildDatePicker"},
    {"time-picker", "CompoundBuilders::buildTimePicker"},
    {"navigation-rail", "CompoundBuilders::buildNavigationRail"},
    {"rail-item", "CompoundBuilders::buildRailItem"},
    {"flip-card", "CompoundBuilders::buildFlipCard"},
    {"tab", "TagRegistry::buildTab"},
    {"series", "TagRegistry::buildNothing"},
    {"layer", "TagRegistry::buildNothing"},
    {"app-bar", "LayoutBuilders::buildAppBar"},
    {"drawer-left", "LayoutBuilders::buildDrawerLeft"},
    {"drawer", "LayoutBuilders::buildDrawerLeft"},
    {"drawer-right", "LayoutBuilders::buildDrawerRight"},
    {"drawer-header", "LayoutBuilders::buildDrawerHeader"},
    {"list-tile", "LayoutBuilders::buildListTile"},
    {"bottom-nav-item", "LayoutBuilders::buildCustomBottomNavItem"},
    {"nav-item", "LayoutBuilders::buildNavItem"},
    {"main", "LayoutBuilders::buildMain"},
    {"config", "LayoutBuilders::buildConfig"},
    {"globals", "LayoutBuilders::buildGlobals"},
    {"styles", "LayoutBuilders::buildStyles"},
    {"root", "LayoutBuilders::buildRoot"},
    {"icon", "LayoutBuilders::buildIcon"},
    {"sticky", "LayoutBuilders::buildSticky"},
    {"inline-content", "LayoutBuilders::buildInlineContent"},
    {"indicator", "LayoutBuilders::buildIndicator"},
    {"section", "LayoutBuilders::buildSection"},
    {"article", "LayoutBuilders::buildSection"},
    {"update", "LayoutBuilders::buildSection"},
    {"container", "LayoutBuilders::buildBox"},
    {"box", "LayoutBuilders::buildBox"},
    {"content", "LayoutBuilders::buildBox"},
    {"block", "LayoutBuilders::buildBox"},
    {"fixed", "LayoutBuilders::buildBox"},
    {"div", "LayoutBuilders::buildBox"},
    {"header", "LayoutBuilders::buildBox"},
    {"footer", "LayoutBuilders::buildBox"},
    {"aside", "LayoutBuilders::buildBox"},
    {"nav", "LayoutBuilders::buildBox"},
    {"address", "LayoutBuilders::buildBox"},
    {"figure", "LayoutBuilders::buildBox"},
    {"dl", "LayoutBuilders::buildBox"},
    {"col", "LayoutBuilders::buildBox"},
    {"background", "LayoutBuilders::buildBox"},
    {"ul", "LayoutBuilders::buildList", Mode::unorderedList},
    {"ol", "LayoutBuilders::buildList", Mode::orderedList},
    {"li", "LayoutBuilders::buildListItem"},
    {"column", "LayoutBuilders::buildColumn"},
    {"center", "LayoutBuilders::buildCenter"},
    {"stack", "LayoutBuilders::buildStack"},
    {"fullscreen", "LayoutBuilders::buildFullscreen"},
    {"flex", "LayoutBuilders::buildFlex"},
    {"row", "LayoutBuilders::buildRow"},
    {"hr", "LayoutBuilders::buildDivider"},
    {"divider", "LayoutBuilders::buildDivider"},
    {"spacer", "LayoutBuilders::buildSpacer"},
    {"gap", "LayoutBuilders::buildSpacer"},
    {"wrap", "LayoutBuilders::buildWrap"},
    {"flow", "LayoutBuilders::buildWrap"},
    {"grid", "LayoutBuilders::buildGrid"},
    {"avatar", "LayoutBuilders::buildAvatar"},
    {"carousel", "LayoutBuilders::buildCarousel"},
    {"swiper", "LayoutBuilders::buildCarousel"},
    {"page-view", "LayoutBuilders::buildCarousel"},
    {"skeleton", "LayoutBuilders::buildSkeleton"},
    {"shimmer", "LayoutBuilders::buildSkeleton"},
    {"placeholder", "LayoutBuilders::buildSkeleton"},
    {"empty-state", "LayoutBuilders::buildEmptyState"},
    {"empty", "LayoutBuilders::buildEmptyState"},
    {"blockquote", "LayoutBuilders::buildBlockquote"},
    {"quote", "LayoutBuilders::buildBlockquote"},
    {"countdown", "LayoutBuilders::buildCountdown"},
    {"timer", "LayoutBuilders::buildCountdown"},
    {"navigate", "LayoutBuilders::buildNavigate"},
    {"card", "LayoutBuilders::buildCard"},
    {"badge", "LayoutBuilders::buildBadge"},
    {"tooltip", "LayoutBuilders::buildTooltip"},
    {"progress-bar", "LayoutBuilders::buildProgressBar"},
    {"progress", "LayoutBuilders::buildProgressBar"},
    {"progress-ring", "LayoutBuilders::buildProgressRing"},
    {"circular-progress", "LayoutBuilders::buildProgressRing"},
    {"masonry", "LayoutBuilders::buildMasonry"},
    {"p", "TextBuilders::buildParagraph"},
    {"figcaption", "TextBuilders::buildParagraph"},
    {"dt", "TextBuilders::buildParagraph"},
    {"dd", "TextBuilders::buildParagraph"},
    {"h1", "TextBuilders::buildHeading", Mode::heading1},
    {"h2", "TextBuilders::buildHeading", Mode::heading2},
    {"h3", "TextBuilders::buildHeading", Mode::heading3},
    {"h4", "TextBuilders::buildHeading", Mode::heading4},
    {"h5", "TextBuilders::buildHeading", Mode::heading5},
    {"h6", "TextBuilders::buildHeading", Mode::heading6},
    {"markdown", "TextBuilders::buildMarkdown"},
    {"form", "FormBuilders::buildForm"},
    {"input", "FormBuilders::buildInput"},
    {"button", "FormBuilders::buildButton"},
    {"textarea", "FormBuilders::buildTextarea"},
    {"select", "FormBuilders::buildSelect"},
    {"option", "FormBuilders::buildOption"},
    {"label", "FormBuilders::buildLabel"},
    {"switch", "FormBuilders::buildSwitch"},
    {"checkbox", "FormBuilders::buildCheckbox"},
    {"chip", "FormBuilders::buildChip"},
    {"fab", "FormBuilders::buildFab"},
    {"radio-group", "FormBuilders::buildRadioGroup"},
    {"radios", "FormBuilders::buildRadioGroup"},
    {"radio", "FormBuilders::buildRadio"},
    {"slider", "FormBuilders::buildSlider"},
    {"range-slider", "FormBuilders::buildRangeSlider"},
    {"search-bar", "FormBuilders::buildSearchBar"},
    {"expansion-panel", "FormBuilders::buildExpansionPanel"},
    {"accordion", "FormBuilders::buildExpansionPanel"},
    {"details", "FormBuilders::buildExpansionPanel"},
    {"summary", "FormBuilders::buildSummary"},
    {"segmented-button", "FormBuilders::buildSegmentedButton"},
    {"segment", "FormBuilders::buildSegment"},
    {"stepper", "FormBuilders::buildStepper"},
    {"step", "FormBuilders::buildStep"},
    {"data-table", "FormBuilders::buildDataTable"},
    {"table", "FormBuilders::buildDataTable"},
    {"data-row", "FormBuilders::buildRow"},
    {"thead", "FormBuilders::buildRow"},
    {"tbody", "FormBuilders::buildRow"},
    {"tfoot", "FormBuilders::buildRow"},
    {"tr", "FormBuilders::buildRow"},
    {"data-column", "FormBuilders::buildCell"},
    {"data-cell", "FormBuilders::buildCell"},
    {"caption", "FormBuilders::buildCell"},
    {"th", "FormBuilders::buildCell"},
    {"td", "FormBuilders::buildCell"},
    {"dialog", "FormBuilders::buildDialog"},
    {"bottom-sheet", "FormBuilders::buildBottomSheet"},
    {"snackbar", "FormBuilders::buildSnackbar"},
    {"dropdown", "FormBuilders::buildDropdown"},
    {"popup-menu", "FormBuilders::buildPopupMenu"},
    {"menu-item", "FormBuilders::buildMenuItem"},
    {"video", "VideoBuilders::buildVideo"},
    {"audio", "AudioBuilders::buildAudio"},
    {"mic", "MicBuilders::buildMic"},
    {"file-picker", "FilePickerBuilders::buildFilePicker"},
    {"notification", "NotificationBuilders::buildNotification"},
    {"shake", "SensorBuilders::buildShakeSensor"},
    {"accelerometer", "SensorBuilders::buildShakeSensor"},
    {"dismissible", "DismissibleBuilders::buildDismissible"},
    {"swipe-row", "DismissibleBuilders::buildDismissible"},
    {"swipeable", "DismissibleBuilders::buildDismissible"},
    {"ad", "AdBuilders::buildAd"},
    {"banner-ad", "AdBuilders::buildAd"},
    {"rate-app", "ReviewBuilders::buildRateApp"},
    {"rate-this-app", "ReviewBuilders::buildRateApp"},
    {"feedback", "ReviewBuilders::buildFeedback"},
    {"draw", "DrawBuilders::buildDraw"},
    {"canvas", "DrawBuilders::buildDraw"},
    {"sketch", "DrawBuilders::buildDraw"},
    {"canvas-tool", "DrawBuilders::buildDrawTool"},
    {"draw-tool", "DrawBuilders::buildDrawTool"},
    {"state", "DrawBuilders::buildToolPart"},
    {"overlay", "DrawBuilders::buildToolPart"},
    {"options", "DrawBuilders::buildToolPart"},
    {"qr", "QrBuilders::buildQr"},
    {"color-picker", "ColorPickerBuilders::buildColorPicker"},
    {"colour-picker", "ColorPickerBuilders::buildColorPicker"},
    {"chart", "ChartBuilders::buildChart"},
    {"popover", "PopoverBuilders::buildPopover"},
    {"water", "WaterBuilders::buildWater"},
    {"pixels", "PixelsBuilders::buildPixels"},
    {"camera", "CameraBuilders::buildCamera"},
    {"scanner", "ScannerBuilders::buildScanner"},
    {"qr-scanner", "ScannerBuilders::buildScanner"},
    {"portal", "PortalBuilders::buildPortal"},
    {"map", "MapBuilders::buildMap"},
    {"pin", "MapBuilders::buildPin"},
    {"marker", "MapBuilders::buildPin"},
    {"img", "ImageBuilders::buildImage"},
    {"image", "ImageBuilders::buildImage"},
    {"zoom", "ZoomBuilders::buildZoom"},
    {"path", "PathBuilders::buildPath"},
    {"lottie", "LottieBuilders::buildLottie"},
    {"animation", "LottieBuilders::buildLottie"},
    {"particles", "ParticleBuilders::buildParticles"},
}};

constexpr std::array<Binding, TagRegistry::kInlineCount> kInlineBindings = {{
    {"span", "TextBuilders::buildSpan"},
    {"inline", "TextBuilders::buildSpan"},
    {"small", "TextBuilders::buildSpan"},
    {"b", "TextBuilders::buildBold"},
    {"strong", "TextBuilders::buildBold"},
    {"bold", "TextBuilders::buildBold"},
    {"i", "TextBuilders::buildItalic"},
    {"em", "TextBuilders::buildItalic"},
    {"italic", "TextBuilders::buildItalic"},
    {"cite", "TextBuilders::buildItalic"},
    {"br", "TextBuilders::buildLineBreak"},
    {"text", "TextBuilders::buildText"},
    {"code", "TextBuilders::buildCode"},
    {"kbd", "TextBuilders::buildCode"},
    {"samp", "TextBuilders::buildCode"},
    {"mark", "TextBuilders::buildMark"},
    {"highlight", "TextBuilders::buildMark"},
    {"a", "TextBuilders::buildAnchor"},
    {"link", "TextBuilders::buildAnchor"},
    {"u", "TextBuilders::buildUnderline"},
    {"ins", "TextBuilders::buildUnderline"},
    {"s", "TextBuilders::buildStrikethrough"},
    {"del", "TextBuilders::buildStrikethrough"},
    {"strike", "TextBuilders::buildStrikethrough"},
    {"pre", "TextBuilders::buildPre"},
    {"abbr", "TextBuilders::buildAbbr"},
    {"sub", "TextBuilders::buildScript", Mode::subscript},
    {"sup", "TextBuilders::buildScript", Mode::superscript},
}};

TagBuilder standInFor(const Binding& binding, bool isInline) {
    if (binding.builder == "TagRegistry::buildTab") return &TagRegistry::buildTab;
    if (binding.builder == "TagRegistry::buildNothing") return &TagRegistry::buildNothing;
    return isInline ? TagBuilder(&StandInBuilders::inlineText) : TagBuilder(&StandInBuilders::block);
}

/// A tag name's length and its first, middle and last characters: the table's names differ in
/// those nearly always, and every element built asks, so no name is hashed through.
struct TagNameHash {
    std::size_t operator()(std::string_view name) const {
        if (name.empty()) return 0;
        auto at = [&](std::size_t i) { return static_cast<std::size_t>(static_cast<unsigned char>(name[i])); };
        std::size_t hash = name.size();
        hash = hash * 131 + at(0);
        hash = hash * 131 + at(name.size() / 2);
        hash = hash * 131 + at(name.size() - 1);
        return hash * 0x9E3779B97F4A7C15ull;
    }
};

struct Table {
    TagRegistry::Map block;
    TagRegistry::Map inlines;
    std::vector<std::string_view> names;
    /// Every entry of both maps by name, for the look-up of each element built. A map's nodes stay
    /// where they are while their builders are rebound, so the index holds until the next fill.
    std::unordered_map<std::string_view, const TagBuilder*, TagNameHash> index;

    Table() { fill(); }

    void fill() {
        block.clear();
        inlines.clear();
        names.clear();
        index.clear();
        for (const Binding& binding : kBlockBindings) {
            block.emplace(binding.name, standInFor(binding, false));
            names.push_back(binding.name);
        }
        for (const Binding& binding : kInlineBindings) {
            inlines.emplace(binding.name, standInFor(binding, true));
            names.push_back(binding.name);
        }
        index.reserve(block.size() + inlines.size());
        for (const TagRegistry::Map* map : {&block, &inlines}) {
            for (const auto& [name, builder] : *map) index.emplace(name, &builder);
        }
    }
};

Table& table() {
    static Table instance;
    static const std::uint64_t joined = base::ResettableState::join("TagRegistry", [] { instance.fill(); });
    (void)joined;
    return instance;
}

// Whether no name is bound twice, in one table or across the two.
constexpr bool eachNameBoundOnce() {
    std::array<std::string_view, kBlockBindings.size() + kInlineBindings.size()> names{};
    std::size_t count = 0;
    for (const Binding& binding : kBlockBindings) names[count++] = binding.name;
    for (const Binding& binding : kInlineBindings) names[count++] = binding.name;
    std::ranges::sort(names);
    return std::ranges::adjacent_find(names) == names.end();
}
static_assert(eachNameBoundOnce(), "a tag name is bound twice");

const Binding* bindingOf(std::string_view name) {
    auto matches = [name](const Binding& binding) { return binding.name == name; };
    if (auto it = std::ranges::find_if(kBlockBindings, matches); it != kBlockBindings.end()) return &*it;
    if (auto it = std::ranges::find_if(kInlineBindings, matches); it != kInlineBindings.end()) return &*it;
    return nullptr;
}

} // namespace

const TagRegistry::Map& TagRegistry::blockTagMap() { return table().block; }
const TagRegistry::Map& TagRegistry::inlineTagMap() { return table().inlines; }
const std::vector<std::string_view>& TagRegistry::names() { return table().names; }

const TagBuilder* TagRegistry::find(std::string_view name) {
    auto it = table().index.find(name);
    return it != table().index.end() ? it->second : nullptr;
}

bool TagRegistry::isInline(std::string_view name) { return table().inlines.contains(name); }

bool TagRegistry::rebind(std::string_view name, TagBuilder builder) {
    for (Map* map : {&table().block, &table().inlines}) {
        if (auto it = map->find(name); it != map->end()) {
            it->second = std::move(builder);
            return true;
        }
    }
    return false;
}

std::string_view TagRegistry::builderNameOf(std::string_view name) {
    const Binding* binding = bindingOf(name);
    return binding ? binding->builder : std::string_view();
}

TagRegistry::Mode TagRegistry::modeOf(std::string_view name) {
    const Binding* binding = bindingOf(name);
    return binding ? binding->mode : Mode::none;
}

int TagRegistry::headingLevel(Mode mode) {
    if (mode < Mode::heading1 || mode > Mode::heading6) return 0;
    return static_cast<int>(mode) - static_cast<int>(Mode::heading1) + 1;
}

int TagRegistry::rebindBuilder(std::string_view builderName, const TagBuilder& builder) {
    // Each name has one binding (checked above), so the bindings are walked in the order of
    // `names()` without looking each name's binding up again: the builders install at every start.
    int count = 0;
    auto rebindIn = [&](const auto& bindings) {
        for (const Binding& binding : bindings) {
            if (binding.builder == builderName && rebind(binding.name, builder)) ++count;
        }
    };
    rebindIn(kBlockBindings);
    rebindIn(kInlineBindings);
    return count;
}

void TagRegistry::restoreStandIns() { table().fill(); }

BuiltBuilder TagRegistry::buildTab(const TagDataPtr&, int, int, const ChildRenderer&) {
    return [](std::vector<toolkit::WidgetPtr> children) -> toolkit::WidgetPtr {
        std::erase(children, nullptr);
        return toolkit::Column::make({
            .mainAxisSize = toolkit::MainAxisSize::min,
            .crossAxisAlignment = toolkit::CrossAxisAlignment::start,
            .children = std::move(children),
        });
    };
}

BuiltBuilder TagRegistry::buildNothing(const TagDataPtr& record, int index, int siblingCount,
                                       const ChildRenderer& renderChild) {
    return StandInBuilders::nothing(record, index, siblingCount, renderChild);
}

} // namespace talvoapps
