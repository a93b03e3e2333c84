/*
 * Keeps one listener on the variable that the surrounding change scope binds, moving it when that
 * variable changes.
 */
#include "talvoapps/src/controls/ryx_bound_value.h"

#include "talvoapps/src/controls/talvo_change_scope.h"

namespace talvoapps {

RyxBoundBinding::Bind RyxBoundBinding::follow(toolkit::BuildContext& context, std::function<void()> onChange)
{
    const TalvoChangeScope* scope = TalvoChangeScope::of(context);
    RyxVariablePtr next = scope ? scope->boundVar() : nullptr;
    // Also the answer when there was no variable before and there is none now. The old listener
    // stays and the new callback is dropped.
    if (next == m_notifier)
        return Bind::unchanged;
    bool hadOne = m_notifier != nullptr;
    // The listener goes first, while the notifier it is attached to is still held.
    m_listener.reset();
    m_notifier = std::move(next);
    if (!m_notifier)
        return Bind::unbound;
    m_listener = base::ListenerHandle(*m_notifier, std::move(onChange));
    return hadOne ? Bind::rebound : Bind::first;
}

void RyxBoundBinding::release()
{
    m_listener.reset();
    m_notifier.reset();
}

} // namespace talvoapps
