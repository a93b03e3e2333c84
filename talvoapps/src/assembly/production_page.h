#pragma once

// The production page path: the build of a page fragment that navigation fetched (a pushed,
// replacing or reloaded page, or a portal's page). A lighter build than the tag table's: the
// fragment is walked as parsed nodes, text becomes text, several children stack in a column,
// control tags go to the control-flow build, and every active element sits in an element view
// whose markup processor is this same path. No styles, builders or configuration apply.
//
// UI thread only.

#include "talvoapps/src/controls/records/tag_data.h"
#include "talvoapps/src/document/markup_node.h"

#include "toolkit/widgets/widget.h"

#include <string>
#include <string_view>

namespace talvoapps {

class ProductionPage {
public:
    /// Whether an element is active (takes an element view): an id, an action, a name, a persist
    /// flag, a binding or handler attribute, a "$" reference in a value, or the tag `nav-item`.
    static bool isActive(const MarkupNode& element);
    /// The node form of a record (the reverse of the parse's record making).
    static MarkupNode tagDataToNode(const TagData& record);
    /// Whether any element below has a "name".
    static bool domHasNamedDescendants(const MarkupNode& element);
    /// Gives the scope element a "var-" variable per named field below it, and marks each named
    /// field as scoped to it ("_name-scope" "local", "_name-initial").
    static void domScopeNamedDescendants(MarkupNode& scope);
};

/// The element of a fetched page fragment. Never throws on markup.
toolkit::WidgetPtr testHtmlToWidget(std::string_view markup);

} // namespace talvoapps
