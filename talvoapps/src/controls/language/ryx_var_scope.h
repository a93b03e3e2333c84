#pragma once

// RyxVarScope: the variable frame of one loop iteration or one user-tag instance (loop items,
// `$loop.*`, properties), with aliases and the rule by which an instance still reaches the app's
// own variables through "app.". Frames chain to the enclosing frame; the element that carries a
// frame in the tree hands its descendants the nearest one, and they look names up through it.
//
// Names are compared exactly: callers lower-case variable names before they ask. UI thread only.

#include "talvoapps/src/controls/language/ryx_path.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace talvoapps {

class PathNotifier;
struct RyxSandboxSpec;

enum class SkipInstances { no, yes };

class RyxVarScope {
public:
    using Vars = std::map<std::string, RyxVariablePtr, std::less<>>;
    using Aliases = std::map<std::string, std::string, std::less<>>;

    struct Frame {
        Vars vars;                                     // name → variable
        std::shared_ptr<const RyxVarScope> parent;     // the enclosing frame, or null
        Aliases aliases;                               // name → the name it stands for
        bool instance = false;                         // the frame of a user-tag instance
        bool lifted = false;                           // a slot frame: content from the caller
        std::shared_ptr<const RyxSandboxSpec> sandbox; // a sandboxed instance's limits, or null
    };

    explicit RyxVarScope(Frame frame);
    ~RyxVarScope();
    RyxVarScope(const RyxVarScope&) = delete;
    RyxVarScope& operator=(const RyxVarScope&) = delete;

    const Vars& vars() const { return frame_.vars; }
    const RyxVarScope* parent() const { return frame_.parent.get(); }
    const Aliases& aliases() const { return frame_.aliases; }
    bool instance() const { return frame_.instance; }
    bool lifted() const { return frame_.lifted; }
    const std::shared_ptr<const RyxSandboxSpec>& sandbox() const { return frame_.sandbox; }

    /// The variable for `name` from `scope` upward, or null (the caller then tries the page's
    /// variables). Inside an instance, "app.x" drops its prefix and passes over instance frames.
    static RyxVariablePtr lookupIn(const RyxVarScope* scope, std::string_view name,
                                   SkipInstances skipInstances = SkipInstances::no);

    /// The name after alias replacement of its head (the text before the first "."), decided by the
    /// nearest frame whose aliases hold the head. A target is not replaced again.
    static std::string aliased(const RyxVarScope* scope, std::string_view name);

    /// Whether `scope` or a frame above it belongs to a user-tag instance.
    static bool insideInstance(const RyxVarScope* scope);

    /// This frame's own answer: the variable of exactly that name, else for "head.rest" the path
    /// notifier over its variable `head`, made once and kept for later calls.
    RyxVariablePtr lookupLocal(std::string_view name) const;

private:
    Frame frame_;
    mutable std::map<std::string, std::shared_ptr<PathNotifier>, std::less<>> pathCache_;
};

} // namespace talvoapps
