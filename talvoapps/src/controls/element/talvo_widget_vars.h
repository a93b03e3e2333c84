#pragma once

// TalvoWidgetVars: an element's own variables ("var-", "data-" and "global-" attributes) and the
// path notifiers of the dotted names it was asked for, the lookup from the element outwards (its
// own and declared-global variables, the enclosing loop and user-tag frames, the enclosing
// elements, the page variables, shake readings and the database), and the expressions over the
// element's variables and event data. A part of `TalvoWidgetState`, which owns it and reaches it
// only through `TalvoVarsHost`.
//
// UI thread only.

#include "talvoapps/src/controls/language/ryx_page_variables.h"
#include "talvoapps/src/controls/language/ryx_path.h"
#include "talvoapps/src/controls/language/ryx_var_scope.h"

#include "base/notifier.h"
#include "base/value.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace talvoapps {

class PathNotifier;
class RyxEventData;
class TalvoWidget;
class TalvoWidgetVars;
template <typename T>
class RyxResult;

/// What the variables reach of their element: its configuration, event data, frames and place
/// among the elements, and its device readings. The element state implements it.
class TalvoVarsHost {
public:
    const TalvoWidget& config() const;
    RyxEventData& eventData();
    bool isMounted() const;
    std::weak_ptr<bool> aliveToken() const;
    /// The nearest loop or user-tag frame while mounted, or null.
    const RyxVarScope* varScope() const;
    /// The variables of the nearest enclosing element, or null.
    TalvoWidgetVars* enclosingVars() const;
    /// The variables of a mounted element that carried this one into content outside its branch.
    TalvoWidgetVars* bridgedVars();
    /// The element's device variable of that name, or null.
    RyxVariablePtr deviceVariable(std::string_view name);

protected:
    TalvoVarsHost() = default;
    ~TalvoVarsHost() = default;
};

/// A variable lookup: a name as written after `$` to its notifier, or null.
using RyxVarLookup = std::function<RyxVariablePtr(std::string_view name)>;

class TalvoWidgetVars {
public:
    using Vars = std::map<std::string, RyxVariablePtr, std::less<>>;

    explicit TalvoWidgetVars(TalvoVarsHost& host) : host_(host) {}
    TalvoWidgetVars(const TalvoWidgetVars&) = delete;
    TalvoWidgetVars& operator=(const TalvoWidgetVars&) = delete;

    /// Makes the element's variables from its attributes and the page variable its form control's
    /// name names; once, when the state is created.
    void initialize();
    /// Drops the path notifiers, which stops them following their variables.
    void release() { pathNotifiers_.clear(); }

    // Lookup.
    RyxVariablePtr getVar(std::string_view name);
    RyxVariablePtr getVarExact(std::string_view name, SkipInstances skipInstances = SkipInstances::no);
    RyxVariablePtr findParentVariable(std::string_view name);
    /// The variables of the nearest enclosing element, or null.
    TalvoWidgetVars* enclosing() const { return host_.enclosingVars(); }
    /// `getVar` handed out as a function; it holds no reference to a state that has gone.
    RyxVarLookup lookup();
    /// The variable an assignment writes: found, or made as a page variable (none for the
    /// engine's reserved heads).
    RyxVariablePtr assignable(std::string_view name);

    // The element's own variables.
    /// The element's own variable of a lower-case name, or null.
    RyxVariablePtr local(std::string_view name) const;
    /// Enters a variable the element makes itself (after its declared ones, in that order).
    void addLocal(const std::string& name, RyxVariablePtr variable);
    /// Whether one of the element's own variables passes the test.
    bool anyLocal(const std::function<bool(std::string_view name)>& test) const;
    /// The declared-global variables ("global-" attributes) by lower-case name.
    const Vars& globalVars() const { return globalVars_; }
    /// The element's own variables' values in declaration order, the device readings left out.
    std::vector<std::pair<std::string, base::Value>> collectLocalVars() const;

    // Texts.
    std::string resolveVars(std::string_view text);
    std::string resolveVarsInString(std::string_view text);
    bool missingRef(std::string_view text);
    /// The notifiers a text depends on (the smoother's tick first when it animates).
    std::vector<std::shared_ptr<base::Listenable>> collectVarNotifiers(std::string_view text);

    // Expressions over the element's variables and event data.
    RyxResult<base::Value> evaluateMathExpression(std::string_view text);
    RyxResult<base::Value> evaluateTextExpression(std::string_view text);
    bool evaluateCondition(std::string_view text);
    /// `evaluateMathExpression` as text, or none when it fails.
    std::optional<std::string> tryMath(std::string_view text);

    // The engine-wide variables.
    /// The engine-wide page variables by lower-case name.
    static const RyxPageVariables::Map& pageVariables();
    static RyxVariablePtr createPageVariable(std::string_view name, base::Value value);
    /// Mirrors every element reading into the page variables under "<id>.<reading>" while it is
    /// registered, those registered earlier included. Once per process; later calls return at once.
    static void wireMediaState();
    static bool isEngineVariable(std::string_view name);
    static bool isSystemVariable(std::string_view name);
    /// Names the engine's own elements hold ("<id>.alive", …).
    static std::set<std::string, std::less<>>& engineStates();
    static const std::shared_ptr<base::ValueNotifier<std::int64_t>>& variablesCreated();

private:
    /// `getVar` of a name already lower-cased.
    RyxVariablePtr getVarLower(std::string_view name);
    RyxVariablePtr getVarExactLower(std::string_view name, SkipInstances skipInstances);
    /// The element's own variable: local, declared global, or from the enclosing frames.
    RyxVariablePtr ownVar(std::string_view name, SkipInstances skipInstances);
    /// A path notifier over the longest prefix `find` knows (made once per name); null when that
    /// prefix holds no map, list or text; none when no prefix is known.
    std::optional<RyxVariablePtr> dottedVar(std::string_view name, const RyxVarLookup& find);

    TalvoVarsHost& host_;
    Vars localVars_;
    std::vector<std::string> localOrder_; // localVars_' names in insertion order
    Vars globalVars_;
    std::map<std::string, std::shared_ptr<PathNotifier>, std::less<>> pathNotifiers_;
};

} // namespace talvoapps
