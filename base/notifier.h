#pragma once

// Change notification: the `Listenable` interface, `ChangeNotifier`, the RAII `ListenerHandle`,
// `ValueListenable<T>` / `ValueNotifier<T>` (an equal write notifies nobody) and the merged
// listenable that notifies when any of its sources does. Loop-thread objects.

#include <array>
#include <cstddef>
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

    /// Expires when this object is destroyed, so handles that outlive it leave it alone. Made
    /// when first asked for: most listenables are never watched through a handle.
    std::weak_ptr<void> lifetime() const;

private:
    mutable std::shared_ptr<int> lifetime_;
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
    bool hasListeners() const { return size_ > removed_; }
    /// Drops every listener; later adds are refused (and logged) and notifications do nothing.
    void dispose();
    bool isDisposed() const { return disposed_; }

private:
    struct Entry {
        ListenerId id = 0;
        std::function<void()> fn;
        bool removed = false; // its place is kept (and skipped) until the next compaction
    };
    /// A running `notifyListeners`, on its caller's stack; the destructor marks every one.
    struct Round {
        Round* outer;
        bool destroyed = false;
    };
    static constexpr std::size_t kInline = 2;

    Entry& at(std::size_t i) { return i < kInline ? inline_[i] : more_[i - kInline]; }
    void push(Entry entry);
    void popBack();
    /// The place of the listener `id`, or `size_`. Places hold ids in ascending order.
    std::size_t placeOf(ListenerId id);
    /// Closes the gaps that removals left, keeping the order.
    void compact();

    // Listeners in the order they were added: the first two inside the notifier, the rest in
    // `more_`. A removal marks its place: during a round so that the round's places hold, and
    // otherwise so that taking thousands of listeners off one notifier (a page's elements going
    // away together) stays linear; the marked places are closed up once they are half of them.
    std::array<Entry, kInline> inline_;
    std::vector<Entry> more_;
    std::size_t size_ = 0;
    std::size_t removed_ = 0; // marked places
    Round* round_ = nullptr;  // the innermost running round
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
