#pragma once

// TalvoWidget: the element view that runs an active element's actions, bindings and readings.
// The document build wraps every active element in one, handing it the functions with which the
// view rebuilds the element later.
//
// Until the element run time arrives this is a stand-in: it shows its child and keeps its
// arguments, so builds can be checked for where element views stand.

#include "talvoapps/src/controls/tag_data.h"
#include "talvoapps/src/document/markup_node.h"

#include "base/value.h"
#include "toolkit/widgets/widget.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvoapps {

/// Builds markup the view receives later (content swapped in by an action, a stream, a refetch).
using MarkupProcessor = std::function<toolkit::WidgetPtr(std::string_view markup)>;

struct TalvoWidgetArgs {
    /// The parsed element: its name and the attribute copy of the build.
    MarkupNode element;
    toolkit::WidgetPtr child;
    MarkupProcessor markupProcessor;
    /// The record, only while the markup peek mode is on.
    TagDataPtr tagData;
    /// Wraps an element in a style element built from a style the view resolved.
    std::function<toolkit::WidgetPtr(std::string_view style, toolkit::WidgetPtr element)> styleWrapper;
    /// Rebuilds the element around new inner content and dresses it again.
    std::function<toolkit::WidgetPtr(toolkit::WidgetPtr inner)> innerWrap;
    /// Rebuilds with leading elements, the children (or the first-built ones), trailing elements.
    std::function<toolkit::WidgetPtr(std::vector<toolkit::WidgetPtr> leading, std::vector<toolkit::WidgetPtr> trailing,
                                     std::optional<std::vector<toolkit::WidgetPtr>> children)>
        appendWrap;
};

/// An element view without markup processor or rebuild functions (the markup peek mode).
struct TalvoWidgetPlainArgs {
    base::ValueList actions;
    TagAttributes attributes;
    toolkit::WidgetPtr child;
    std::string tag;
    TagDataPtr tagData;
};

class TalvoWidget final : public toolkit::StatelessWidget {
public:
    explicit TalvoWidget(TalvoWidgetArgs args);
    ~TalvoWidget() override;
    static toolkit::WidgetPtr create(TalvoWidgetArgs args);
    static toolkit::WidgetPtr plain(TalvoWidgetPlainArgs args);

    toolkit::WidgetPtr build(toolkit::BuildContext& context) const override;
    std::string debugName() const override { return "TalvoWidget"; }

    /// The element's name and attributes.
    const std::string& tag() const { return args.element.name; }
    const TagAttributes& attributes() const { return args.element.attributes; }
    /// The action list of a plain view (empty for one made by `create`).
    const base::ValueList& actions() const { return actions_; }
    /// Made by `plain`: no markup processor and no rebuild functions.
    bool isPlain() const { return plain_; }

    const TalvoWidgetArgs args;

private:
    base::ValueList actions_;
    bool plain_ = false;
};

} // namespace talvoapps
