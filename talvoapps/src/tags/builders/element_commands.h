#pragma once

// ElementCommandSlot: the command handler an element state keeps under its element's id. `bind`
// registers the handler under an id, moves it when the id changes and drops it for an empty id;
// `release` removes it, only when this state is still the registered owner. UI thread only.

#include "talvoapps/src/controls/language/element_readings.h"

#include <string>

namespace talvoapps {

class ElementCommandSlot {
public:
    ElementCommandSlot() = default;
    ElementCommandSlot(const ElementCommandSlot&) = delete;
    ElementCommandSlot& operator=(const ElementCommandSlot&) = delete;
    ~ElementCommandSlot();

    /// Registers `handler` under `id` for `owner`, first removing it from the id it held before;
    /// nothing when the id is unchanged.
    void bind(const std::string& id, const MediaCommandRegistry::Handler& handler, const void* owner);
    void release(const void* owner);
    const std::string& id() const { return id_; }

private:
    std::string id_;
};

} // namespace talvoapps
