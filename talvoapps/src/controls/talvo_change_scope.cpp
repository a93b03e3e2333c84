/*
 * Hands a change callback, a bound variable and a reading setter down the widget tree: a
 * descendant that fetches the scope through its build context also depends on it, and so rebuilds
 * when one of the three is replaced.
 */
#include "talvoapps/src/controls/talvo_change_scope.h"

#include "toolkit/widgets/element.h"

namespace talvoapps {

TalvoChangeScope::TalvoChangeScope(Args args)
    : InheritedWidget(std::move(args.key), std::move(args.child))
    , m_onChange(std::move(args.onChange))
    , m_boundVar(std::move(args.boundVar))
    , m_setReading(std::move(args.setReading))
{
}

TalvoChangeScope::~TalvoChangeScope() = default;

toolkit::WidgetPtr TalvoChangeScope::make(Args args) { return std::make_shared<const TalvoChangeScope>(std::move(args)); }

const TalvoChangeScope* TalvoChangeScope::of(toolkit::BuildContext& context)
{
    return context.dependOnInheritedWidgetOfExactType<TalvoChangeScope>();
}

void TalvoChangeScope::notifyChange(std::string_view value, const base::Value& previous, const base::Value& details) const
{
    // The holder may be null and the callable in it empty; either way the change is dropped.
    if (m_onChange && *m_onChange)
        (*m_onChange)(value, previous, details);
}

bool TalvoChangeScope::updateShouldNotify(const toolkit::InheritedWidget& oldWidget) const
{
    const auto& old = static_cast<const TalvoChangeScope&>(oldWidget);
    return old.m_onChange != m_onChange || old.m_boundVar != m_boundVar || old.m_setReading != m_setReading;
}

std::set<std::string, std::less<>>& TalvoChangeScope::declaredGlobalNames()
{
    // One set for the whole process, made on the first call.
    static std::set<std::string, std::less<>> names;
    return names;
}

} // namespace talvoapps
