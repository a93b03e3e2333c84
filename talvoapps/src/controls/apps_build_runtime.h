#pragma once

// What the document build hands to the element run time, in the smallest form the build needs
// until the run time arrives:
// - ControlsConfig: the registry of indicator factories, by indicator id or "default", and the
//   markup peek setting;
// - RyxAttrInterpolator: rebuilds a record whose attributes hold "$" references or "@{"
//   templates (the stand-in builds it once, marked "_interpolated", without interpolating);
// - RyxShowGate: the children's "@show" bindings (the stand-in gate shows every child).
// The tests (`needs`, `needed`) that decide whether the build uses them are complete.

#include "talvoapps/src/controls/tag_builder.h"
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

struct RyxAttrInterpolatorArgs {
    TagDataPtr record;
    int index = 0;
    int total = 1;
    ChildRenderer renderChild;
};

class RyxAttrInterpolator final : public toolkit::StatelessWidgetOf<RyxAttrInterpolator, RyxAttrInterpolatorArgs> {
public:
    using StatelessWidgetOf::StatelessWidgetOf;
    ~RyxAttrInterpolator() override;

    /// True when the record is not marked "_interpolated" and an interpolable attribute holds a
    /// "$" reference or an "@{" template, or its "style" holds "@{".
    static bool needs(const TagData& record);

    toolkit::WidgetPtr build(toolkit::BuildContext& context) const override;
    std::string debugName() const override { return "RyxAttrInterpolator"; }
};

/// A tag's built builder for a record, or none (the tag table's dispatch without the children).
using BuilderLookup = std::function<std::optional<BuiltBuilder>(const TagDataPtr& record)>;

class RyxShowGate {
public:
    /// True when some child record's attributes hold "@show" or "@@show".
    static bool needed(const TagData& record);
    /// The record's "@show" (else "@@show") expression.
    static std::optional<std::string> outsideExprOf(const TagData& record);
    /// When `needed`, a builder that puts the built children in a show gate; else the lookup's
    /// builder for the record (which may be none).
    static std::optional<BuiltBuilder> gate(const TagDataPtr& record, const BuilderLookup& lookup);
};

struct RyxShowGateElementArgs {
    TagDataPtr record;
    std::vector<toolkit::WidgetPtr> children;
    BuilderLookup lookup;
};

/// Shows the children whose show expression holds, through the record's builder.
class RyxShowGateElement final : public toolkit::StatelessWidgetOf<RyxShowGateElement, RyxShowGateElementArgs> {
public:
    using StatelessWidgetOf::StatelessWidgetOf;
    ~RyxShowGateElement() override;

    toolkit::WidgetPtr build(toolkit::BuildContext& context) const override;
    std::string debugName() const override { return "RyxShowGateElement"; }
};

} // namespace talvoapps
