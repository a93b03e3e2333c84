#pragma once

// The markup peek: a long press on an element of an app whose `<config>` sets "show_ryx" to
// "longpress" opens a sheet with the markup behind it, as coloured and indented text rebuilt from
// the records (so it shows attributes as the pipeline rewrote them and content as swaps left it),
// one tab for the element and one for each enclosing element.
//
// UI thread only.

#include "talvoapps/src/controls/records/tag_data.h"

#include "base/hook.h"
#include "toolkit/foundation/color.h"
#include "toolkit/painting/text_span.h"
#include "toolkit/widgets/framework.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace talvoapps {

class TalvoWidgetState;

/// A navigation view (bottom bar, tab bar, rail) that hands the markup peek its own tag data,
/// since the pipeline keeps none for it.
class RyxPeekTagData {
public:
    virtual ~RyxPeekTagData();
    virtual TagDataPtr ryxTagData() const = 0;
};

class RyxPeek {
public:
    /// "ryx-if" → "@if" (and the other control-flow tags); any other tag as it is.
    static std::string peekTagName(std::string_view tag);
    /// The name and value colours of an attribute.
    static std::pair<toolkit::Color, toolkit::Color> attrColors(std::string_view attribute);
    /// A "style" of three or more tokens, written one token a line.
    static bool isLongStyleValue(std::string_view attribute, std::string_view value);
    /// The coloured markup of one element and its descendants.
    static std::vector<toolkit::TextSpan> reconstructRyxSpans(const TagData& tagData);
    /// The record with its children replaced by swapped-in records or markup, when there are any.
    static TagDataPtr withCurrentContent(const TagDataPtr& tagData,
                                         const std::optional<std::vector<TagDataPtr>>& children,
                                         const std::optional<std::string>& html);
    /// Whether the element turns the peek off for itself ("show_ryx" none/off, or "without" naming it).
    static bool ownPeekOff(const TagAttributes& attributes);
    /// Parses swapped-in markup into records; the document build fills it in.
    static base::Hook<std::vector<TagDataPtr>(std::string_view markup)>& markupParser();
    /// Collects the element and its enclosing elements and opens the sheet; nothing when none has a record.
    static void showFor(toolkit::BuildContext& context, TalvoWidgetState* state);
    /// Opens the sheet for the given tag data (with its current content), then the navigation view
    /// at the context and every enclosing element and navigation view; nothing when none is found.
    static void showFor(toolkit::BuildContext& context, const TagDataPtr& tagData,
                        const std::optional<std::vector<TagDataPtr>>& selfSwapChildren,
                        const std::optional<std::string>& selfSwapHtml);
};

} // namespace talvoapps
