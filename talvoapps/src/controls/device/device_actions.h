#pragma once

// DeviceActions: the device statements of the statement language: "clipboard:", "key:",
// "haptic:", "open:", "tel:", "mailto:", "sms:", "share:", "speak:", "notify:", "review:" /
// "rate:" and "feedback", plus heads a host program registers. `handle` recognises the head,
// starts the work and answers at once.
//
// Opening an address and reading the clipboard happen only while a person's tap or key press is
// being handled (`UserActivation`), never from a load, a timer, a stream or a "key:" statement;
// and only http(s), tel, mailto and sms addresses open. A feedback mail goes only to one plain
// address.
//
// What the desktop lacks (share sheet, speech, review) answers as the platform table says. UI
// thread only.

#include "talvoapps/src/controls/device/notification_service.h"
#include "talvoapps/src/controls/language/ryx_path.h"

#include "base/hook.h"
#include "base/task.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace talvoapps {

enum class NotifyStatementKind { show, permissionRequest, permissionOpenSettings, cancel, cancelAll, badge, invalid };

struct NotifyStatement {
    NotifyStatementKind kind = NotifyStatementKind::invalid;
    std::string title;
    std::optional<std::string> body;
    std::optional<std::chrono::seconds> delay;
    std::optional<RyxDateTime> at;
    std::optional<std::string> tag;
    std::string reason;
    std::optional<std::int64_t> badge;

    static NotifyStatement show(std::string title, std::optional<std::string> body,
                                std::optional<std::chrono::seconds> delay, std::optional<RyxDateTime> at,
                                std::optional<std::int64_t> badge);
    static NotifyStatement cancel(std::string tag);
    static NotifyStatement badgeCount(std::int64_t count);
    static NotifyStatement invalid(std::string reason);
    static NotifyStatement of(NotifyStatementKind kind);

    bool operator==(const NotifyStatement&) const = default;
    /// The kind and its values, for messages and tests.
    std::string text() const;
};

enum class ReviewCommand { request, store };

/// The in-app review service. The desktop has none.
struct InAppReviewGateway {
    std::function<base::Task<bool>()> isAvailable;
    std::function<base::Task<void>()> requestReview;
    std::function<base::Task<void>(std::optional<std::string> appStoreId, std::optional<std::string> microsoftStoreId)>
        openStoreListing;
};

/// The running program's name, version and build number.
struct PackageInfo {
    std::string name;
    std::string version;
    std::string build;
};

/// Marks the handling of a person's tap or key press; device statements run inside it may open
/// addresses and read the clipboard. `Synthetic` marks input the markup made itself ("key:"
/// statements, stream keys), inside which nothing counts as the person's.
class UserActivation {
public:
    UserActivation();
    ~UserActivation();
    UserActivation(const UserActivation&) = delete;
    UserActivation& operator=(const UserActivation&) = delete;

    class Synthetic {
    public:
        Synthetic();
        ~Synthetic();
        Synthetic(const Synthetic&) = delete;
        Synthetic& operator=(const Synthetic&) = delete;
    };

    static bool active();
};

class DeviceActions {
public:
    using Resolve = std::function<std::string(std::string_view)>;
    using SetVariable = std::function<void(std::string_view name, std::string_view value)>;
    using HostHandler = std::function<base::Task<void>(std::string rest)>;

    /// What the host gives the device statements: the clipboard, the share sheet, the program's
    /// package information, the locale and the app's configuration values. Empty members do nothing.
    struct Host {
        std::function<void(std::string text)> copyText;
        std::function<base::Task<std::optional<std::string>>()> pasteText;
        std::function<void(std::string text, std::optional<std::string> subject)> share;
        std::function<base::Task<std::optional<PackageInfo>>()> packageInfo;
        std::function<std::string()> localeTag;
        std::function<std::optional<std::string>(std::string_view key)> configValue;
    };
    static base::Hook<Host>& host();

    static std::map<std::string, HostHandler, std::less<>>& hostHandlers();
    /// Opens a URI in an external application; answers whether something opened it.
    static base::Hook<base::Task<bool>(std::string uri)>& externalLauncher();
    static base::Hook<base::Task<void>(std::string uri)>& feedbackLauncher();
    static base::Hook<base::Task<std::string>()>& feedbackDiagnostics();
    static base::Hook<InAppReviewGateway>& reviewGateway();
    /// "key:<name>": presses a remote-control key; the element run time fills it in. False when
    /// nothing took the name.
    static base::Hook<bool(std::string_view name)>& keyPress();
    static const RyxVariablePtr& speakingNotifier();
    static const RyxVariablePtr& reviewAvailableNotifier();

    /// Takes the statement when its head is a device head: starts the work, answers true.
    static bool handle(std::string_view statement, const Resolve& resolve, const SetVariable& setVariable);
    /// Whether a host handler takes the statement's head.
    static bool isHostHead(std::string_view statement);

    static base::Task<void> probeReviewAvailability();
    static NotifyStatement parseNotifyStatement(std::string_view text, const Resolve& resolve);
    static std::optional<ReviewCommand> parseReviewStatement(std::string_view statement);
    struct FeedbackPayload {
        std::optional<std::string> subject;
        std::optional<std::string> address;
        bool operator==(const FeedbackPayload&) const = default;
    };
    static FeedbackPayload parseFeedbackPayload(std::string_view text);
    /// One plain address: a single "@" with text on both sides, no "?", "&", ",", blanks or control
    /// characters.
    static bool isPlainAddress(std::string_view address);
    /// "mailto:" + address + "?subject=…" [+ "&body=…"], all percent-encoded; none for an address
    /// that is not plain.
    static std::optional<std::string> buildFeedbackMailto(std::string_view body, std::string_view subject,
                                                          std::string_view address);
    static base::Task<std::string> defaultFeedbackDiagnostics();
    static double speechRateFor(double rate);
    /// "http", "https", "tel", "mailto" and "sms" addresses, any case of the scheme.
    static bool isOpenableAddress(std::string_view uri);
};

} // namespace talvoapps
