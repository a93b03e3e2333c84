#include "talvoapps/src/controls/language/ryx_bound_value.h"

#include "talvoapps/src/controls/language/talvo_change_scope.h"

namespace talvoapps {

RyxBoundBinding::Bind RyxBoundBinding::follow(toolkit::BuildContext& context, std::function<void()> onChange) {
    const TalvoChangeScope* scope = TalvoChangeScope::of(context);
    RyxVariablePtr next = scope ? scope->boundVar() : nullptr;
    if (next == notifier_) return Bind::unchanged;
    bool hadOne = notifier_ != nullptr;
    listener_.reset();
    notifier_ = std::move(next);
    if (!notifier_) return Bind::unbound;
    listener_ = base::ListenerHandle(*notifier_, std::move(onChange));
    return hadOne ? Bind::rebound : Bind::first;
}

void RyxBoundBinding::release() {
    listener_.reset();
    notifier_.reset();
}

} // namespace talvoapps
