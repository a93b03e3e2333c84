#include "talvoapps/src/controls/device/notification_service.h"

#include "talvoapps/src/controls/language/ryx_warnings.h"

#include "base/hook.h"

#include <cstdio>

namespace talvoapps {

namespace {

NotificationService::Readings makeReadings() {
    auto make = [](base::Value value) { return std::make_shared<RyxVariable>(std::move(value)); };
    return {make(base::Value("unknown")), make(base::Value("")), make(base::Value(false)), make(base::Value(false)),
            make(base::Value("")),        make(base::Value("")), make(base::Value(0))};
}

bool readNumber(std::string_view text, std::size_t& at, std::size_t digits, int& out) {
    if (at + digits > text.size()) return false;
    int value = 0;
    for (std::size_t i = 0; i < digits; ++i) {
        const char c = text[at + i];
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    at += digits;
    out = value;
    return true;
}

} // namespace

std::optional<RyxDateTime> RyxDateTime::parse(std::string_view text) {
    RyxDateTime t;
    std::size_t at = 0;
    auto expect = [&](char c) { return at < text.size() && text[at++] == c; };
    if (!readNumber(text, at, 4, t.year) || !expect('-') || !readNumber(text, at, 2, t.month) || !expect('-') ||
        !readNumber(text, at, 2, t.day))
        return std::nullopt;
    if (at < text.size()) {
        if (text[at] != 'T' && text[at] != ' ') return std::nullopt;
        ++at;
        if (!readNumber(text, at, 2, t.hour) || !expect(':') || !readNumber(text, at, 2, t.minute)) return std::nullopt;
        if (at < text.size() && (!expect(':') || !readNumber(text, at, 2, t.second))) return std::nullopt;
        if (at != text.size()) return std::nullopt;
    }
    if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31 || t.hour > 23 || t.minute > 59 || t.second > 59)
        return std::nullopt;
    return t;
}

std::string RyxDateTime::text() const {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d", year, month, day, hour, minute, second);
    return buffer;
}

const NotificationService::Readings& NotificationService::readings() {
    static Readings instance = makeReadings();
    // A new engine run starts from the initial values; the notifiers stay, as their readers hold them.
    static const std::uint64_t joined = base::ResettableState::join("NotificationService", [] {
        const Readings fresh = makeReadings();
        for (auto [kept, initial] :
             {std::pair{instance.permission, fresh.permission}, std::pair{instance.token, fresh.token},
              std::pair{instance.supported, fresh.supported}, std::pair{instance.enabled, fresh.enabled},
              std::pair{instance.title, fresh.title}, std::pair{instance.body, fresh.body},
              std::pair{instance.badge, fresh.badge}})
            kept->setValue(initial->value());
    });
    (void)joined;
    return instance;
}

base::Task<void> NotificationService::initialize() { co_return; }

base::Task<bool> NotificationService::requestPermission() { co_return false; }

base::Task<void> NotificationService::cancel(std::string) { co_return; }

base::Task<void> NotificationService::cancelAll() { co_return; }

base::Task<void> NotificationService::setBadge(std::int64_t count) {
    readings().badge->setValue(base::Value(count < 0 ? std::int64_t{0} : count));
    RyxWarnings::warn(RyxWarningKind::badge,
                      "This platform has no app icon count: notify:badge sets $notify.badge only.");
    co_return;
}

base::Task<void> NotificationService::showLocal(std::optional<RyxDateTime>, std::optional<std::string>,
                                                std::optional<std::chrono::seconds>, std::string,
                                                std::optional<std::int64_t>) {
    co_return;
}

} // namespace talvoapps
