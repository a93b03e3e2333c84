#include "talvoapps/src/tags/builders/element_run_hooks.h"

#include "talvoapps/src/controls/control_tags/apps_build_runtime.h"

#include "talvoapps/src/controls/element/tag_events.h"
#include "talvoapps/src/controls/language/element_readings.h"

#include "base/hook.h"

namespace talvoapps {

namespace {

base::Hook<ElementRunHooks::Hooks>& hook() {
    static base::Hook<ElementRunHooks::Hooks> instance("ElementRunHooks");
    return instance;
}

const ElementRunHooks::Hooks& stored() { return hook().get(); }

} // namespace

void ElementRunHooks::setHooks(Hooks hooks) { hook().set(std::move(hooks)); }

void ElementRunHooks::resetHooks() { hook().reset(); }

bool ElementRunHooks::hiddenIn(toolkit::BuildContext& context) {
    const Hooks& hooks = stored();
    return hooks.hiddenIn ? hooks.hiddenIn(context) : RyxShowGate::hiddenIn(context);
}

void ElementRunHooks::fireEvent(toolkit::BuildContext& context, const std::string& event,
                                const TagAttributes& attributes) {
    if (const Hooks& hooks = stored(); hooks.fireEvent) hooks.fireEvent(context, event, attributes);
    else TagEvents::fire(context, event, attributes);
}

void ElementRunHooks::publishReading(const std::string& id, const std::string& name, const base::Value& value,
                                     const void* owner) {
    if (id.empty()) return;
    if (const Hooks& hooks = stored(); hooks.publishReading) hooks.publishReading(id, name, value, owner);
    else MediaStateRegistry::registerReading(id, name, value, {}, owner)->setValue(value);
}

void ElementRunHooks::unpublishReadings(const std::string& id, const std::vector<std::string>& names,
                                        const void* owner) {
    if (id.empty() || names.empty()) return;
    if (const Hooks& hooks = stored(); hooks.unpublishReadings) hooks.unpublishReadings(id, names, owner);
    else MediaStateRegistry::unregisterProperties(id, names, owner);
}

} // namespace talvoapps
