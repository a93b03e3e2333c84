/*
 * Keeps the page's variables by name in one process-wide state, with a counter that tells
 * listeners when a variable was added and an optional row source.
 */
#include "talvoapps/src/controls/ryx_page_variables.h"

namespace talvoapps {

namespace {

struct PageState {
    RyxPageVariables::Map variables;
    std::shared_ptr<base::ValueNotifier<std::int64_t>> created = std::make_shared<base::ValueNotifier<std::int64_t>>(0);
    std::shared_ptr<const RyxRowSource> rowSource;
};

PageState& state()
{
    static PageState instance;
    return instance;
}

} // namespace

RyxElementVariables::~RyxElementVariables() = default;

const RyxPageVariables::Map& RyxPageVariables::all() { return state().variables; }

RyxVariablePtr RyxPageVariables::find(std::string_view name)
{
    auto& variables = state().variables;
    auto found = variables.find(name);
    return found == variables.end() ? nullptr : found->second;
}

// An existing variable is returned as it is: the initial value is ignored and nothing is
// announced.
RyxVariablePtr RyxPageVariables::create(std::string_view name, base::Value initial, Announce announce)
{
    if (auto existing = find(name))
        return existing;
    auto variable = std::make_shared<RyxVariable>(std::move(initial));
    state().variables.emplace(std::string(name), variable);
    if (announce == Announce::no)
        return variable;
    // The variable is already in the map at this point, so a listener that looks it up finds it.
    auto& created = *state().created;
    created.setValue(created.value() + 1);
    return variable;
}

const std::shared_ptr<base::ValueNotifier<std::int64_t>>& RyxPageVariables::variablesCreated() { return state().created; }

const RyxRowSource* RyxPageVariables::rowSource() { return state().rowSource.get(); }

void RyxPageVariables::setRowSource(std::shared_ptr<const RyxRowSource> source) { state().rowSource = std::move(source); }

// The creation counter keeps its value and its listeners, so those who follow it need not
// subscribe again after a reset.
void RyxPageVariables::reset()
{
    state().variables.clear();
    state().rowSource.reset();
}

} // namespace talvoapps
