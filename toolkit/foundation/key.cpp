/*
 * Supplies the out-of-line parts of the keys: comparison of object keys by address, and the
 * bracketed texts. The header's bracketedKeyText template picks an overload here by the value's
 * type, and each overload builds its text in a string stream.
 */
#include "toolkit/foundation/key.h"

#include <cstdio>
#include <sstream>

namespace toolkit {

Key::~Key() = default;
LocalKey::~LocalKey() = default;

bool ObjectKey::equals(const Key& other) const {
    auto* o = dynamic_cast<const ObjectKey*>(&other);
    // Two keys with a null identity match as well, since just the addresses are compared.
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

namespace detail {

namespace {

template <typename T>
std::string bracketed(const T& value) {
    std::ostringstream out;
    out << "[" << value << "]";
    return out.str();
}

} // namespace

std::string bracketedKeyText(std::string_view text) { return bracketed(text); }
std::string bracketedKeyText(long long number) { return bracketed(number); }
std::string bracketedKeyText(unsigned long long number) { return bracketed(number); }
std::string bracketedKeyText(long double number) { return bracketed(number); }

std::string bracketedKeyText(const void* value, void (*write)(std::ostream&, const void*)) {
    std::ostringstream out;
    out << "[";
    // The function casts the erased pointer back to its real type, so value and write must belong
    // to the same type.
    write(out, value);
    out << "]";
    return out.str();
}

} // namespace detail

} // namespace toolkit
