#pragma once

// ElementRunHooks: what the countdown and the carousel need of the element run time and of the
// element readings, until those subsystems fill the hooks in at start:
//
// - hiddenIn: whether a context lies inside a show gate that hides its content
//   (`RyxShowGate::hiddenIn` unless a hook is set); the caller depends on the gate's marker.
// - fireEvent: hands an element's event ("done", "page") with its attributes to the run time,
//   which publishes the "event" reading and runs the element's action (`TagEvents::fire` unless a
//   hook is set).
// - publishReading / unpublishReadings: element readings under an element id, held by an owner
//   (`MediaStateRegistry` unless a hook is set).
//
// UI thread only.

#include "talvoapps/src/controls/records/tag_data.h"

#include "base/value.h"

#include <functional>
#include <string>
#include <vector>

namespace toolkit {
class BuildContext;
}

namespace talvoapps {

class ElementRunHooks {
public:
    struct Hooks {
        std::function<bool(toolkit::BuildContext& context)> hiddenIn;
        std::function<void(toolkit::BuildContext& context, const std::string& event, const TagAttributes& attributes)>
            fireEvent;
        std::function<void(const std::string& id, const std::string& name, const base::Value& value, const void* owner)>
            publishReading;
        std::function<void(const std::string& id, const std::vector<std::string>& names, const void* owner)>
            unpublishReadings;
    };

    /// Replaces the hooks; a hook left empty keeps the stand-in.
    static void setHooks(Hooks hooks);
    static void resetHooks();

    static bool hiddenIn(toolkit::BuildContext& context);
    static void fireEvent(toolkit::BuildContext& context, const std::string& event, const TagAttributes& attributes);
    /// Nothing when `id` is empty.
    static void publishReading(const std::string& id, const std::string& name, const base::Value& value,
                               const void* owner);
    /// Nothing when `id` or `names` is empty.
    static void unpublishReadings(const std::string& id, const std::vector<std::string>& names, const void* owner);
};

} // namespace talvoapps
