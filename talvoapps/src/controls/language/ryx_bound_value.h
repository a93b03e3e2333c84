#pragma once

// RyxBoundValue: the mixin of form-control states that follow a bound variable. It finds the
// variable through the change scope above the state (`TalvoChangeScope::boundVar`), listens to it,
// and hands its value to the state on the first bind, on every change and on a rebind to another
// variable; a scope that goes away leaves the state showing what it shows. The state never sets
// the variable itself: the user's changes go out through the change scope.
//
//     class SwitchState final : public RyxBoundValue<toolkit::State<RyxSwitch>> {
//         void applyBoundValue(const base::Value& value) override { … setState … }
//         void dispose() override { /* own clean-up */ RyxBoundValue::dispose(); }
//     };
//
// UI thread only.

#include "talvoapps/src/controls/language/ryx_path.h"

#include "base/notifier.h"
#include "base/value.h"
#include "toolkit/widgets/widget.h"

#include <functional>

namespace talvoapps {

/// The binding itself, apart from the state it serves.
class RyxBoundBinding {
public:
    enum class Bind { unchanged, first, rebound, unbound };

    /// Follows the scope's bound variable (none without a scope); `onChange` runs on each change of
    /// the followed variable. Answers how the binding moved.
    Bind follow(toolkit::BuildContext& context, std::function<void()> onChange);
    /// Stops listening.
    void release();

    const RyxVariablePtr& notifier() const { return notifier_; }

private:
    RyxVariablePtr notifier_;
    base::ListenerHandle listener_;
};

template <typename StateBase>
class RyxBoundValue : public StateBase {
public:
    void didChangeDependencies() override {
        StateBase::didChangeDependencies();
        auto bind = binding_.follow(this->context(), [this] { ryxOnBound(); });
        if (bind == RyxBoundBinding::Bind::first) applyBoundValue(binding_.notifier()->value());
        else if (bind == RyxBoundBinding::Bind::rebound) applyReboundValue(binding_.notifier()->value());
    }

    /// States that override it call this after their own clean-up.
    void dispose() override {
        binding_.release();
        StateBase::dispose();
    }

protected:
    /// Shows the variable's value (none included).
    virtual void applyBoundValue(const base::Value& value) = 0;
    /// Shows the value of a variable that replaced an earlier one; the first form by default.
    virtual void applyReboundValue(const base::Value& value) { applyBoundValue(value); }

    /// The followed variable, or null.
    const RyxVariablePtr& boundNotifier() const { return binding_.notifier(); }

private:
    void ryxOnBound() {
        if (this->mounted() && binding_.notifier()) applyBoundValue(binding_.notifier()->value());
    }

    RyxBoundBinding binding_;
};

} // namespace talvoapps
