// Variable lookup from an element: its own and declared-global variables, the enclosing loop and
// user-tag frames, the enclosing elements, the page variables, shake readings and the database.

#include "talvoapps/src/controls/element/talvo_widget_vars.h"

#include "talvoapps/src/controls/element/hypermedia_controls.h"

#include "talvoapps/src/controls/device/shake_state_registry.h"
#include "talvoapps/src/controls/element/hypermedia_state_scope.h"
#include "talvoapps/src/controls/language/element_readings.h"
#include "talvoapps/src/controls/language/form_naming.h"
#include "talvoapps/src/controls/language/path_notifier.h"
#include "talvoapps/src/controls/language/ryx_expression.h"
#include "talvoapps/src/controls/language/ryx_expression_element.h"
#include "talvoapps/src/controls/language/ryx_smoother.h"
#include "talvoapps/src/controls/language/ryx_var_scope.h"
#include "talvoapps/src/controls/language/ryx_var_scope_widget.h"
#include "talvoapps/src/controls/language/ryx_warnings.h"

#include "base/ascii.h"
#include "base/hook.h"
#include "base/regex.h"
#include "toolkit/widgets/element.h"

#include <algorithm>
#include <array>
#include <utility>

namespace talvoapps {

namespace {

// Resolves a variable name for an element and walks outwards when the element does not know it.
// `initialize` fills the element's maps from its attributes; `getVar` lower-cases the name and
// `getVarLower` tries the element, then its dotted paths, then the enclosing element, which
// repeats the same walk. Texts, conditions, expressions and assignments all rest on that lookup,
// so they agree on what a name means. The maps are keyed by lower-case names, so a name has to be
// lowered before it is compared with them. `resolveVarFromContext` does a similar walk from a
// build context.
constexpr std::array kNameMeansOther = {"icon", "model", "field", "database",  "count",  "sum",
                                        "min",  "max",   "avg",   "aggregate", "series", "meta"};

// Heads under which `assignable` makes no page variable. The test takes the part before the first
// dot, so both `device` and `device.x` are refused unless a lookup finds them first.
constexpr std::array kReservedHeads = {"system", "device", "engine", "scroll", "app", "ad",
                                       "sensor", "event",  "loop",   "db",     "file"};

bool isContainerValue(const base::Value& value) { return value.isMap() || value.isList() || value.isString(); }

RyxVariablePtr databaseVar(std::string_view name) {
    const auto& hook = TalvoRunHooks::hook().get().databaseVar;
    return hook ? hook(name) : nullptr;
}

// A hook, when set, replaces the registry entirely: a null from it is final and does not fall back
// to `materialize`.
RyxVariablePtr shakeVar(std::string_view name) {
    const auto& hook = TalvoRunHooks::hook().get().shakeVar;
    return hook ? hook(name) : ShakeStateRegistry::materialize(name);
}

std::string lowered(std::string_view name) { return base::toLowerAscii(name); }

/// The text form a variable's value takes inside a text (nothing for none).
void appendValue(std::string& out, const base::Value& value) {
    if (!value.isNone()) RyxExpression::appendText(out, value);
}

} // namespace

RyxVariablePtr TalvoWidgetVars::getVar(std::string_view name) { return getVarLower(lowered(name)); }

RyxVariablePtr TalvoWidgetVars::getVarLower(std::string_view name) {
    const RyxVarScope* scope = host_.varScope();
    std::string mapped = scope ? RyxVarScope::aliased(scope, name) : std::string(name);
    SkipInstances skip = SkipInstances::no;
    // Inside an instance, `app.total` is looked up as `total` with instance frames skipped, so the
    // prefix reaches past the instance's own variable of that name. The skip applies to the frames
    // only; the element's local variables still answer first.
    if (mapped.starts_with("app.") && scope && RyxVarScope::insideInstance(scope)) {
        mapped.erase(0, 4);
        skip = SkipInstances::yes;
    }
    // The element's own variables answer first, a dotted name through its own prefix too, so that
    // "$user.name" reads the same "user" as "$user" does; then the enclosing elements, whose
    // outermost asks the page.
    if (RyxVariablePtr own = ownVar(mapped, skip)) return own;
    const bool dotted = mapped.find('.') != std::string::npos;
    if (dotted) {
        // Asked only after `ownVar`, so a variable that carries the full dotted name wins over a
        // path notifier made earlier.
        if (auto cached = pathNotifiers_.find(mapped); cached != pathNotifiers_.end()) return cached->second;
        // Three outcomes matter here. No value means no prefix is known, and the search goes on
        // outwards; a notifier is the answer; a null means the prefix is known but cannot be
        // stepped into. With an own `user` of 5, `user.name` therefore goes straight to the
        // database and no enclosing element is asked.
        if (std::optional<RyxVariablePtr> path = dottedVar(mapped, [&](std::string_view p) { return ownVar(p, skip); }))
            return *path ? *path : databaseVar(mapped);
    }
    if (RyxVariablePtr parent = findParentVariable(mapped)) return parent;
    if (host_.enclosingVars()) return nullptr; // the enclosing element asked the page and the database already
    if (RyxVariablePtr page = RyxPageVariables::find(mapped)) return page;
    if (RyxVariablePtr shake = shakeVar(mapped)) return shake;
    if (dotted) {
        auto pageOrShake = [](std::string_view p) {
            RyxVariablePtr page = RyxPageVariables::find(p);
            return page ? page : shakeVar(p);
        };
        // Unlike the element's own path above, a null and no value end alike here, since only the
        // database is left to ask.
        if (std::optional<RyxVariablePtr> path = dottedVar(mapped, pageOrShake); path && *path) return *path;
    }
    return databaseVar(mapped);
}

// Tries prefixes from the longest down. For `user.address.city`, `k` is 2 and then 1, so
// `user.address` is tried before `user`; if only `user` is known, the notifier follows it with the
// segments `address` and `city`. The full name is not tried, because the callers have already
// looked it up.
std::optional<RyxVariablePtr> TalvoWidgetVars::dottedVar(std::string_view name, const RyxVarLookup& find) {
    std::vector<std::string> segments = splitRyxPath(name);
    for (std::size_t k = segments.size() - 1; k >= 1; --k) {
        std::string prefix = segments[0];
        for (std::size_t i = 1; i < k; ++i) prefix += "." + segments[i];
        RyxVariablePtr variable = find(prefix);
        if (!variable) continue;
        // The longest known prefix decides even when it holds a plain value. With `a.b` at 5 and
        // `a` a map, `a.b.c` gives null and `a` is not tried.
        if (!isContainerValue(variable->value())) return RyxVariablePtr();
        auto path = std::make_shared<PathNotifier>(
            variable, std::vector<std::string>(segments.begin() + static_cast<std::ptrdiff_t>(k), segments.end()));
        // Kept until `release`, so repeated reads of one name share a notifier. A later read takes
        // it from the map without testing the prefix's value again.
        pathNotifiers_.emplace(std::string(name), path);
        return path;
    }
    return std::nullopt;
}

// The order settles clashes: a declared local variable hides a device reading of the same name,
// and both hide a declared global. The frames come last, and their answer is returned even when it
// is null.
RyxVariablePtr TalvoWidgetVars::ownVar(std::string_view name, SkipInstances skipInstances) {
    if (auto local = localVars_.find(name); local != localVars_.end()) return local->second;
    if (RyxVariablePtr device = host_.deviceVariable(name)) return device;
    if (auto global = globalVars_.find(name); global != globalVars_.end()) return global->second;
    if (const RyxVarScope* scope = host_.varScope()) return RyxVarScope::lookupIn(scope, name, skipInstances);
    return nullptr;
}

RyxVariablePtr TalvoWidgetVars::getVarExact(std::string_view name, SkipInstances skipInstances) {
    return getVarExactLower(lowered(name), skipInstances);
}

// Exact for this element only: no alias, no `app.` handling, no dotted path and no database. The
// enclosing elements still answer through the full `getVarLower`.
RyxVariablePtr TalvoWidgetVars::getVarExactLower(std::string_view name, SkipInstances skipInstances) {
    if (RyxVariablePtr own = ownVar(name, skipInstances)) return own;
    if (RyxVariablePtr parent = findParentVariable(name)) return parent;
    if (RyxVariablePtr page = RyxPageVariables::find(name)) return page;
    return shakeVar(name);
}

// Recursion happens here, as the parent runs its own `getVarLower` and so asks its own parent in
// turn. The bridge is consulted only when no element encloses this one, and an unmounted element
// asks neither.
RyxVariablePtr TalvoWidgetVars::findParentVariable(std::string_view name) {
    if (!host_.isMounted()) return nullptr;
    if (TalvoWidgetVars* parent = host_.enclosingVars()) return parent->getVarLower(name);
    if (TalvoWidgetVars* bridged = host_.bridgedVars()) return bridged->getVarLower(name);
    return nullptr;
}

RyxVariablePtr TalvoWidgetVars::local(std::string_view name) const {
    auto found = localVars_.find(name);
    return found == localVars_.end() ? nullptr : found->second;
}

// Expects a new, lower-case name: lookups compare with lowered names, and `localOrder_` takes one
// entry per call.
void TalvoWidgetVars::addLocal(const std::string& name, RyxVariablePtr variable) {
    localVars_.emplace(name, std::move(variable));
    localOrder_.push_back(name);
}

bool TalvoWidgetVars::anyLocal(const std::function<bool(std::string_view name)>& test) const {
    return std::any_of(localVars_.begin(), localVars_.end(), [&](const auto& entry) { return test(entry.first); });
}

// Expressions.

namespace {

/// Runs `fn` with the expressions over the element's variables and event data.
template <typename Fn>
auto withExpressions(TalvoWidgetVars& vars, const RyxEventData& eventData, Fn fn) {
    // The expressions and this lambda live only for the call to `fn`, and the lambda refers to
    // `vars`; `fn` has to return a result that points into neither.
    auto getVar = [&vars](std::string_view name) { return vars.getVar(name); };
    return fn(RyxElementExpressions(getVar, eventData));
}

} // namespace

RyxResult<base::Value> TalvoWidgetVars::evaluateMathExpression(std::string_view text) {
    return withExpressions(*this, host_.eventData(),
                           [&](const RyxElementExpressions& e) { return e.evaluateMathExpression(text); });
}

RyxResult<base::Value> TalvoWidgetVars::evaluateTextExpression(std::string_view text) {
    return withExpressions(*this, host_.eventData(),
                           [&](const RyxElementExpressions& e) { return e.evaluateTextExpression(text); });
}

bool TalvoWidgetVars::evaluateCondition(std::string_view text) {
    return withExpressions(*this, host_.eventData(),
                           [&](const RyxElementExpressions& e) { return e.evaluateCondition(text); });
}

std::optional<std::string> TalvoWidgetVars::tryMath(std::string_view text) {
    return withExpressions(*this, host_.eventData(), [&](const RyxElementExpressions& e) { return e.tryMath(text); });
}

RyxVarLookup TalvoWidgetVars::lookup() {
    std::weak_ptr<bool> alive = host_.aliveToken();
    // `this` is captured as a plain pointer, so the token is checked before it is used: an expired
    // token or one that reads false gives null. Holding `live` keeps the token itself in existence
    // during the call.
    return [this, alive](std::string_view name) -> RyxVariablePtr {
        auto live = alive.lock();
        return live && *live ? getVar(name) : nullptr;
    };
}

// Writes into an existing variable instead of replacing it, so whoever holds its notifier sees the
// new value. Only a variable made here is announced.
RyxVariablePtr TalvoWidgetVars::createPageVariable(std::string_view name, base::Value value) {
    if (RyxVariablePtr existing = RyxPageVariables::find(name)) {
        existing->setValue(std::move(value));
        return existing;
    }
    return RyxPageVariables::create(name, std::move(value), RyxPageVariables::Announce::yes);
}

RyxVariablePtr TalvoWidgetVars::assignable(std::string_view name) {
    std::string lower = lowered(name);
    if (RyxVariablePtr found = getVarLower(lower)) return found;
    const RyxVarScope* scope = host_.varScope();
    // Has to match the prefix handling in `getVarLower`, or the variable made here would not be
    // the one read back. Inside an instance `app.total` becomes `total` and can be made; elsewhere
    // its head stays `app`, which is reserved.
    if (lower.starts_with("app.") && scope && RyxVarScope::insideInstance(scope)) lower.erase(0, 4);
    const std::string_view head = std::string_view(lower).substr(0, lower.find('.'));
    if (std::find(kReservedHeads.begin(), kReservedHeads.end(), head) != kReservedHeads.end()) return nullptr;
    return createPageVariable(lower, {});
}

bool TalvoWidgetVars::isSystemVariable(std::string_view name) { return RyxPageVariables::isSystemName(name); }

bool TalvoWidgetVars::isEngineVariable(std::string_view name) {
    return RyxPageVariables::isEngineName(name) || engineStates().contains(name);
}

std::set<std::string, std::less<>>& TalvoWidgetVars::engineStates() {
    static std::set<std::string, std::less<>> names;
    // A static initializer runs once, so the clearing callback joins the reset a single time
    // however often the set is asked for.
    static const std::uint64_t joined = base::ResettableState::join("engineStates", [] { names.clear(); });
    (void)joined;
    return names;
}

const RyxPageVariables::Map& TalvoWidgetVars::pageVariables() { return RyxPageVariables::all(); }

void TalvoWidgetVars::wireMediaState() {
    static bool wired = false;
    // A reset clears the flag, so the next call wires the registries again.
    static const std::uint64_t joined =
        base::ResettableState::join("TalvoWidgetVars::wireMediaState", [] { wired = false; });
    (void)joined;
    // The flag is set before the wiring starts, so a call that comes back in during registration
    // returns at once.
    if (std::exchange(wired, true)) return;
    MediaStateRegistry::onRegister(
        [](const std::string& key, const RyxVariablePtr& notifier) { RyxPageVariables::enter(key, notifier); });
    MediaStateRegistry::setOnUnregister([](const std::string& key) { RyxPageVariables::remove(key); });
    // A resolved shake reading is read as a page variable from then on, without counting as a
    // new variable; it stops being one when its sensor goes.
    ShakeStateRegistry::onMaterialize().set([](const std::string& name, const RyxVariablePtr& notifier) {
        RyxPageVariables::enter(name, notifier, RyxPageVariables::Announce::no);
    });
    ShakeStateRegistry::onRemove().set([](const std::string& name) { RyxPageVariables::remove(name); });
}

const std::shared_ptr<base::ValueNotifier<std::int64_t>>& TalvoWidgetVars::variablesCreated() {
    return RyxPageVariables::variablesCreated();
}

std::vector<std::pair<std::string, base::Value>> TalvoWidgetVars::collectLocalVars() const {
    std::vector<std::pair<std::string, base::Value>> values;
    for (const std::string& name : localOrder_) {
        // The filter goes by name alone, so a declared `var-orientation` is left out as well.
        if (name == "orientation" || name == "is_portrait" || name == "is_landscape" || name.starts_with("rotation_") ||
            name.starts_with("total_rotation_"))
            continue;
        if (auto found = localVars_.find(name); found != localVars_.end())
            values.emplace_back(name, found->second->value());
    }
    return values;
}

std::string TalvoWidgetVars::resolveVars(std::string_view text) {
    return text.find('$') == std::string_view::npos ? std::string(text) : resolveVarsInString(text);
}

// Copies the text between matches and puts values in place of the references. The pattern takes
// dots greedily, so in `Hi $name.` the match includes the final dot; `rest` carries what the found
// reference did not use and is put back after the value.
std::string TalvoWidgetVars::resolveVarsInString(std::string_view text) {
    static const base::Regex pattern = base::Regex::compile(R"(\$([\w.]+))").value();
    std::string out;
    std::size_t last = 0;
    const auto find = [this](std::string_view n) { return getVarLower(n); };
    for (const base::RegexMatch& match : pattern.findAll(text)) {
        out.append(text.substr(last, match.start() - last));
        last = match.end();
        std::optional<RyxLongestRef> ref = longestVarRef(lowered(match.text(text, 1)), find);
        // An unknown reference vanishes from the text, because `last` has already moved past it:
        // `a $x b` becomes `a  b`, with both spaces kept.
        if (!ref) continue;
        appendValue(out, ref->variable->value());
        out += ref->rest;
    }
    out.append(text.substr(last));
    return out;
}

bool TalvoWidgetVars::missingRef(std::string_view text) {
    for (const base::RegexMatch& match : varOrIdRefPattern().findAll(text)) {
        // The pattern also matches references that do not begin with `$`; those are not judged
        // here.
        if (text[match.start()] != '$') continue;
        if (!getVar(match.text(text, 1))) return true;
    }
    return false;
}

std::vector<std::shared_ptr<base::Listenable>> TalvoWidgetVars::collectVarNotifiers(std::string_view text) {
    std::vector<std::shared_ptr<base::Listenable>> notifiers;
    if (RyxSmoother::usedIn(text))
        notifiers.emplace_back(std::shared_ptr<base::Listenable>(), &RyxSmoother::tick()); // not owned
    for (const base::RegexMatch& match : varOrIdRefPattern().findAll(text)) {
        RyxVariablePtr variable = getVar(match.text(text, 1));
        // A name unknown now adds nothing, so the list is a snapshot: a variable made later is
        // followed only after collecting again.
        if (!variable) continue;
        // Duplicates are found by address rather than by name, so two names that lead to one
        // variable give one entry.
        const bool seen = std::any_of(notifiers.begin(), notifiers.end(),
                                      [&](const auto& entry) { return entry.get() == variable.get(); });
        if (!seen) notifiers.push_back(std::move(variable));
    }
    return notifiers;
}

void TalvoWidgetVars::initialize() {
    const TagAttributes& attributes = host_.config().attributes();
    for (const auto& [key, value] : attributes) {
        auto put = [&, &value = value](auto& map, std::string_view rest, bool local) {
            std::string name = lowered(rest);
            auto variable = std::make_shared<RyxVariable>(parseRyxValue(value));
            // `var-a` and `data-a` share the name `a`: the one read later replaces the variable,
            // while the name keeps its first place in the order.
            if (local && !map.contains(name)) localOrder_.push_back(name);
            map[std::move(name)] = std::move(variable);
        };
        if (key.starts_with("var-")) put(localVars_, std::string_view(key).substr(4), true);
        else if (key.starts_with("data-")) put(localVars_, std::string_view(key).substr(5), true);
        else if (key.starts_with("global-")) put(globalVars_, std::string_view(key).substr(7), false);
    }

    const std::string& tag = host_.config().tagName();
    const std::string* name = exactAttribute(attributes, "name");
    // On the tags in `kNameMeansOther` the `name` attribute does not name a form control, so no
    // page variable is made for it.
    if (!name || name->empty() ||
        std::find(kNameMeansOther.begin(), kNameMeansOther.end(), tag) != kNameMeansOther.end())
        return;
    const std::string n = lowered(*name);
    const std::string scope = attributes.get("_name-scope");
    // Inside a scope too: a scope that took the name would hide the engine's variable below it.
    if (isEngineVariable(n))
        RyxWarnings::warn(RyxWarningKind::attribute, "name=\"" + *name + "\" is the engine's own $" + n +
                                                         " (names ignore case), so this field reads and writes it. "
                                                         "Pick another name.");
    if (scope == "local") return;
    // A range slider holds two values, so `name="price"` makes `price_min` and `price_max` and no
    // plain `price`. Each is checked separately, so one that exists keeps its value while the
    // other is made.
    if (tag == "range-slider") {
        auto [start, end] = rangeSliderStartEnd(attributes);
        for (const auto& [suffix, text] : {std::pair{"_min", start}, std::pair{"_max", end}})
            if (!RyxPageVariables::find(n + suffix))
                RyxPageVariables::create(n + suffix, parseRyxValue(text), RyxPageVariables::Announce::no);
        return;
    }
    // An existing page variable is left alone, so a control created again under the same name
    // finds the current value instead of resetting it to the initial one.
    if (!RyxPageVariables::find(n))
        RyxPageVariables::create(n, parseRyxValue(attributes.get("_name-initial")), RyxPageVariables::Announce::no);
}

RyxVariablePtr resolveVarFromContext(toolkit::BuildContext& context, std::string_view name) {
    const auto* frameWidget = context.getInheritedWidgetOfExactType<RyxVarScopeWidget>();
    const RyxVarScope* scope = frameWidget ? frameWidget->frame().get() : nullptr;
    std::string lower = lowered(name);
    if (scope) lower = RyxVarScope::aliased(scope, lower);
    if (scope)
        if (RyxVariablePtr found = RyxVarScope::lookupIn(scope, lower)) return found;
    // The nearest element's answer is final, even when it is null, since its lookup already goes
    // outwards to the page and the database. The steps below run only when no element encloses the
    // context.
    if (TalvoWidgetState* state = TalvoStateScope::enclosing(context)) return state->vars().getVar(lower);
    if (lower.starts_with("app.") && scope && RyxVarScope::insideInstance(scope)) lower.erase(0, 4);
    if (RyxVariablePtr page = RyxPageVariables::find(lower)) return page;
    if (lower.find('.') == std::string::npos) return databaseVar(lower);
    std::vector<std::string> segments = splitRyxPath(lower);
    for (std::size_t k = segments.size() - 1; k >= 1; --k) {
        std::string prefix = segments[0];
        for (std::size_t i = 1; i < k; ++i) prefix += "." + segments[i];
        RyxVariablePtr variable = RyxPageVariables::find(prefix);
        // Unlike `dottedVar`, a prefix with a plain value is passed over and a shorter one is
        // tried: with `a.b` at 5 and `a` a map, `a.b.c` follows `a`.
        if (!variable || !isContainerValue(variable->value())) continue;
        // Nothing caches this notifier, so each call makes a new one and the caller has to keep it
        // for as long as it listens.
        return std::make_shared<PathNotifier>(
            variable, std::vector<std::string>(segments.begin() + static_cast<std::ptrdiff_t>(k), segments.end()));
    }
    return databaseVar(lower);
}

} // namespace talvoapps
