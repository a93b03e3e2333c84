#include "talvoapps/src/controls/language/ryx_page_variables.h"

#include "talvoapps/src/controls/language/persisted_globals.h"
#include "talvoapps/src/controls/language/ryx_text.h"
#include "talvoapps/src/controls/language/talvo_change_scope.h"
#include "talvoapps/src/controls/records/tag_data.h"

#include "base/hook.h"
#include "base/json.h"
#include "base/value.h"

#include <cstdint>

namespace talvoapps {

namespace {

struct PageState {
    RyxPageVariables::Map variables;
    std::shared_ptr<base::ValueNotifier<std::int64_t>> created = std::make_shared<base::ValueNotifier<std::int64_t>>(0);
    std::shared_ptr<const RyxRowSource> rowSource;
};

PageState& pageState() {
    static PageState instance;
    static const std::uint64_t joined =
        base::ResettableState::join("RyxPageVariables", [] { RyxPageVariables::reset(); });
    (void)joined;
    return instance;
}

std::optional<base::Value> jsonValue(std::string_view text) {
    auto value = base::parseJson(text);
    if (!value) return std::nullopt;
    return std::move(value).value();
}

/// The JSON text of a list or map, or none when it cannot be encoded.
std::optional<std::string> jsonText(const base::Value& value) {
    if (!PersistedGlobals::storable(value)) return std::nullopt;
    return base::dumpJson(value);
}

} // namespace

base::Value parseRyxValue(std::string_view text) {
    if (text.starts_with("json:")) {
        std::string_view rest = text.substr(5);
        return jsonValue(rest).value_or(base::Value(std::string(rest)));
    }
    if (text.size() >= 2 && (text.front() == '\'' || text.front() == '"') && text.back() == text.front())
        return base::Value(std::string(text.substr(1, text.size() - 2)));
    std::string_view trimmed = RyxText::trim(text);
    if (!trimmed.empty() && (trimmed.front() == '[' || trimmed.front() == '{')) {
        if (auto value = jsonValue(trimmed)) return *value;
    }
    if (text == "true" || text == "false") return base::Value(text == "true");
    if (auto number = RyxText::parse(trimmed)) {
        if (number->isInt) return base::Value(number->i);
        return base::Value(number->d);
    }
    return base::Value(std::string(text));
}

RyxElementVariables::~RyxElementVariables() = default;

const RyxPageVariables::Map& RyxPageVariables::all() { return pageState().variables; }

bool RyxPageVariables::isSystemName(std::string_view name) {
    if (name == "speaking" || name == "darkmode" || name == "dark-mode" || name == "dark_mode") return true;
    for (std::string_view prefix :
         {"darkmode.", "system.", "device.", "ad.", "review.", "sensor.", "fx.", "auth.", "engine.", "scroll."})
        if (name.starts_with(prefix)) return true;
    return false;
}

bool RyxPageVariables::isEngineName(std::string_view name) {
    return isSystemName(name) || name.starts_with("notify.") || name == "app.version" || name == "app.build" ||
           name == "app.name";
}

RyxVariablePtr RyxPageVariables::find(std::string_view name) {
    auto& variables = pageState().variables;
    auto found = variables.find(name);
    return found == variables.end() ? nullptr : found->second;
}

RyxVariablePtr RyxPageVariables::create(std::string_view name, base::Value initial, Announce announce) {
    if (auto existing = find(name)) return existing;
    auto variable = std::make_shared<RyxVariable>(std::move(initial));
    enter(name, variable, announce);
    return variable;
}

bool RyxPageVariables::enter(std::string_view name, RyxVariablePtr notifier, Announce announce) {
    auto& variables = pageState().variables;
    // One search of the map, which holds every reading of the page, finds the name or its place.
    auto found = variables.lower_bound(name);
    const bool present = found != variables.end() && found->first == name;
    if (present && found->second == notifier) return false;
    if (present) found->second = std::move(notifier);
    else variables.emplace_hint(found, std::string(name), std::move(notifier));
    if (announce == Announce::yes) {
        auto& created = *pageState().created;
        created.setValue(created.value() + 1);
    }
    return true;
}

void RyxPageVariables::remove(std::string_view name) {
    auto& variables = pageState().variables;
    if (auto found = variables.find(name); found != variables.end()) variables.erase(found);
}

bool RyxPageVariables::sameGlobal(const base::Value& current, const base::Value& declared) {
    bool currentIsTree = current.isList() || current.isMap();
    bool declaredIsTree = declared.isList() || declared.isMap();
    if (currentIsTree && declaredIsTree) {
        auto a = jsonText(current);
        auto b = jsonText(declared);
        return a && b && *a == *b;
    }
    return current == declared;
}

void RyxPageVariables::registerGlobalsElement(const TagAttributes& attributes) {
    bool persists = false;
    for (const auto& [name, value] : attributes) {
        if (RyxText::lowerAscii(name) == "persist") {
            persists = value != "false";
            break;
        }
    }
    PersistedGlobals* saved = persists ? &PersistedGlobals::current() : nullptr;
    std::map<std::string, RyxVariablePtr, std::less<>> kept;
    for (const auto& [rawName, text] : attributes) {
        std::string name = RyxText::lowerAscii(rawName);
        if (name == "id" || name == "style" || name == "class" || name == "persist") continue;
        base::Value value = saved && saved->hasSaved(name) ? saved->savedValue(name) : parseRyxValue(text);
        RyxVariablePtr variable = find(name);
        if (!variable) variable = create(name, std::move(value), Announce::no);
        else if (!sameGlobal(variable->value(), value)) variable->setValue(std::move(value));
        TalvoChangeScope::declaredGlobalNames().insert(name);
        if (saved) kept[name] = variable;
    }
    if (saved && !kept.empty()) saved->track(kept);
}

const std::shared_ptr<base::ValueNotifier<std::int64_t>>& RyxPageVariables::variablesCreated() {
    return pageState().created;
}

const RyxRowSource* RyxPageVariables::rowSource() { return pageState().rowSource.get(); }

void RyxPageVariables::setRowSource(std::shared_ptr<const RyxRowSource> source) {
    pageState().rowSource = std::move(source);
}

void RyxPageVariables::reset() {
    pageState().variables.clear();
    pageState().rowSource.reset();
}

} // namespace talvoapps
