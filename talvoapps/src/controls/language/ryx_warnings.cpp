#include "talvoapps/src/controls/language/ryx_warnings.h"

#include "talvoapps/src/controls/language/ryx_path.h"

#include "base/hook.h"
#include "base/notifier.h"

#include <cstdint>
#include <string>
#include <unordered_set>

namespace talvoapps {

namespace {

struct WarningState {
    bool enabled = false;
    std::unordered_set<std::string> seen; // kind + "|" + message, also of warnings lost to the cap
    std::size_t mark = 0;                 // number of warnings at the last parse mark; 0 for none
    std::uint64_t asked = 0;              // calls of `warn`, whatever became of them
    base::ValueNotifier<RyxWarningList> notifier{std::make_shared<const std::vector<RyxWarning>>()};
};

WarningState& warningState() {
    static WarningState instance;
    static const std::uint64_t joined = base::ResettableState::join("RyxWarnings", [] {
        RyxWarnings::clear();
        instance.enabled = false;
        instance.mark = 0;
    });
    (void)joined;
    return instance;
}

std::string keyOf(std::string_view kind, std::string_view message) {
    std::string key;
    key.reserve(kind.size() + 1 + message.size());
    key.append(kind).append(1, '|').append(message);
    return key;
}

} // namespace

void RyxWarnings::warn(std::string_view kind, std::string_view message) {
    auto& s = warningState();
    ++s.asked;
    if (!s.enabled) return;
    if (!s.seen.insert(keyOf(kind, message)).second) return;
    const auto& current = *s.notifier.value();
    if (current.size() >= kCap) return;
    auto next = std::make_shared<std::vector<RyxWarning>>();
    next->reserve(current.size() + 1);
    *next = current;
    next->push_back(RyxWarning{std::string(kind), std::string(message)});
    s.notifier.setValue(std::move(next));
}

std::uint64_t RyxWarnings::asked() { return warningState().asked; }

std::size_t RyxWarnings::markParse() {
    auto& s = warningState();
    s.mark = s.notifier.value()->size();
    return s.mark;
}

void RyxWarnings::clearBeforeMark() {
    auto& s = warningState();
    const auto& current = *s.notifier.value();
    const std::size_t mark = s.mark;
    s.mark = 0;
    if (mark == 0 || current.size() < mark) {
        clear();
        return;
    }
    for (std::size_t i = 0; i < mark; ++i) s.seen.erase(keyOf(current[i].kind, current[i].message));
    auto next = std::make_shared<const std::vector<RyxWarning>>(current.begin() + static_cast<std::ptrdiff_t>(mark),
                                                                current.end());
    s.notifier.setValue(std::move(next));
}

void RyxWarnings::clear() {
    auto& s = warningState();
    s.seen.clear();
    s.notifier.setValue(std::make_shared<const std::vector<RyxWarning>>());
}

bool RyxWarnings::enabled() { return warningState().enabled; }

void RyxWarnings::setEnabled(bool on) { warningState().enabled = on; }

bool RyxWarnings::isOnValue(std::string_view value) {
    return ryxSameName(value, "true") || ryxSameName(value, "on") || ryxSameName(value, "show");
}

void RyxWarnings::applyConfig(std::optional<std::string_view> setting, RyxConfigLoad load) {
    if (setting) setEnabled(isOnValue(*setting));
    else if (load == RyxConfigLoad::replace) setEnabled(false);
    if (load == RyxConfigLoad::replace) clearBeforeMark();
}

base::ValueNotifier<RyxWarningList>& RyxWarnings::notifier() { return warningState().notifier; }

const std::vector<RyxWarning>& RyxWarnings::list() { return *warningState().notifier.value(); }

} // namespace talvoapps
