#include "toolkit/animation/ticker_provider.h"

namespace toolkit {

namespace {

// A ticker that leaves its provider's registry when destroyed (the controller owns it and may
// outlive the state's provider, hence the shared registry).
class RegisteredTicker final : public Ticker {
public:
    RegisteredTicker(TickerCallback onTick, std::shared_ptr<StateTickerProvider::Registry> registry)
        : Ticker(std::move(onTick)), registry_(std::move(registry)) {
        registry_->tickers.insert(this);
    }
    ~RegisteredTicker() override { registry_->tickers.erase(this); }

private:
    std::shared_ptr<StateTickerProvider::Registry> registry_;
};

} // namespace

bool TickerMode::updateShouldNotify(const InheritedWidget& oldWidget) const {
    return static_cast<const TickerMode&>(oldWidget).args.enabled != args.enabled;
}

bool TickerMode::of(BuildContext& context) {
    const TickerMode* mode = context.dependOnInheritedWidgetOfExactType<TickerMode>();
    return !mode || mode->args.enabled;
}

StateTickerProvider::~StateTickerProvider() = default;

std::unique_ptr<Ticker> StateTickerProvider::createTicker(TickerCallback onTick) {
    if (!knowsMode_ && state_.mounted()) {
        // Before the first didChangeDependencies: read the mode without depending on it.
        const TickerMode* mode = state_.context().getInheritedWidgetOfExactType<TickerMode>();
        muted_ = mode && !mode->args.enabled;
    }
    if (!registry_) registry_ = std::make_shared<Registry>();
    auto ticker = std::make_unique<RegisteredTicker>(std::move(onTick), registry_);
    ticker->setMuted(muted_);
    return ticker;
}

void StateTickerProvider::updateMuted() {
    if (!state_.mounted()) return;
    knowsMode_ = true;
    muted_ = !TickerMode::of(state_.context());
    if (registry_)
        for (Ticker* t : registry_->tickers) t->setMuted(muted_);
}

} // namespace toolkit
