// The layering tags. Sections: layer placement · the stack's record preparation · the bleeding
// extension · the stack builder · the center builder.

#include "talvoapps/src/tags/builders/stack_builders.h"

#include "talvoapps/src/controls/language/style_numbers.h"
#include "talvoapps/src/styles/style_layout.h"
#include "talvoapps/src/styles/style_tokens.h"
#include "talvoapps/src/styles/tag_defaults.h"
#include "talvoapps/src/tags/tag_registry.h"

#include "base/ascii.h"
#include "toolkit/rendering/shifted_box.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/builders.h"
#include "toolkit/widgets/clip.h"
#include "toolkit/widgets/directionality.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/media_query.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace talvoapps {

using namespace toolkit;
using LayoutBuilders::StackPlacement;

namespace {

constexpr std::string_view kStackStyleKey = "_stackStyle";

std::string styleOf(const TagData& record) {
    const std::string* style = record.attributes.find("style");
    return style ? *style : std::string();
}

bool hasToken(const std::vector<std::string>& tokens, std::string_view token) {
    return std::find(tokens.begin(), tokens.end(), token) != tokens.end();
}

bool anyStartsWith(const std::vector<std::string>& tokens, std::string_view prefix) {
    return std::any_of(tokens.begin(), tokens.end(),
                       [prefix](const std::string& token) { return token.starts_with(prefix); });
}

/// The records a stack pairs with its built children: its children without skipped nodes.
std::vector<TagDataPtr> layerRecords(const TagData& record) {
    std::vector<TagDataPtr> layers;
    layers.reserve(record.children.size());
    for (const TagDataPtr& child : record.children)
        if (child && !child->isSkip()) layers.push_back(child);
    return layers;
}

// ---- Layer placement -----------------------------------------------------------------------

/// An optional "-", digits, optionally "." and digits: the number of an offset token.
bool isOffsetNumber(std::string_view text) {
    std::size_t i = 0;
    if (i < text.size() && text[i] == '-') ++i;
    auto digits = [&] {
        std::size_t start = i;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
        return i > start;
    };
    if (!digits()) return false;
    if (i == text.size()) return true;
    if (text[i] != '.') return false;
    ++i;
    return digits() && i == text.size();
}

/// "top-10", "left--4.5", … as the offset it sets; none for any other token.
bool readOffset(std::string_view token, StackPlacement& placement) {
    const std::array<std::pair<std::string_view, std::optional<double> StackPlacement::*>, 4> sides = {{
        {"top-", &StackPlacement::top},
        {"bottom-", &StackPlacement::bottom},
        {"left-", &StackPlacement::left},
        {"right-", &StackPlacement::right},
    }};
    for (const auto& [prefix, member] : sides) {
        if (!token.starts_with(prefix)) continue;
        std::string_view number = token.substr(prefix.size());
        if (!isOffsetNumber(number)) return false;
        auto value = StyleNumbers::length(number);
        if (!value) return false;
        placement.*member = *value;
        return true;
    }
    return false;
}

struct AlignParts {
    int x = 0;
    int y = 0;
};

AlignParts alignParts(std::string_view keyword) {
    auto parts = base::splitAt(keyword, '-');
    auto has = [&parts](std::string_view word) { return std::find(parts.begin(), parts.end(), word) != parts.end(); };
    AlignParts result;
    result.y = has("top") ? -1 : has("bottom") ? 1 : 0;
    result.x = (has("left") || has("start")) ? -1 : (has("right") || has("end")) ? 1 : 0;
    return result;
}

// ---- The stack's record preparation --------------------------------------------------------

/// One layer as the stack sees it: its record (reduced when its alignment tokens were taken
/// out), its placement, and whether it keeps its natural height.
struct Layer {
    TagDataPtr record;
    std::optional<StackPlacement> placement;
    bool freeHeight = false;
};

Layer prepareLayer(const TagDataPtr& child) {
    Layer layer{.record = child, .placement = LayoutBuilders::stackPlace(child)};
    if (!child || !layer.placement || !layer.placement->align || !child->hasAttributes) return layer;
    const std::string style = styleOf(*child);
    const auto tokens = splitStyleTokens(TagDefaults::expandAliases(style));
    const bool width = anyStartsWith(tokens, "w-");
    const bool height = anyStartsWith(tokens, "h-");
    layer.freeHeight = width && !height;
    if (width || height) return layer;

    std::string reduced;
    for (const std::string& token : splitStyleTokens(style)) {
        if (LayoutBuilders::isPlacementAlign(token)) continue;
        if (!reduced.empty()) reduced += ' ';
        reduced += token;
    }
    if (reduced == base::trimAscii(style)) return layer;
    auto copy = child->copy();
    copy->extras.set(kStackStyleKey, style);
    copy->attributes.set("style", std::move(reduced));
    layer.record = std::move(copy);
    return layer;
}

// ---- The bleeding extension ------------------------------------------------------------------

/// Lays its child out taller by `extension` and shifted up by it, keeping its own place: the
/// largest size its constraints allow.
class RenderExtendUp final : public RenderShiftedBox {
public:
    explicit RenderExtendUp(double extension) : extension_(extension) {}
    ~RenderExtendUp() override = default;

    void setExtension(double extension) {
        if (extension == extension_) return;
        extension_ = extension;
        markNeedsLayout();
    }
    std::string debugName() const override { return "RenderExtendUp"; }

protected:
    void performLayout() override {
        const BoxConstraints& c = boxConstraints();
        if (!child()) {
            setSize(ownSize(c, c.smallest()));
            return;
        }
        child()->layout(childConstraints(c), ParentUsesSize::yes);
        setChildOffset(Offset{0, -extension_});
        setSize(ownSize(c, child()->size()));
    }
    Size computeDryLayout(const BoxConstraints& c) override {
        return ownSize(c, child() ? child()->getDryLayout(childConstraints(c)) : c.smallest());
    }

private:
    BoxConstraints childConstraints(const BoxConstraints& c) const {
        return {c.minWidth, c.maxWidth, c.minHeight + extension_, c.maxHeight + extension_};
    }
    /// The biggest size, falling back to the child's extent on an unbounded axis.
    static Size ownSize(const BoxConstraints& c, Size child) {
        Size biggest = c.biggest();
        if (!c.hasBoundedWidth()) biggest.width = c.constrainWidth(child.width);
        if (!c.hasBoundedHeight()) biggest.height = c.constrainHeight(child.height);
        return biggest;
    }

    double extension_;
};

class ExtendUp final : public SingleChildRenderObjectWidget {
public:
    ExtendUp(double extension, WidgetPtr child)
        : SingleChildRenderObjectWidget(nullptr, std::move(child)), extension(extension) {}
    ~ExtendUp() override = default;

    std::unique_ptr<RenderObject> createRenderObject(BuildContext&) const override {
        return std::make_unique<RenderExtendUp>(extension);
    }
    void updateRenderObject(BuildContext&, RenderObject& renderObject) const override {
        static_cast<RenderExtendUp&>(renderObject).setExtension(extension);
    }
    std::string debugName() const override { return "ExtendUp"; }

    const double extension; ///< logical pixels
};

// ---- The stack builder ---------------------------------------------------------------------

struct StackSettings {
    bool clip = true;
    bool parallax = false;
    bool bleed = false;
    std::vector<Layer> layers;
    std::vector<bool> rebuild; ///< layers whose record the stack reduced itself
    ChildRenderer renderChild;

    WidgetPtr placed(std::size_t i, WidgetPtr child, double top) const {
        const std::optional<StackPlacement>* placement = i < layers.size() ? &layers[i].placement : nullptr;
        if (!placement || !*placement)
            return top > 0 ? Padding::make({.padding = EdgeInsets::only(0, top, 0, 0), .child = std::move(child)})
                           : child;
        const StackPlacement& p = **placement;
        if (!p.align) {
            std::optional<double> shifted = p.top ? std::optional<double>(*p.top + top) : std::nullopt;
            return Positioned::make(
                {.left = p.left, .top = shifted, .right = p.right, .bottom = p.bottom, .child = std::move(child)});
        }
        if (layers[i].freeHeight)
            child = UnconstrainedBox::make({.alignment = *p.align,
                                            .constrainedAxis = RenderUnconstrainedBox::ConstrainedAxis::horizontal,
                                            .clipBehavior = Clip::hardEdge,
                                            .child = std::move(child)});
        return Positioned::make({.left = 0.0,
                                 .top = top,
                                 .right = 0.0,
                                 .bottom = 0.0,
                                 .child = Align::make({.alignment = *p.align, .child = std::move(child)})});
    }

    bool fills(std::size_t i) const {
        if (i >= layers.size() || !layers[i].record) return false;
        const std::string padded = " " + styleOf(*layers[i].record) + " ";
        return padded.find(" h-full ") != std::string::npos || padded.find(" inset-0 ") != std::string::npos;
    }

    WidgetPtr clipped(WidgetPtr control) const {
        return parallax ? ClipRect::make({.child = std::move(control)}) : control;
    }

    WidgetPtr stackOf(BuildContext& context, const std::vector<WidgetPtr>& children, double bleedTop) const {
        WidgetList placedLayers;
        placedLayers.reserve(children.size());
        for (std::size_t i = 0; i < children.size(); ++i)
            placedLayers.push_back(placed(i, children[i], fills(i) ? 0 : bleedTop));
        const bool rtl = Directionality::maybeOf(context) == TextDirection::rtl;
        return Stack::make({.alignment = rtl ? Alignment::topRight() : Alignment::topLeft(),
                            .fit = StackFit::loose,
                            .clipBehavior = clip ? Clip::hardEdge : Clip::none,
                            .children = std::move(placedLayers)});
    }
};

// ---- The center builder --------------------------------------------------------------------

WidgetPtr centered(BuildContext& context, const BoxConstraints& constraints, WidgetPtr content, bool vertical,
                   bool horizontal, int siblingCount) {
    if (horizontal) {
        DefaultTextStyleArgs text = DefaultTextStyle::of(context);
        text.textAlign = TextAlign::center;
        text.key = nullptr;
        text.child = std::move(content);
        content = DefaultTextStyle::make(std::move(text));
    }
    WidgetPtr aligned = Align::make({.alignment = Alignment::center(),
                                     .widthFactor = horizontal ? std::nullopt : std::optional<double>(1),
                                     .heightFactor = vertical ? std::nullopt : std::optional<double>(1),
                                     .child = std::move(content)});
    if (!vertical || constraints.hasBoundedHeight() || siblingCount > 1) return aligned;
    const MediaQueryData* media = MediaQuery::maybeOf(context);
    const double screen = media ? media->size.height : 0;
    return ConstrainedBox::make({.constraints = BoxConstraints(0, kInfinity, screen, kInfinity), .child = aligned});
}

} // namespace

std::optional<LayoutBuilders::StackPlacement> LayoutBuilders::stackPlace(const TagDataPtr& child) {
    if (!child) return std::nullopt;
    const base::Value* kept = child->extras.find(kStackStyleKey);
    const std::string style = kept && kept->isString() ? kept->asString() : styleOf(*child);
    const auto tokens = splitStyleTokens(TagDefaults::expandAliases(style));
    if (hasToken(tokens, "fixed")) return std::nullopt;

    StackPlacement placement;
    std::optional<Alignment> align;
    bool placed = false;
    for (const std::string& token : tokens) {
        if (readOffset(token, placement)) {
            placed = true;
        } else if (token == "inset-0") {
            placement.top = placement.bottom = placement.left = placement.right = 0.0;
            placed = true;
        } else if (token.starts_with("align-")) {
            const AlignParts parts = alignParts(std::string_view(token).substr(6));
            if (parts.x != 0 && parts.y != 0) {
                if (!placement.top && parts.y < 0) placement.top = 0.0;
                if (!placement.bottom && parts.y > 0) placement.bottom = 0.0;
                if (!placement.left && parts.x < 0) placement.left = 0.0;
                if (!placement.right && parts.x > 0) placement.right = 0.0;
                placed = true;
            } else if (parts.x != 0 || parts.y != 0) {
                align = Alignment{static_cast<double>(parts.x), static_cast<double>(parts.y)};
            }
        }
    }
    if (placed) return placement;
    if (align) return StackPlacement{.align = align};
    return std::nullopt;
}

bool LayoutBuilders::hasParallax(const std::vector<TagDataPtr>& children) {
    for (const TagDataPtr& child : children) {
        if (!child) continue;
        const std::string* parallax = child->attributes.find("parallax");
        if ((parallax && !parallax->empty()) || hasParallax(child->children)) return true;
    }
    return false;
}

bool LayoutBuilders::isPlacementAlign(std::string_view token) {
    if (!token.starts_with("align-")) return false;
    static constexpr std::array<std::string_view, 6> kSides = {"top", "bottom", "left", "right", "start", "end"};
    for (std::string_view part : base::splitAt(token.substr(6), '-'))
        if (std::find(kSides.begin(), kSides.end(), part) != kSides.end()) return true;
    return false;
}

TagDataPtr LayoutBuilders::withStackPlacements(const TagDataPtr& record) {
    if (!record) return record;
    std::shared_ptr<TagData> copy;
    for (std::size_t i = 0; i < record->children.size(); ++i) {
        const TagDataPtr& child = record->children[i];
        if (!child || child->isSkip()) continue;
        Layer layer = prepareLayer(child);
        if (layer.record == child) continue;
        if (!copy) copy = record->copy();
        copy->children[i] = std::move(layer.record);
    }
    return copy ? TagDataPtr(std::move(copy)) : record;
}

BuiltBuilder LayoutBuilders::buildStack(const TagDataPtr& record, int, int, const ChildRenderer& renderChild) {
    auto settings = std::make_shared<StackSettings>();
    if (!record) return [settings](std::vector<WidgetPtr>) -> WidgetPtr { return Stack::make({}); };
    settings->clip = record->attributes.get("clip") != "false";
    settings->parallax = settings->clip && hasParallax(record->children);
    settings->bleed = hasToken(splitStyleTokens(styleOf(*record)), "bleed-top");
    for (const TagDataPtr& child : layerRecords(*record)) {
        Layer layer = prepareLayer(child);
        settings->rebuild.push_back(layer.record != child);
        settings->layers.push_back(std::move(layer));
    }
    settings->renderChild = renderChild;

    return [settings](std::vector<WidgetPtr> children) -> WidgetPtr {
        // Layers built from records this stack had to reduce are built again from the reduced
        // record, so that their own style does not align them a second time.
        const StackSettings& s = *settings;
        if (s.renderChild && children.size() == s.layers.size()) {
            const int count = static_cast<int>(children.size());
            for (std::size_t i = 0; i < children.size(); ++i)
                if (s.rebuild[i]) children[i] = s.renderChild(s.layers[i].record, static_cast<int>(i), count);
        }
        return Builder::make([settings, children = std::move(children)](BuildContext& context) -> WidgetPtr {
            const StackSettings& s = *settings;
            const double bleedTop = s.bleed ? std::max(0.0, BleedInset::topOf(context)) : 0.0;
            WidgetPtr stack = s.clipped(s.stackOf(context, children, bleedTop));
            if (bleedTop <= 0) return stack;
            return LayoutBuilder::make(
                {.builder = [stack, bleedTop](BuildContext&, const BoxConstraints& c) -> WidgetPtr {
                    if (!c.hasBoundedHeight()) return stack;
                    return std::make_shared<const ExtendUp>(bleedTop, stack);
                }});
        });
    };
}

BuiltBuilder LayoutBuilders::buildCenter(const TagDataPtr& record, int, int siblingCount, const ChildRenderer&) {
    bool vertical = true;
    bool horizontal = true;
    if (record && (record->attributes.contains("vertical") || record->attributes.contains("horizontal"))) {
        vertical = record->attributes.get("vertical") == "true";
        horizontal = record->attributes.get("horizontal") == "true";
    }
    return [vertical, horizontal, siblingCount](std::vector<WidgetPtr> children) -> WidgetPtr {
        if (children.empty()) return SizedBox::make({.width = 0.0, .height = 0.0});
        WidgetPtr content =
            children.size() == 1
                ? children.front()
                : Column::make(
                      {.mainAxisAlignment = vertical ? MainAxisAlignment::center : MainAxisAlignment::start,
                       .mainAxisSize = MainAxisSize::min,
                       .crossAxisAlignment = horizontal ? CrossAxisAlignment::center : CrossAxisAlignment::start,
                       .children = std::move(children)});
        return LayoutBuilder::make(
            {.builder = [content, vertical, horizontal, siblingCount](BuildContext& context, const BoxConstraints& c) {
                return centered(context, c, content, vertical, horizontal, siblingCount);
            }});
    };
}

void LayoutBuilders::installStackBuilders() {
    TagRegistry::rebindBuilder("LayoutBuilders::buildStack", &buildStack);
    TagRegistry::rebindBuilder("LayoutBuilders::buildCenter", &buildCenter);
}

} // namespace talvoapps
