#include "talvoapps/src/controls/element/behavior_scope.h"

#include "base/ascii.h"
#include "toolkit/widgets/element.h"
#include "toolkit/widgets/framework.h"

#include <algorithm>

namespace talvoapps {

namespace {

/// The switched-off keys of a subtree.
class BehaviorScopeInherited final : public toolkit::InheritedWidget {
public:
    BehaviorScopeInherited(std::set<std::string> off, toolkit::WidgetPtr child)
        : InheritedWidget(nullptr, std::move(child)), off_(std::move(off)) {}
    const std::set<std::string>& off() const { return off_; }
    bool updateShouldNotify(const toolkit::InheritedWidget& oldWidget) const override {
        const auto& old = static_cast<const BehaviorScopeInherited&>(oldWidget).off_;
        return old.size() != off_.size() || !std::includes(old.begin(), old.end(), off_.begin(), off_.end());
    }
    std::string debugName() const override { return "BehaviorScopeInherited"; }

private:
    std::set<std::string> off_;
};

} // namespace

std::string BehaviorKeys::normalize(std::string_view key) {
    std::string word = base::toLowerAscii(base::trimAscii(key));
    std::replace(word.begin(), word.end(), '_', '-');
    return word;
}

bool BehaviorKeys::known(std::string_view key) { return key == "show-ryx" || key == "tap-effect"; }

BehaviorScope::~BehaviorScope() = default;

std::set<std::string> BehaviorScope::parseKeys(std::optional<std::string_view> text) {
    std::set<std::string> keys;
    if (!text) return keys;
    for (std::string_view raw : base::splitAt(*text, " \t\n\r,")) {
        std::string word = BehaviorKeys::normalize(raw);
        if (BehaviorKeys::known(word)) keys.insert(std::move(word));
    }
    return keys;
}

std::set<std::string> BehaviorScope::switchedOff(toolkit::BuildContext& context) {
    const auto* scope = context.dependOnInheritedWidgetOfExactType<BehaviorScopeInherited>();
    return scope ? scope->off() : std::set<std::string>{};
}

bool BehaviorScope::enabled(toolkit::BuildContext& context) {
    const auto* scope = context.dependOnInheritedWidgetOfExactType<BehaviorScopeInherited>();
    return !scope || !scope->off().contains("show-ryx");
}

toolkit::WidgetPtr BehaviorScope::build(toolkit::BuildContext& context) const {
    std::set<std::string> off = switchedOff(context);
    off.insert(args.without.begin(), args.without.end());
    for (const std::string& key : args.with) off.erase(key);
    return std::make_shared<const BehaviorScopeInherited>(std::move(off), args.child);
}

} // namespace talvoapps
