#pragma once

// SymbolIcon: one glyph of the icon font in a square box of its size, with the font's fill and
// weight axes. IconTheme: the inherited icon colour and size that a SymbolIcon falls back to for
// what it leaves unset.

#include "toolkit/foundation/color.h"
#include "toolkit/painting/text_style.h"
#include "toolkit/widgets/widget.h"
#include "toolkit/widgets/widget_of.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace toolkit {
class BuildContext;
}

namespace talvoapps {

struct IconThemeData {
    std::optional<toolkit::Color> color;
    std::optional<double> size;   ///< logical pixels
    std::optional<double> fill;   ///< 0 unfilled … 1 filled
    std::optional<double> weight; ///< 100 … 900

    /// This theme with every value that `other` sets replaced by other's.
    IconThemeData merge(const IconThemeData& other) const;
    friend bool operator==(const IconThemeData&, const IconThemeData&) = default;
};

struct IconThemeArgs {
    toolkit::KeyPtr key;
    IconThemeData data;
    toolkit::WidgetPtr child;
};

class IconTheme final : public toolkit::InheritedWidget {
public:
    using Args = IconThemeArgs;
    explicit IconTheme(Args a) : InheritedWidget(a.key, a.child), data(std::move(a.data)) {}
    ~IconTheme() override;
    static toolkit::WidgetPtr make(Args a) { return std::make_shared<const IconTheme>(std::move(a)); }
    /// A scope that lays `data` over the ambient icon theme.
    static toolkit::WidgetPtr merge(toolkit::BuildContext& context, IconThemeData data, toolkit::WidgetPtr child);

    /// The nearest theme, with a dependency; an empty theme when there is none.
    static IconThemeData of(toolkit::BuildContext& context);
    bool updateShouldNotify(const InheritedWidget& oldWidget) const override;

    const IconThemeData data;
};

/// The glyph of a symbol: its code point in the font of one family.
struct IconGlyph {
    std::uint32_t codePoint = '?';
    std::string fontFamily;
    friend bool operator==(const IconGlyph&, const IconGlyph&) = default;
};

struct SymbolIconArgs {
    toolkit::KeyPtr key;
    IconGlyph glyph;
    std::optional<double> size;
    std::optional<toolkit::Color> color;
    std::optional<double> fill;
    std::optional<double> weight;
    std::optional<std::vector<toolkit::Shadow>> shadows;
};

class SymbolIcon final : public toolkit::StatelessWidgetOf<SymbolIcon, SymbolIconArgs> {
public:
    static constexpr double kDefaultSize = 24;
    static constexpr toolkit::Color kDefaultColor{0xDD000000};
    static constexpr double kDefaultWeight = 400;

    using StatelessWidgetOf::StatelessWidgetOf;
    ~SymbolIcon() override;
    toolkit::WidgetPtr build(toolkit::BuildContext& context) const override;
};

} // namespace talvoapps
