// Tools written in markup: loading the `tools` files, and the tool layer of the current tool,
// built over the drawing inside its sandbox and its variable scope ("tool" and "pad").

#include "talvoapps/src/drawing/surface/draw_surface_state.h"

#include "talvoapps/src/controls/control_tags/tool_sandbox.h"
#include "talvoapps/src/controls/language/ryx_var_scope.h"
#include "talvoapps/src/controls/language/ryx_var_scope_widget.h"
#include "talvoapps/src/controls/language/ryx_warnings.h"
#include "talvoapps/src/controls/network/network_manager.h"
#include "talvoapps/src/controls/network/ryx_fetcher.h"
#include "talvoapps/src/tags/builders/picture_services.h"

#include <algorithm>

namespace talvoapps {

// Sources are fetched one after another, so the parts land in toolParts_ in the order of the
// sources. A source that fails costs only its own warning, and the loop goes on with the next.
base::Task<void> DrawSurfaceState::loadTools() {
    const std::string* tools = attribute("tools");
    if (!tools) co_return;
    std::vector<std::string> sources = DrawToolParts::sources(*tools);
    if (sources.empty()) co_return;
    // Held by the coroutine itself: the surface can go away during any co_await, so this is tested
    // before a member is touched again.
    std::weak_ptr<bool> alive = alive_;
    std::string id = surfaceId();
    // The surface finishes its set-up before the tools arrive.
    co_await nextTurn();
    for (const std::string& source : sources) {
        if (!stillAlive(alive)) co_return;
        std::optional<std::string> confined = PictureServices::confinedSource(source);
        std::string text;
        std::string failure;
        if (!confined || confined->empty()) {
            failure = "the source is not allowed here";
        } else {
            RyxFetchRequest request;
            request.url = *confined;
            request.method = "GET";
            // A file URL is asked of the "file" source; any other keeps the request's default.
            if (confined->starts_with("file:/")) request.source = "file";
            try {
                text = co_await NetworkManager::fetcher(std::move(request));
            } catch (const std::exception& error) {
                failure = error.what();
            }
            // The fetcher answers a failure with its failure markup after a "load" warning that
            // says why; that markup is no tool and must not read as one.
            if (failure.empty() && text == RyxFetcher::kFailureMarkup)
                failure = "it could not be fetched; the load warning says why";
        }
        // Repeated because the fetch may have suspended. Nothing later in this pass suspends, so
        // one test covers it.
        if (!stillAlive(alive)) co_return;
        std::string where = "<canvas id=\"" + id + "\" tools>: ";
        if (!failure.empty()) {
            RyxWarnings::warn("attribute", where + "could not load " + source + " (" + failure + ").");
            continue;
        }
        base::Result<DrawToolPart> part = DrawToolParts::read(text, id);
        if (!part) {
            RyxWarnings::warn("attribute", where + source +
                                               " is not a tool part (the root must be <canvas-tool name=\"…\">, a "
                                               "word).");
            continue;
        }
        // Names stay unique: a later part takes the place of an earlier one with its name. Sources
        // naming pen, ruler, pen leave "pen,ruler", with the last pen.
        auto same = std::find_if(toolParts_.begin(), toolParts_.end(),
                                 [&](const DrawToolPart& each) { return each.name == part->name; });
        if (same != toolParts_.end()) *same = std::move(*part);
        else toolParts_.push_back(std::move(*part));
    }
    // Reached even when each source failed; the published names may then be an empty string.
    if (!stillAlive(alive) || !mounted()) co_return;
    set("tools", base::Value(toolNames()));
    rebuild();
}

std::string DrawSurfaceState::toolNames() const {
    std::string names;
    for (const DrawToolPart& each : toolParts_) names += (names.empty() ? "" : ",") + each.name;
    return names;
}

// The pointer leads into toolParts_, so it holds only until loadTools next changes that vector.
// Null means the current tool is not a loaded part.
const DrawToolPart* DrawSurfaceState::currentToolPart() const {
    for (const DrawToolPart& part : toolParts_)
        if (part.name == tools_.tool) return &part;
    return nullptr;
}

// Wraps from the inside out: rendered markup, then the sandbox, then the variable scope, so the
// sandboxed content lies within the scope.
toolkit::WidgetPtr DrawSurfaceState::buildToolLayer() {
    std::string id = surfaceId();
    const DrawToolPart* part = currentToolPart();
    const ChildRenderer& render = widget().args.renderChild;
    if (inFlight_ || id.empty() || !part || !render) return nullptr;
    // A reference into the map, so filling it below stores the state under the tool's name. A part
    // later replaced by one of the same name keeps the state already made.
    RyxVariablePtr& state = toolStates_[part->name];
    // The tool's state lives as long as the surface, across tool switches and rebuilds.
    if (!state) state = makeVariable(base::Value::map(part->state));
    // The pad id is set on a copy, which leaves the part's own markup as it was read for the next
    // build.
    auto markup = std::make_shared<TagData>(*part->markup);
    markup->attributes.set("_pad", id);
    toolkit::WidgetPtr built = render(markup, 0, 1);
    if (!built) return nullptr;
    const std::string* allow = attribute("allow");
    toolkit::WidgetPtr sandboxed =
        ToolSandbox::make(DrawToolParts::sandbox(*part, id, allow ? *allow : std::string()), std::move(built));
    // "tool" shares the lasting state, while "pad" is a new variable on each build and also an
    // alias for the surface id.
    RyxVarScope::Frame frame;
    frame.vars["tool"] = state;
    frame.vars["pad"] = makeVariable(base::Value(id));
    frame.aliases["pad"] = id;
    return RyxVarScopeWidget::make(std::make_shared<RyxVarScope>(std::move(frame)), std::move(sandboxed));
}

} // namespace talvoapps
