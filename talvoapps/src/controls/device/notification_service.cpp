/*
 * Keeps the notification readings, the tap and message listeners and the queue of launch taps in
 * process-wide statics, and answers the calls that would need a phone with fixed results. What a
 * backend delivers goes to the listeners, a message also into the title and body readings; the
 * permission status it reports is mapped into the permission reading. Once `initialize` has run,
 * the enabled reading follows permission and support. The first use of `readings` joins the resets
 * that put the initial values back. Date parsing for scheduled notifications is here too.
 */
#include "talvoapps/src/controls/device/notification_service.h"

#include "talvoapps/src/controls/language/ryx_app_run.h"
#include "talvoapps/src/controls/language/ryx_warnings.h"

#include "base/hook.h"
#include "base/log.h"
#include "toolkit/host/method_channel.h"

#include <cstdio>
#include <map>
#include <vector>

namespace talvoapps {

namespace {

// The values go in by position, so their order must stay that of the fields of `Readings`.
// `putBack` also takes its initial values from here.
NotificationService::Readings makeReadings() {
    auto make = [](base::Value value) { return std::make_shared<RyxVariable>(std::move(value)); };
    return {make(base::Value("unknown")), make(base::Value("")), make(base::Value(false)), make(base::Value(false)),
            make(base::Value("")),        make(base::Value("")), make(base::Value(0))};
}

// Takes exactly `digits` digits, with no sign or blank: "07" gives 7 and moves `at` by 2. On
// failure neither `at` nor `out` changes.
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
    // Steps past the character even when it is the wrong one, which does no harm as each failed
    // match ends the parse.
    auto expect = [&](char c) { return at < text.size() && text[at++] == c; };
    if (!readNumber(text, at, 4, t.year) || !expect('-') || !readNumber(text, at, 2, t.month) || !expect('-') ||
        !readNumber(text, at, 2, t.day))
        return std::nullopt;
    // A date alone leaves the time at 00:00:00, and "2025-03-01 09:30" leaves the seconds at 0.
    // Anything after the time, such as a "Z", is refused.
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

// Writes one full form whatever was parsed: "2025-03-01 09:30" comes back as
// "2025-03-01T09:30:00".
std::string RyxDateTime::text() const {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d", year, month, day, hour, minute, second);
    return buffer;
}

namespace {

struct PushState {
    std::vector<NotificationPayload> initialTaps;
    std::map<std::uint64_t, NotificationService::PayloadListener> taps, messages;
    // Shared by both maps and left alone by the resets, so a leave function kept from before a
    // reset can't remove a listener that joined after it.
    std::uint64_t next = 1;
    bool badgeOnOpen = false;
    bool enabledWired = false;
};

PushState& push() {
    static PushState state;
    return state;
}

std::function<void()> addListener(std::map<std::uint64_t, NotificationService::PayloadListener>& to,
                                  NotificationService::PayloadListener listener) {
    const std::uint64_t id = push().next++;
    to.emplace(id, std::move(listener));
    // The reference stays good because the maps live in the static `PushState`; calling this twice
    // is harmless.
    return [&to, id] { to.erase(id); };
}

void deliver(const std::map<std::uint64_t, NotificationService::PayloadListener>& to,
             const NotificationPayload& payload) {
    // A listener may leave while the payload goes round; an event nobody hears is lost.
    auto copy = to;
    // The copy also keeps a listener's function alive while it removes itself. One that joins
    // during the round doesn't get this payload.
    for (const auto& [id, listener] : copy)
        if (to.contains(id)) listener(payload);
}

const NotificationService::Readings& makeOnce();

// Writes into the variables already handed out instead of replacing them. It goes through
// `makeOnce`, not `readings()`, so it never re-enters the initialisation of `joined`, which
// registers it. Listeners and the wiring of `enabled` are left as they are.
void putBack() {
    const NotificationService::Readings& kept = makeOnce();
    const NotificationService::Readings fresh = makeReadings();
    for (auto [reading, initial] :
         {std::pair{kept.permission, fresh.permission}, std::pair{kept.token, fresh.token},
          std::pair{kept.supported, fresh.supported}, std::pair{kept.enabled, fresh.enabled},
          std::pair{kept.title, fresh.title}, std::pair{kept.body, fresh.body}, std::pair{kept.badge, fresh.badge}})
        reading->setValue(initial->value());
    PushState& state = push();
    state.initialTaps.clear();
    state.badgeOnOpen = false;
}

const NotificationService::Readings& makeOnce() {
    static NotificationService::Readings instance = makeReadings();
    return instance;
}

} // namespace

PushBackend::~PushBackend() = default;

base::Task<std::optional<std::string>> NativePushBackend::permissionStatus() {
    toolkit::MethodChannel channel{std::string(kChannel)};
    toolkit::MethodResult result = co_await channel.call("permissionStatus");
    // A successful answer that isn't text counts as none too.
    if (!result.isSuccess() || !result.value.isString()) co_return std::nullopt;
    co_return result.value.asString();
}

const NotificationService::Readings& NotificationService::readings() {
    // A new engine run and another app's run start from the initial values; the notifiers stay,
    // as their readers hold them.
    static const bool joined = [] {
        // An engine reset also drops the listeners, whereas a new app run only puts the values
        // back.
        base::ResettableState::join("NotificationService", [] {
            putBack();
            push().taps.clear();
            push().messages.clear();
            push().enabledWired = false;
        });
        RyxAppRun::join("NotificationService", putBack);
        return true;
    }();
    (void)joined;
    return makeOnce();
}

base::Hook<std::shared_ptr<PushBackend>()>& NotificationService::backend() {
    static base::Hook<std::shared_ptr<PushBackend>()> hook("NotificationService::backend", [] {
        // One shared instance, so repeated calls answer the same backend.
        static const std::shared_ptr<PushBackend> none = std::make_shared<NullPushBackend>();
        return none;
    });
    return hook;
}

base::Task<void> NotificationService::initialize() {
    PushState& state = push();
    if (state.enabledWired) co_return;
    // Set before the wiring, so further calls return at once and `update` isn't added again.
    state.enabledWired = true;
    const Readings& r = readings();
    // Weak pointers, because the function is stored in two of these variables: strong ones would
    // have them keep themselves alive.
    auto update = [supported = std::weak_ptr<RyxVariable>(r.supported),
                   permission = std::weak_ptr<RyxVariable>(r.permission),
                   enabled = std::weak_ptr<RyxVariable>(r.enabled)] {
        auto s = supported.lock();
        auto p = permission.lock();
        auto e = enabled.lock();
        if (s && p && e)
            e->setValue(base::Value(s->value() == base::Value(true) && p->value() == base::Value("granted")));
    };
    // Works out the value from the present readings; the listeners below only hear later changes.
    update();
    r.supported->addListener(update);
    r.permission->addListener(update);
}

base::Task<bool> NotificationService::requestPermission() { co_return false; }

base::Task<void> NotificationService::cancel(std::string) { co_return; }

base::Task<void> NotificationService::cancelAll() { co_return; }

base::Task<void> NotificationService::setBadge(std::int64_t count) {
    // A negative count is stored as 0, so -3 shows as 0.
    readings().badge->setValue(base::Value(count < 0 ? std::int64_t{0} : count));
    RyxWarnings::warn(RyxWarningKind::badge,
                      "This platform has no app icon count: notify:badge sets $notify.badge only.");
    co_return;
}

base::Task<void> NotificationService::showLocal(std::optional<RyxDateTime>, std::optional<std::string>,
                                                std::optional<std::chrono::seconds>, std::string,
                                                std::optional<std::int64_t>, std::optional<std::string>) {
    co_return;
}

base::Task<bool> NotificationService::registerDevice(std::string) { co_return false; }

std::optional<NotificationPayload> NotificationService::getInitialTap() {
    std::vector<NotificationPayload>& queue = push().initialTaps;
    if (queue.empty()) return std::nullopt;
    // Oldest first, and each tap is given out once: it is moved out before its emptied place is
    // erased.
    NotificationPayload first = std::move(queue.front());
    queue.erase(queue.begin());
    base::log("NotificationService", "Drained initial tap: " + first.title);
    return first;
}

std::function<void()> NotificationService::onTap(PayloadListener listener) {
    return addListener(push().taps, std::move(listener));
}

std::function<void()> NotificationService::onMessage(PayloadListener listener) {
    return addListener(push().messages, std::move(listener));
}

void NotificationService::deliverTap(const NotificationPayload& payload) { deliver(push().taps, payload); }

void NotificationService::deliverMessage(const NotificationPayload& payload) {
    // The readings change before the listeners run, so a listener that looks at them finds this
    // message. A missing body is written as "", which clears the one before. Taps leave both
    // readings alone.
    readings().title->setValue(base::Value(payload.title));
    readings().body->setValue(base::Value(payload.body.value_or("")));
    deliver(push().messages, payload);
}

void NotificationService::queueInitialTap(NotificationPayload payload) {
    push().initialTaps.push_back(std::move(payload));
}

base::Task<std::optional<std::string>> NotificationService::readAuthorization() {
    // The local pointer keeps the backend alive across the wait, even if the hook is set to
    // another meanwhile. It hides the function `push()` in this body.
    std::shared_ptr<PushBackend> push = backend()();
    if (!push || !push->isNative()) co_return std::nullopt;
    std::optional<std::string> answer = co_await push->permissionStatus();
    if (answer) {
        const std::string& status = *answer;
        // A status outside this list leaves the reading as it was but is still returned.
        // "authorized" sets the reading to "granted", while the caller gets "authorized".
        std::optional<std::string_view> mapped;
        if (status == "authorized" || status == "ephemeral" || status == "granted") mapped = "granted";
        else if (status == "provisional") mapped = "provisional";
        else if (status == "denied") mapped = "denied";
        else if (status == "notDetermined") mapped = "unknown";
        if (mapped) readings().permission->setValue(base::Value(*mapped));
    }
    co_return answer;
}

// `putBack` sets this to false again, so it has to be set anew in each app run.
void NotificationService::setBadgeOnOpen(bool clear) { push().badgeOnOpen = clear; }

bool NotificationService::badgeOnOpen() { return push().badgeOnOpen; }

base::Task<void> NotificationService::applyBadgeOnOpen() {
    // Goes through `setBadge`, so the reading becomes 0 and the badge warning is raised as for any
    // other count.
    if (push().badgeOnOpen) co_await setBadge(0);
}

} // namespace talvoapps
