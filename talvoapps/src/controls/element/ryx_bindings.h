#pragma once

// The views through which an element's bindings follow their variables, each rebuilding only its
// own inner view:
// - RyxFollow: builds its view anew whenever one of its notifiers notifies;
// - LateShow and LateText: bindings made before some of their variables existed. They evaluate
//   as usual and, each time a variable comes into being anywhere (`variablesCreated`), gather
//   their notifiers again and follow the ones that now exist.
// Rebuilds asked for while a frame is being built run after it. UI thread only.

#include "base/notifier.h"
#include "base/value.h"
#include "toolkit/widgets/widget_of.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace talvoapps {

using RyxNotifiers = std::vector<std::shared_ptr<base::Listenable>>;

struct RyxFollowArgs {
    toolkit::KeyPtr key;
    RyxNotifiers notifiers;
    std::function<toolkit::WidgetPtr()> build;
};

class RyxFollow final : public toolkit::StatefulWidgetOf<RyxFollow, RyxFollowArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~RyxFollow() override;
    std::unique_ptr<toolkit::State<>> createState() const override;
    std::string debugName() const override { return "RyxFollow"; }
};

struct LateShowArgs {
    toolkit::KeyPtr key;
    std::function<bool()> evaluate; // also records the outcome on the element
    std::function<RyxNotifiers()> collect;
    toolkit::WidgetPtr child;
};

class LateShow final : public toolkit::StatefulWidgetOf<LateShow, LateShowArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~LateShow() override;
    std::unique_ptr<toolkit::State<>> createState() const override;
    std::string debugName() const override { return "LateShow"; }
};

struct LateTextArgs {
    toolkit::KeyPtr key;
    std::function<toolkit::WidgetPtr()> build;
    std::function<RyxNotifiers()> collect;
};

class LateText final : public toolkit::StatefulWidgetOf<LateText, LateTextArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~LateText() override;
    std::unique_ptr<toolkit::State<>> createState() const override;
    std::string debugName() const override { return "LateText"; }
};

/// A value that follows an expression over other notifiers: it works itself out again whenever
/// one of them notifies, keeps its last value when the work fails, and tells its listeners only
/// when the value changed.
class ComputedValue final : public base::ValueNotifier<base::Value> {
public:
    using Compute = std::function<std::optional<base::Value>()>;
    ComputedValue(RyxNotifiers dependencies, Compute compute);
    ~ComputedValue() override;
    ComputedValue(const ComputedValue&) = delete;
    ComputedValue& operator=(const ComputedValue&) = delete;

    const RyxNotifiers& dependencies() const { return dependencies_; }
    void recompute();
    /// Stops following the dependencies.
    void dispose();

private:
    RyxNotifiers dependencies_;
    Compute compute_;
    std::vector<base::ListenerId> listeners_;
};

/// Listens to a list of notifiers and calls one function when any notifies; stops on `reset`.
class RyxListening {
public:
    RyxListening() = default;
    RyxListening(const RyxListening&) = delete;
    RyxListening& operator=(const RyxListening&) = delete;
    ~RyxListening() { reset(); }

    void listen(const RyxNotifiers& notifiers, const std::function<void()>& onChange);
    void reset();
    /// Whether it follows exactly these notifiers (same count, same objects in order).
    bool follows(const RyxNotifiers& notifiers) const;

private:
    std::vector<std::pair<std::weak_ptr<base::Listenable>, base::ListenerId>> listeners_;
};

} // namespace talvoapps
