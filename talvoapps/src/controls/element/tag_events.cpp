#include "talvoapps/src/controls/element/tag_events.h"

#include "talvoapps/src/controls/element/hypermedia_controls.h"
#include "talvoapps/src/controls/element/hypermedia_state_scope.h"
#include "talvoapps/src/controls/language/element_readings.h"
#include "talvoapps/src/controls/records/tag_data.h"

#include "toolkit/widgets/element.h"

namespace talvoapps {

namespace {

/// The state whose element the context is, else the nearest enclosing one.
TalvoWidgetState* runnerOf(toolkit::BuildContext& context) {
    if (auto* element = dynamic_cast<toolkit::StatefulElement*>(&context))
        if (auto* own = dynamic_cast<TalvoWidgetState*>(element->state())) return own;
    return TalvoStateScope::enclosing(context);
}

} // namespace

std::vector<OnEvent> TagEvents::parseOnEvents(const TagAttributes& attributes) {
    std::vector<OnEvent> events;
    for (const auto& [key, value] : attributes) {
        if (!key.starts_with("@on.")) continue;
        std::string_view rest = std::string_view(key).substr(4);
        const std::size_t dot = rest.find('.');
        OnEvent event{.name = std::string(rest.substr(0, dot)), .statements = value};
        if (dot != std::string_view::npos) {
            std::string_view qualifier = rest.substr(dot + 1);
            event.qualifier = std::string(qualifier.substr(0, qualifier.find('.')));
        }
        events.push_back(std::move(event));
    }
    return events;
}

void TagEvents::fire(toolkit::BuildContext& context, std::string_view event, const TagAttributes& attributes,
                     const base::ValueMap* data) {
    if (const std::string* id = exactAttribute(attributes, "id"); id && !id->empty()) {
        RyxVariablePtr reading = MediaStateRegistry::get(*id + ".event");
        if (!reading) reading = MediaStateRegistry::registerReading(*id, "event", base::Value(""));
        reading->setValue(base::Value(event));
    }
    const std::string eventName(event);
    const std::string* handler = exactAttribute(attributes, "action-" + eventName);
    if (!handler) handler = exactAttribute(attributes, "@on." + eventName);
    if (!handler || handler->empty()) return;
    TalvoWidgetState* state = runnerOf(context);
    if (!state) return;
    if (data) state->setEventData(*data);
    const std::string statements = *handler; // the handler may rebuild the element and its attributes
    state->dispatchAction(statements);
}

} // namespace talvoapps
