#pragma once

// TalvoChangeScope: the inherited scope through which a form control (input, switch, slider,
// select, picker, drawing surface, …) reports its changes to the element that wraps it, and finds
// the variable that element is bound to. The element run time places one around an element that
// has a name, a bound variable, readings or change handlers.
//
// Also the process-wide set of names declared in `<globals>` elements, which form naming leaves
// bound to their globals.
//
// UI thread only; immutable once built.

#include "talvoapps/src/controls/language/ryx_path.h"

#include "base/value.h"
#include "toolkit/widgets/widget.h"

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>

namespace toolkit {
class BuildContext;
}

namespace talvoapps {

class TalvoChangeScope final : public toolkit::InheritedWidget {
public:
    /// (new value as text, previous value, details: none or a map such as {"filename", "type"}).
    using ChangeCallback =
        std::function<void(std::string_view value, const base::Value& previous, const base::Value& details)>;
    /// (reading key, value): publishes a reading of the element under its id.
    using ReadingPublisher = std::function<void(std::string_view key, const base::Value& value)>;

    /// Callbacks are shared so that a rebuilt scope with the same ones compares equal.
    struct Args {
        toolkit::KeyPtr key;
        std::shared_ptr<const ChangeCallback> onChange;
        RyxVariablePtr boundVar;
        std::shared_ptr<const ReadingPublisher> setReading;
        toolkit::WidgetPtr child;
    };

    explicit TalvoChangeScope(Args args);
    ~TalvoChangeScope() override;
    static toolkit::WidgetPtr make(Args args);

    /// The nearest scope above the context, or null; the caller depends on it.
    static const TalvoChangeScope* of(toolkit::BuildContext& context);

    /// Tells the wrapping element of a change; does nothing without a callback.
    void notifyChange(std::string_view value, const base::Value& previous, const base::Value& details = {}) const;

    const std::shared_ptr<const ChangeCallback>& onChange() const { return onChange_; }
    const RyxVariablePtr& boundVar() const { return boundVar_; }
    const std::shared_ptr<const ReadingPublisher>& setReading() const { return setReading_; }

    /// Notifies unless callback, bound variable and publisher are all the same objects as before.
    bool updateShouldNotify(const toolkit::InheritedWidget& oldWidget) const override;
    std::string debugName() const override { return "TalvoChangeScope"; }

    /// Lower-case names declared in `<globals>` elements; names are added and never removed.
    static std::set<std::string, std::less<>>& declaredGlobalNames();

private:
    std::shared_ptr<const ChangeCallback> onChange_;
    RyxVariablePtr boundVar_;
    std::shared_ptr<const ReadingPublisher> setReading_;
};

} // namespace talvoapps
