#pragma once

// Tap effects: an expanding ring, a growing dot or a burst of eight dots where a finger or mouse
// button goes down inside an element with a `tap_effect`. The effect is drawn in the nearest
// overlay above everything, takes no input and removes itself after 350 ms. Only the innermost
// scope under a pointer draws: it claims the pointer for 16 ms, and a scope of type none (a
// behaviour scope without "tap-effect") claims it too, so outer scopes stay quiet.
//
// UI thread only.

#include "toolkit/foundation/color.h"
#include "toolkit/rendering/proxy_effects.h"
#include "toolkit/widgets/framework.h"
#include "toolkit/widgets/widget_of.h"

#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace talvoapps {

enum class TapEffectType { none, ring, dot, burst };

struct TapEffectConfig {
    std::string type = "none"; // none, ring, dot or burst
    double size = 40;          // logical pixels
    int durationMs = 350;
    std::optional<std::string> color; // a colour word of the table; none: the theme's primary colour

    bool operator==(const TapEffectConfig&) const = default;

    /// "ring:60:teal": the type, then sizes and colour words, later pieces replacing earlier ones
    /// (an unknown colour word means the theme's colour); an unknown type gives none, size 40, 350 ms.
    static TapEffectConfig parse(std::string_view text);
    TapEffectType kind() const;
    /// The colour of a colour word of the table (opaque Material 500 shades), or none.
    static std::optional<toolkit::Color> namedColor(std::string_view word);
};

/// Paints one effect at progress t in a square of side 2 × size.
class EffectPainter final : public toolkit::CustomPainter {
public:
    EffectPainter(TapEffectType type, double progress, toolkit::Color color, double size);
    void paint(toolkit::Canvas& canvas, toolkit::Size size) const override;
    bool shouldRepaint(const toolkit::CustomPainter& oldPainter) const override;

private:
    TapEffectType type_;
    double progress_;
    toolkit::Color color_;
    double size_;
};

struct TapEffectScopeArgs {
    TapEffectConfig config;
    toolkit::WidgetPtr child;
};

/// Hands a tap-effect setting to the elements below and draws it for their pointer downs.
class TapEffectScope final : public toolkit::StatelessWidgetOf<TapEffectScope, TapEffectScopeArgs> {
public:
    using StatelessWidgetOf::StatelessWidgetOf;
    ~TapEffectScope() override;
    toolkit::WidgetPtr build(toolkit::BuildContext& context) const override;
    std::string debugName() const override { return "TapEffectScope"; }
};

/// Carries the configuration to the subtree.
class TapEffectTheme final : public toolkit::InheritedWidget {
public:
    TapEffectTheme(TapEffectConfig config, toolkit::WidgetPtr child);
    ~TapEffectTheme() override;
    bool updateShouldNotify(const toolkit::InheritedWidget& oldWidget) const override;
    std::string debugName() const override { return "TapEffectTheme"; }
    const TapEffectConfig config;
};

class TapEffectListener {
public:
    /// Pointer ids a scope took in the last 16 ms.
    static std::set<int>& handledPointers();
    /// Starts an effect for a pointer down at a global position under `context`.
    static void pointerDown(toolkit::BuildContext& context, const TapEffectConfig& config, int pointer,
                            toolkit::Offset globalPosition);
};

} // namespace talvoapps
