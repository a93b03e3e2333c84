#pragma once

// ControlFlowTags: recognition of the twelve control tags and their parse-time rewrites.
//
// Authors write control tags with an at-sign ("<@if", "</@for"); HTML5 parsing knows nothing of that
// form, so the text is rewritten to "ryx-" element names before parsing, and a link element with
// content becomes a private "ryx-link" pair so the parser keeps its content. After parsing, a loop
// written as an attribute of an ordinary element ("@for", "@each", "@repeat", "@for-x", "@each-x")
// is lifted into a "ryx-for" record around the element, and random-order loops get a seed.
//
// `build` makes the element of a control tag met on its own (`RyxIf`, `RyxFor`, `RyxForeach`,
// `RyxUserTag`, in `controls/control_tags/ryx_splice_host.h`).
//
// Stateless; the only reports are the one of an element with more than one loop attribute and the
// one of a branch tag met on its own.

#include "talvoapps/src/controls/records/tag_builder.h"
#include "talvoapps/src/controls/records/tag_data.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvoapps {

class ControlFlowTags {
public:
    /// Sigil and link-pair rewriting of a whole markup text.
    static std::string rewriteSigilTags(std::string_view text);
    /// The link-pair rewriting alone.
    static std::string rewriteLinkTags(std::string_view text);

    /// True for exactly the twelve control tag names ("ryx-if", "ryx-for", …); none gives false.
    static bool isControlTag(std::optional<std::string_view> tag);
    /// True when some direct child is a control tag record.
    static bool hasControlChildren(const TagData& record);
    /// A "ryx-foreach" copy limited to one row ("limit" "1").
    static TagDataPtr oneAsForeach(const TagData& record);

    static bool isElementLoopAttr(std::string_view name);
    static bool hasElementLoop(const std::vector<std::string>& names);
    static bool hasElementLoop(const TagAttributes& attributes);
    /// The record itself when it has no loop attribute, else a new "ryx-for" record around it.
    static TagDataPtr liftElementLoop(const TagDataPtr& record);

    /// Gives a random-order loop tag a "_seed" unless it carries "seed".
    static void stampLoopSeed(std::string_view tag, TagAttributes& attributes);

    /// The element of a control tag record met on its own; a branch tag outside its owner is
    /// reported and builds an empty box.
    static toolkit::WidgetPtr build(std::string_view tag, const TagDataPtr& record, const ChildRenderer& renderChild);

    /// The loop tags that take a seed, and the names under which their order is written.
    static bool takesSeed(std::string_view tag);
    static std::optional<std::string> orderValue(const TagAttributes& attributes);
};

} // namespace talvoapps
