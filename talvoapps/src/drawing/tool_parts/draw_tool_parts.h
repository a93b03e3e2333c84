#pragma once

// DrawToolParts: drawing tools written in markup. A tool file's first `canvas-tool` (or
// `draw-tool`) element is the tool: its `name` (a lower-case letter, then letters, digits, "_" or
// "-"), the state variables its `state` elements declare, the element ids it declares, and its
// `options` children, which become the popover "<surface id or pad>-<name>-options". The sandbox a
// tool runs in lets it command only the surface and its own elements, unless `allow` grants more.

#include "talvoapps/src/controls/control_tags/ryx_sandbox_spec.h"
#include "talvoapps/src/controls/records/tag_data.h"

#include "base/error.h"
#include "base/value.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace talvoapps {

struct DrawToolPart {
    std::string name;
    TagDataPtr markup;    ///< the root, its options turned into the popover
    base::ValueMap state; ///< the declared state variables with their starting values
    RyxNameSet ids;       ///< the ids it declares, the options id among them
};

class DrawToolParts {
public:
    DrawToolParts() = delete;

    /// The sources of a `tools` list: split at commas, trimmed, empty entries dropped.
    static std::vector<std::string> sources(std::string_view tools);
    /// The words of an `allow` attribute: split at commas and white space, lower case.
    static RyxNameSet allowed(std::string_view allow);
    static bool validName(std::string_view name);
    static std::string optionsId(std::string_view surfaceId, std::string_view name);
    /// The tool in a file's markup; fails when there is no tool root or its name is not a word.
    static base::Result<DrawToolPart> read(std::string_view markup, std::string_view surfaceId);
    /// The sandbox of a tool on the surface with that id.
    static std::shared_ptr<const ToolSandboxValues> sandbox(const DrawToolPart& part, std::string_view surfaceId,
                                                            std::string_view allow);
};

} // namespace talvoapps
