#pragma once

// NotificationService: local notifications, push and the app-icon badge, with the readings markup
// sees as `$notify.*`. A phone's work goes through a push backend; this desktop has none
// (`NullPushBackend`): showing, cancelling, registering and asking for permission do nothing
// (permission answers false), no tap or message arrives, and a badge only sets `$notify.badge`,
// after a "badge" warning. The phone-side rules (the permission mapping, badge-on-open, the tap and
// message streams and the queue of launch taps) are here so that a backend can be put in. Each
// app's run starts the service afresh.
//
// UI thread only.

#include "talvoapps/src/controls/language/ryx_path.h"

#include "base/hook.h"
#include "base/notifier.h"
#include "base/task.h"
#include "base/value.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace talvoapps {

/// A local date and time as written ("2025-03-01T09:30:00").
struct RyxDateTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    bool operator==(const RyxDateTime&) const = default;
    /// "YYYY-MM-DD" with an optional "T" or blank and "HH:MM[:SS]"; none for anything else.
    static std::optional<RyxDateTime> parse(std::string_view text);
    std::string text() const;
};

/// One delivered or tapped notification.
struct NotificationPayload {
    std::string title;
    std::optional<std::string> body;
    base::Value data; ///< a map of text to values, maps nested inside (none when it has none)
};

/// Where a phone's notifications and push go.
class PushBackend {
public:
    virtual ~PushBackend();
    /// Whether this is the platform's own backend (the permission status is read only then).
    virtual bool isNative() const = 0;
    /// The platform's permission status text ("authorized", "denied", …), or none.
    virtual base::Task<std::optional<std::string>> permissionStatus() = 0;
};

/// The desktop's backend: nothing is there to ask.
class NullPushBackend final : public PushBackend {
public:
    bool isNative() const override { return false; }
    base::Task<std::optional<std::string>> permissionStatus() override { co_return std::nullopt; }
};

/// A phone's backend: asks over the message channel "com.talvoapps.push" ("permissionStatus"); a
/// failed call answers none.
class NativePushBackend final : public PushBackend {
public:
    static constexpr std::string_view kChannel = "com.talvoapps.push";
    bool isNative() const override { return true; }
    base::Task<std::optional<std::string>> permissionStatus() override;
};

class NotificationService {
public:
    using PayloadListener = std::function<void(const NotificationPayload&)>;

    struct Readings {
        RyxVariablePtr permission, token, supported, enabled, title, body, badge;
    };
    /// The process-wide readings: "unknown", "", false, false, "", "", 0.
    static const Readings& readings();

    static base::Task<void> initialize();
    static base::Task<bool> requestPermission();
    static base::Task<void> cancel(std::string tag);
    static base::Task<void> cancelAll();
    static base::Task<void> setBadge(std::int64_t count);
    static base::Task<void> showLocal(std::optional<RyxDateTime> at, std::optional<std::string> body,
                                      std::optional<std::chrono::seconds> delay, std::string title,
                                      std::optional<std::int64_t> badge, std::optional<std::string> tag = {});
    /// Sends the push token to an endpoint; false, nothing sent, here.
    static base::Task<bool> registerDevice(std::string endpoint);

    /// The first tap that started or resumed the app before an element took it, taken out of the
    /// queue; none when it is empty (always, here).
    static std::optional<NotificationPayload> getInitialTap();
    /// Taps and notifications arriving while the app is open; the returned function leaves.
    static std::function<void()> onTap(PayloadListener listener);
    static std::function<void()> onMessage(PayloadListener listener);
    /// What a backend hands in: a tap, a message, a launch tap kept for the first element.
    static void deliverTap(const NotificationPayload& payload);
    static void deliverMessage(const NotificationPayload& payload);
    static void queueInitialTap(NotificationPayload payload);

    /// Reads the platform's permission status into `$notify.permission` (the native backend only)
    /// and gives the platform's answer unchanged.
    static base::Task<std::optional<std::string>> readAuthorization();
    /// The `<config>` loader's badge-on-open: `badge_on_open` of "clear" (any case, blanks around).
    static void setBadgeOnOpen(bool clear);
    static bool badgeOnOpen();
    /// `setBadge(0)` when badge-on-open is set.
    static base::Task<void> applyBadgeOnOpen();

    /// The push backend: `NullPushBackend` unless a phone host or a test sets another.
    static base::Hook<std::shared_ptr<PushBackend>()>& backend();
};

} // namespace talvoapps
