#pragma once

// The sandbox facts the control-flow tags carry in variable frames.
//
// `ToolSandboxValues` are the values of one tool sandbox scope (what `ToolSandbox` holds).
// `RyxSandboxSpec` rides on the frame of a user-tag instance or a slot: for a sandboxed instance
// the limits of its body (tag, ids, vars, allow), and for every instance and slot the sandbox that
// was in force where the instance stands, which content written there (the instance's slot
// content) keeps. Both are immutable once shared.

#include <memory>
#include <optional>
#include <set>
#include <string>

namespace talvoapps {

using RyxNameSet = std::set<std::string, std::less<>>;

struct ToolSandboxValues {
    std::string selfId;               // an id that counts as the sandbox's own (empty for user tags)
    RyxNameSet ids;                   // element ids the sandboxed markup declares itself
    RyxNameSet allow;                 // the needs the host allows; "all" allows everything
    std::string name;                 // the tool's or tag's name, for warnings
    RyxNameSet globals;               // variable names the sandboxed markup owns
    std::optional<std::string> label; // how warnings name the sandbox; none for a drawing tool
    bool lifted = false;              // a marker that lifts any outer sandbox below it

    /// The marker scope: nothing limits the markup below it.
    static std::shared_ptr<const ToolSandboxValues> liftedScope();

    bool operator==(const ToolSandboxValues&) const = default;
};

struct RyxSandboxSpec {
    std::string tag;  // the user tag's name
    RyxNameSet ids;   // the instance's own element ids
    RyxNameSet vars;  // the instance variables' names, "_" forms included
    RyxNameSet allow; // the needs the instance may use
    /// Whether the instance runs sandboxed (its body is held to the four fields above). False for
    /// an unsandboxed instance and for a slot, whose spec only carries `outer`.
    bool limited = false;
    /// The sandbox in force where the instance (or slot) stands; a lifted scope when nothing limits
    /// it there. Never null in a spec the expansion made.
    std::shared_ptr<const ToolSandboxValues> outer;

    /// The tool sandbox of a sandboxed instance: no own id, these ids, allowed needs, tag name
    /// and variable names, the label "<" + tag + ">", not lifted.
    std::shared_ptr<const ToolSandboxValues> toolValues() const;
};

} // namespace talvoapps
