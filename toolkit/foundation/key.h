#pragma once

// Identity of a widget among its siblings. Elements are matched on rebuild by widget type and
// key: two keys match when `Key::same` says so (value keys by type and value, object keys by
// the identity of the object, unique keys only with themselves). Global keys live in widgets.

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>

namespace toolkit {

class GlobalKeyBase;

class Key {
public:
    virtual ~Key();
    virtual bool equals(const Key& other) const = 0;
    virtual std::size_t hash() const = 0;
    virtual std::string toString() const = 0;
    /// This key as a global key (null when it is not one); cheaper than a cast as elements mount.
    virtual const GlobalKeyBase* asGlobalKey() const { return nullptr; }

    /// Both absent, or both present and equal.
    static bool same(const Key* a, const Key* b) {
        if (a == b) return true;
        if (!a || !b) return false;
        return a->equals(*b);
    }
    static bool same(const std::shared_ptr<const Key>& a, const std::shared_ptr<const Key>& b) {
        return same(a.get(), b.get());
    }
};

using KeyPtr = std::shared_ptr<const Key>;

/// A key that is only compared with its siblings' keys.
class LocalKey : public Key {
public:
    ~LocalKey() override;
};

namespace detail {
template <typename T, typename = void>
struct Hashable : std::false_type {};
template <typename T>
struct Hashable<T, std::void_t<decltype(std::hash<T>{}(std::declval<const T&>()))>> : std::true_type {};
template <typename T, typename = void>
struct Streamable : std::false_type {};
template <typename T>
struct Streamable<T, std::void_t<decltype(std::declval<std::ostream&>() << std::declval<const T&>())>>
    : std::true_type {};

// A key's value in brackets, as a stream writes it. Written out of line so that this header, which
// most of the tree includes, needs no stream headers: texts, numbers and characters go by value,
// other types through `write`, which applies their own `operator<<`.
std::string bracketedKeyText(std::string_view text);
std::string bracketedKeyText(long long number);
std::string bracketedKeyText(unsigned long long number);
std::string bracketedKeyText(long double number);
std::string bracketedKeyText(const void* value, void (*write)(std::ostream&, const void*));

template <typename T>
std::string bracketedKeyText(const T& value) {
    if constexpr (std::is_same_v<T, char> || std::is_same_v<T, signed char> || std::is_same_v<T, unsigned char>)
        return bracketedKeyText(std::string_view(reinterpret_cast<const char*>(&value), 1));
    else if constexpr (std::is_convertible_v<const T&, std::string_view>)
        return bracketedKeyText(std::string_view(value));
    else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>)
        return bracketedKeyText(static_cast<long long>(value));
    else if constexpr (std::is_integral_v<T>) return bracketedKeyText(static_cast<unsigned long long>(value));
    else if constexpr (std::is_floating_point_v<T>) return bracketedKeyText(static_cast<long double>(value));
    else return bracketedKeyText(&value, [](std::ostream& out, const void* v) { out << *static_cast<const T*>(v); });
}
} // namespace detail

/// Equal when the other key is a ValueKey of the same T holding an equal value.
template <typename T>
class ValueKey final : public LocalKey {
public:
    explicit ValueKey(T value) : value_(std::move(value)) {}
    const T& value() const { return value_; }

    bool equals(const Key& other) const override {
        auto* o = dynamic_cast<const ValueKey<T>*>(&other);
        return o && o->value_ == value_;
    }
    std::size_t hash() const override {
        if constexpr (detail::Hashable<T>::value) return std::hash<T>{}(value_);
        return typeid(T).hash_code();
    }
    std::string toString() const override {
        if constexpr (std::is_arithmetic_v<T> || std::is_convertible_v<const T&, std::string_view> ||
                      detail::Streamable<T>::value)
            return detail::bracketedKeyText(value_);
        return "[ValueKey]";
    }

private:
    T value_;
};

/// Equal when the other key refers to the same object (identity, not value).
class ObjectKey final : public LocalKey {
public:
    /// Keeps the object alive for as long as the key lives.
    explicit ObjectKey(std::shared_ptr<const void> object) : object_(std::move(object)), identity_(object_.get()) {}
    /// Compares by address only; the caller keeps the object alive.
    explicit ObjectKey(const void* identity) : identity_(identity) {}
    const void* identity() const { return identity_; }

    bool equals(const Key& other) const override;
    std::size_t hash() const override { return std::hash<const void*>{}(identity_); }
    std::string toString() const override;

private:
    std::shared_ptr<const void> object_;
    const void* identity_ = nullptr;
};

/// Equal only to itself.
class UniqueKey final : public LocalKey {
public:
    bool equals(const Key& other) const override { return this == &other; }
    std::size_t hash() const override { return std::hash<const void*>{}(this); }
    std::string toString() const override;
};

template <typename T>
KeyPtr valueKey(T value) {
    return std::make_shared<ValueKey<T>>(std::move(value));
}
/// A text key, the usual kind written in markup.
inline KeyPtr makeKey(std::string text) { return valueKey<std::string>(std::move(text)); }

/// Hash and equality over KeyPtr for unordered containers keyed by key value.
struct KeyPtrHash {
    std::size_t operator()(const KeyPtr& k) const { return k ? k->hash() : 0; }
};
struct KeyPtrEqual {
    bool operator()(const KeyPtr& a, const KeyPtr& b) const { return Key::same(a, b); }
};

} // namespace toolkit
