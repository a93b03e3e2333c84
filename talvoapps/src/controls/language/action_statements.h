#pragma once

// ActionStatements: the dispatcher of an action text. The text is split into statements as
// written; groups are spliced into the working list, conditionals choose their branch, the
// sandbox is asked, and each statement goes to the handler of its head, tried in a fixed order:
// sign-in, device statements, ads, app switching, navigation, forgetting an app, reloading,
// database and element commands, variable writes and, for anything else, one fetch.
//
// Values are data: the head of a statement is read from its written text, and event values are
// written into the statement only after it was split and classified, so a value can add no
// statements, groups, commands or references.
//
// The element state does the work behind `ActionStatementHost`; the dispatcher itself never
// waits. UI thread only.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvoapps {

/// Where a navigation statement goes.
enum class RyxNavigation { home, back, root };

/// What the dispatcher needs of the element that runs a statement list.
class ActionStatementHost {
public:
    virtual ~ActionStatementHost();

    /// The condition of a branch, with the element's variables and event data.
    virtual bool evaluateCondition(std::string_view condition) = 0;
    /// The sandbox's answer for the statement (true outside a sandbox; a refusal has warned).
    virtual bool permits(std::string_view statement) = 0;
    /// The statement with its command target's first segment mapped through scope aliases.
    virtual std::string aliasTarget(std::string_view statement) = 0;
    /// The statement with `@{…}` parts and `$` references of its command target filled in.
    virtual std::string resolveCommandTarget(std::string_view statement) = 0;
    /// One split statement with its `$event.*` references replaced by the element's event data.
    virtual std::string resolveEventVars(std::string_view statement) = 0;
    /// Whether a host handler (outside the built-in heads) takes statements of this head.
    virtual bool isHostDeviceHead(std::string_view statement) = 0;
    /// Whether an element on the screen takes commands under the id.
    virtual bool takesCommands(std::string_view id) = 0;

    virtual void auth(std::string_view rest) = 0;
    virtual void device(std::string_view statement) = 0;
    /// The ad; `remaining` (the statements after it, joined by "; ") runs when the ad lets it.
    virtual void ad(std::string_view rest, std::string remaining) = 0;
    virtual void navigate(RyxNavigation where) = 0;
    virtual void forgetApp(std::string_view reference) = 0;
    virtual void reloadCurrent() = 0;
    virtual void databaseCommand(std::string_view statement) = 0;
    virtual void meCommand(std::string_view statement) = 0;
    /// An element command, its target resolved and aliased; the argument as written.
    virtual void elementCommand(std::string_view id, std::string_view command,
                                std::optional<std::string_view> argument) = 0;
    virtual void variable(std::string_view statement) = 0;
    /// One fetch through the trigger run, with the method and source kind it takes.
    virtual void fetch(std::string_view path, std::string_view method, std::string_view source) = 0;
};

class ActionStatements {
public:
    /// The method and source kind of the running action.
    struct Defaults {
        std::string method = "GET";
        std::string source = "network";
    };

    /// Runs the statement list on the host.
    static void dispatch(std::string_view text, const Defaults& defaults, ActionStatementHost& host);

    /// The statement to run in place of a conditional, or none when it runs nothing; any other
    /// statement comes back unchanged.
    static std::optional<std::string> selectConditionalBranch(std::string_view statement, ActionStatementHost& host);

    /// Whether the statement is one of the device statements the dispatcher knows by head.
    static bool isDeviceHead(std::string_view statement);
    /// Whether the statement writes a variable ("$x = …", "$x += 1", "$x++").
    static bool isVariableWrite(std::string_view statement);
    /// Whether a statement that no head took is a mistyped one rather than an address: blanks
    /// outside its templates, and a reference after one ("incr $n") or a first word that is no
    /// path ("toggle open").
    static bool isUnknownStatement(std::string_view statement);
};

} // namespace talvoapps
