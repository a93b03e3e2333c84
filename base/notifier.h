#pragma once

// Change notification: the `Listenable` interface, `ChangeNotifier`, the RAII `ListenerHandle`,
// `ValueListenable<T>` / `ValueNotifier<T>` (an equal write notifies nobody) and the merged
// listenable that notifies when any of its sources does. Loop-thread objects.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

namespace base {

using ListenerId = std::uint64_t;

class Listenable {
public:
    virtual ~Listenable();

    /// Registers `listener`; the id removes it again. Ids are never 0.
    virtual ListenerId addListener(std::function<void()> listener) = 0;
    /// Removes a listener; an unknown id is ignored.
    virtual void removeListener(ListenerId id) = 0;

    /// A listenable that notifies its listeners whenever any of `sources` notifies. It does not
    /// own the sources; a source destroyed first is simply no longer heard.
    static std::shared_ptr<Listenable> merge(std::vector<Listenable*> sources);

    /// Expires when this object is destroyed, so handles that outlive it leave it alone.
    std::weak_ptr<void> lifetime() const { return lifetime_; }

private:
    std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
};

/// Removes its listener when destroyed (or on `reset`). Move-only.
class [[nodiscard]] ListenerHandle {
public:
    ListenerHandle() = default;
    ListenerHandle(Listenable& source, std::function<void()> listener);
    ~ListenerHandle() { reset(); }
    ListenerHandle(ListenerHandle&& other) noexcept;
    ListenerHandle& operator=(ListenerHandle&& other) noexcept;
    ListenerHandle(const ListenerHandle&) = delete;
    ListenerHandle& operator=(const ListenerHandle&) = delete;

    void reset();
    bool isListening() const { return source_ != nullptr && !alive_.expired(); }

private:
    Listenable* source_ = nullptr;
    std::weak_ptr<void> alive_;
    ListenerId id_ = 0;
};

/// Listeners called in the order they were added. During `notifyListeners` a listener may remove
/// itself or any other listener (a removed one is not called), add listeners (called from the
/// next notification on), or destroy the notifier (the round stops). A listener that throws is
/// logged ("[ChangeNotifier] …") and the others are still called.
class ChangeNotifier : public virtual Listenable {
public:
    ChangeNotifier() = default;
    ~ChangeNotifier() override;
    ChangeNotifier(const ChangeNotifier&) = delete;
    ChangeNotifier& operator=(const ChangeNotifier&) = delete;

    ListenerId addListener(std::function<void()> listener) override;
    void removeListener(ListenerId id) override;
    void notifyListeners();
    bool hasListeners() const { return !listeners_.empty(); }
    /// Drops every listener; later adds are refused (and logged) and notifications do nothing.
    void dispose();
    bool isDisposed() const { return disposed_; }

private:
    struct Entry {
        ListenerId id;
        std::shared_ptr<std::function<void()>> fn; // reset when removed, so a running round skips it
    };
    std::vector<Entry> listeners_;
    ListenerId nextId_ = 1;
    bool disposed_ = false;
};

/// A listenable that holds a current value.
template <typename T>
class ValueListenable : public virtual Listenable {
public:
    ~ValueListenable() override = default;
    virtual const T& value() const = 0;
};

/// Holds a value and notifies when `setValue` changes it (compared with `operator==`).
template <typename T>
class ValueNotifier : public ChangeNotifier, public ValueListenable<T> {
public:
    ValueNotifier() = default;
    explicit ValueNotifier(T initial) : value_(std::move(initial)) {}
    ~ValueNotifier() override = default;

    const T& value() const override { return value_; }
    /// Virtual so that a notifier bound to a path inside another value can write through it.
    virtual void setValue(T value) {
        if (value == value_) return;
        value_ = std::move(value);
        notifyListeners();
    }

private:
    T value_{};
};

} // namespace base
