#include "talvoapps/src/controls/language/talvo_change_scope.h"

#include "toolkit/widgets/element.h"

namespace talvoapps {

TalvoChangeScope::TalvoChangeScope(Args args)
    : InheritedWidget(std::move(args.key), std::move(args.child)), onChange_(std::move(args.onChange)),
      boundVar_(std::move(args.boundVar)), setReading_(std::move(args.setReading)) {}

TalvoChangeScope::~TalvoChangeScope() = default;

toolkit::WidgetPtr TalvoChangeScope::make(Args args) {
    return std::make_shared<const TalvoChangeScope>(std::move(args));
}

const TalvoChangeScope* TalvoChangeScope::of(toolkit::BuildContext& context) {
    return context.dependOnInheritedWidgetOfExactType<TalvoChangeScope>();
}

void TalvoChangeScope::notifyChange(std::string_view value, const base::Value& previous,
                                    const base::Value& details) const {
    if (onChange_ && *onChange_) (*onChange_)(value, previous, details);
}

bool TalvoChangeScope::updateShouldNotify(const toolkit::InheritedWidget& oldWidget) const {
    const auto& old = static_cast<const TalvoChangeScope&>(oldWidget);
    return old.onChange_ != onChange_ || old.boundVar_ != boundVar_ || old.setReading_ != setReading_;
}

std::set<std::string, std::less<>>& TalvoChangeScope::declaredGlobalNames() {
    static std::set<std::string, std::less<>> names;
    return names;
}

} // namespace talvoapps
