#pragma once

// What the document build hands to the element run time, in the smallest form the build needs
// until the run time arrives:
// - ControlsConfig: the registry of indicator factories, by indicator id or "default", and the
//   markup peek setting;
// - RyxShowGate: the parent's side of the children's "@show" bindings.
// Attribute templates are `RyxAttrInterpolator`'s (ryx_attr_interpolator.h).

#include "talvoapps/src/controls/language/ryx_path.h"
#include "talvoapps/src/controls/records/tag_builder.h"
#include "toolkit/widgets/widget_of.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvoapps {

/// The child, or an empty box when there is none.
toolkit::WidgetPtr shownChild(const toolkit::WidgetPtr& child);

class ControlsConfig {
public:
    using IndicatorFactory = std::function<toolkit::WidgetPtr()>;

    /// Registers (or replaces) the factory of an indicator id ("default" for the unnamed one).
    static void registerIndicator(std::string_view id, IndicatorFactory factory);
    /// The factory of an id, or null.
    static const IndicatorFactory* indicator(std::string_view id);
    static void clearIndicators();

    /// The markup peek setting from `<config show_ryx>` ("longpress" opens the peek on a long
    /// press); none while unset.
    static const std::optional<std::string>& showRyx();
    static void setShowRyx(std::optional<std::string> value);
};

/// A tag's built builder for a record, or none (the tag table's dispatch without the children).
using BuilderLookup = std::function<std::optional<BuiltBuilder>(const TagDataPtr& record)>;

struct RyxShowGateArgs {
    TagDataPtr record;
    std::vector<toolkit::WidgetPtr> children;
    BuilderLookup lookup;
};

/// The parent's side of "@show" and "@@show": decides each child's visibility before the parent
/// lays its children out, so a hidden child takes no slot, while it stays mounted offstage under a
/// key of its own and keeps its element state. The parent is built again only when a child's
/// visibility, or the set of variables behind it, really changes.
class RyxShowGate final : public toolkit::StatefulWidgetOf<RyxShowGate, RyxShowGateArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~RyxShowGate() override;
    std::unique_ptr<toolkit::State<>> createState() const override;
    std::string debugName() const override { return "RyxShowGate"; }

    /// True when some child record's attributes hold "@show" or "@@show".
    static bool needed(const TagData& record);
    /// The record's "@show" (else "@@show") expression.
    static std::optional<std::string> showExprOf(const TagData& record);
    /// `showExprOf`, unless the element declares its own variable for it.
    static std::optional<std::string> outsideExprOf(const TagData& record);
    /// When `needed`, a builder that puts the built children in a show gate; else the lookup's
    /// builder for the record (which may be none).
    static std::optional<BuiltBuilder> gate(const TagDataPtr& record, const BuilderLookup& lookup);
    /// Whether the context lies inside a child a gate hides now; the caller depends on it.
    static bool hiddenIn(toolkit::BuildContext& context);
    /// Decides an expression from a place in the view tree, calling `onVariable` with every
    /// notifier it reads; none when it names variables and none of them resolves.
    static std::optional<bool> decideIn(toolkit::BuildContext& context, std::string_view expression,
                                        const std::function<void(const RyxVariablePtr&)>& onVariable);
    /// The unique child keys a mounted gate holds (its state), for diagnostics; 0 for any other.
    static std::size_t keyCountOf(const toolkit::State<>* state);
};

} // namespace talvoapps
