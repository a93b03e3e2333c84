#pragma once

// Identity of a widget among its siblings. Elements are matched on rebuild by widget type and
// key: two keys match when `Key::same` says so (value keys by type and value, object keys by
// the identity of the object, unique keys only with themselves). Global keys live in widgets.

#include <cstddef>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <type_traits>
#include <typeinfo>

namespace toolkit {

class Key {
public:
    virtual ~Key();
    virtual bool equals(const Key& other) const = 0;
    virtual std::size_t hash() const = 0;
    virtual std::string toString() const = 0;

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
        if constexpr (detail::Streamable<T>::value) {
            std::ostringstream out;
            out << "[" << value_ << "]";
            return out.str();
        }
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
