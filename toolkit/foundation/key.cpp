#include "toolkit/foundation/key.h"

#include <cstdio>

namespace toolkit {

Key::~Key() = default;
LocalKey::~LocalKey() = default;

bool ObjectKey::equals(const Key& other) const {
    auto* o = dynamic_cast<const ObjectKey*>(&other);
    return o && o->identity_ == identity_;
}

std::string ObjectKey::toString() const {
    char buf[40];
    std::snprintf(buf, sizeof buf, "[ObjectKey %p]", identity_);
    return buf;
}

std::string UniqueKey::toString() const {
    char buf[40];
    std::snprintf(buf, sizeof buf, "[#%p]", static_cast<const void*>(this));
    return buf;
}

} // namespace toolkit
