#include "talvoapps/src/tags/builders/link_services.h"

#include "base/hook.h"
#include "talvoapps/src/controls/language/style_numbers.h"

namespace talvoapps {

namespace {

base::Hook<LinkServices::Hooks>& currentLinkHooks() {
    static base::Hook<LinkServices::Hooks> hook("LinkServices");
    return hook;
}

} // namespace

void LinkServices::setHooks(Hooks hooks) { currentLinkHooks().set(std::move(hooks)); }

const LinkServices::Hooks& LinkServices::hooks() { return currentLinkHooks().get(); }

bool LinkServices::focusable(std::optional<std::string_view> tabindex) {
    if (!tabindex) return true;
    std::string_view text = *tabindex;
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    auto value = StyleNumbers::integer(text);
    return !value || *value >= 0;
}

} // namespace talvoapps
