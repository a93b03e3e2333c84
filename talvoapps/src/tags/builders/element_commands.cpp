#include "talvoapps/src/tags/builders/element_commands.h"

namespace talvoapps {

ElementCommandSlot::~ElementCommandSlot() = default;

void ElementCommandSlot::bind(const std::string& id, const MediaCommandRegistry::Handler& handler, const void* owner) {
    if (id == id_) return;
    release(owner);
    id_ = id;
    if (!id_.empty()) MediaCommandRegistry::registerHandler(id_, handler, owner);
}

void ElementCommandSlot::release(const void* owner) {
    if (!id_.empty()) MediaCommandRegistry::unregisterHandler(id_, owner);
    id_.clear();
}

} // namespace talvoapps
