#pragma once

// Tickers for widget states. `TickerMode` turns the tickers of a subtree off (muted) and on;
// a host wraps its tree in one that follows window visibility. `StateTickerProvider` makes
// tickers for one State and keeps them muted as the nearest TickerMode says;
// `TickerProviderStateMixin<W>` is a State<W> that is its own TickerProvider:
//
//     class MyState : public TickerProviderStateMixin<MyWidget> {
//         void initState() override { controller = std::make_shared<AnimationController>(300ms, this); }
//     };

#include "toolkit/animation/ticker.h"
#include "toolkit/widgets/framework.h"

#include <memory>
#include <set>

namespace toolkit {

struct TickerModeArgs {
    KeyPtr key;
    bool enabled = true;
    WidgetPtr child;
};

class TickerMode final : public InheritedWidget {
public:
    using Args = TickerModeArgs;
    explicit TickerMode(Args a) : InheritedWidget(a.key, a.child), args(std::move(a)) {}
    static WidgetPtr make(Args a) { return std::make_shared<const TickerMode>(std::move(a)); }
    bool updateShouldNotify(const InheritedWidget& oldWidget) const override;
    /// Whether tickers under `context` may tick (true without a TickerMode above), and rebuild
    /// `context` when that changes.
    static bool of(BuildContext& context);
    const Args args;
};

class StateTickerProvider final : public TickerProvider {
public:
    explicit StateTickerProvider(State<>& state) : state_(state) {}
    ~StateTickerProvider() override;
    std::unique_ptr<Ticker> createTicker(TickerCallback onTick) override;
    /// Re-reads TickerMode (call from didChangeDependencies) and mutes or unmutes the tickers.
    void updateMuted();
    int liveTickers() const { return registry_ ? static_cast<int>(registry_->tickers.size()) : 0; }

    struct Registry {
        std::set<Ticker*> tickers;
    };

private:
    State<>& state_;
    std::shared_ptr<Registry> registry_; // made with the first ticker: many states never make one
    bool muted_ = false;
    bool knowsMode_ = false;
};

template <typename W>
class TickerProviderStateMixin : public State<W>, public TickerProvider {
public:
    std::unique_ptr<Ticker> createTicker(TickerCallback onTick) override {
        return tickers_.createTicker(std::move(onTick));
    }
    void didChangeDependencies() override {
        State<W>::didChangeDependencies();
        tickers_.updateMuted();
    }

private:
    StateTickerProvider tickers_{*this};
};

/// The same helper; states with one controller use this name.
template <typename W>
using SingleTickerProviderStateMixin = TickerProviderStateMixin<W>;

} // namespace toolkit
