#pragma once

// PreviewPublisher: publishes the open app to the family's player app on the developer's phone.
// Ticking publishing links this computer with the phone once (a code, confirmed by words the phone
// shows); from then on every save uploads the app again, one upload at a time. It also lists,
// removes and unlinks the apps and phones of the account. Loop thread only.

#include "base/clock.h"
#include "base/notifier.h"
#include "base/task.h"
#include "base/value.h"
#include "talvo_core/src/preview/preview_api.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace talvo_core {
class PreviewAccount;
class SecretStore;
} // namespace talvo_core

namespace corvane {

enum class PublishState { off, signingIn, pairing, publishing, published, failed };

/// A value of the service's answers as text: a text as it is, none as "", anything else as JSON.
std::string publisherTextOf(const base::Value& value);

struct LinkedRecord {
    std::vector<base::Value> apps;
    std::vector<base::Value> devices;
};

class PreviewPublisher final : public base::ChangeNotifier {
public:
    static constexpr const char* kClientName = "corvane";
    static constexpr base::Duration kDebounce = std::chrono::milliseconds(50);

    static constexpr const char* kNotLinked = "Not linked to a phone yet.";
    static constexpr const char* kUnlinked = "This computer was unlinked: tick it again to link your phone.";
    static constexpr const char* kExpired = "The code expired. Tick it again.";

    struct Args {
        std::string dir;
        std::optional<std::string> bundleId; ///< a linked folder's bundle id; none for a library app
        std::string name;
        std::optional<std::string> entry;
        std::optional<std::string> flagPath; ///< none: ".talvo/preview.json" in `dir`
        talvo_core::SecretStore* store = nullptr;
        std::string site;
        std::string home;
        std::string hostName; ///< this computer's name, for the service's client label
        /// How long one service call may take; none keeps the client's own limits.
        std::optional<std::int64_t> timeoutMs;
    };

    explicit PreviewPublisher(Args args);
    ~PreviewPublisher() override;

    /// TALVO_SITE of `environment` trimmed, without trailing "/", when not blank; else the service.
    static std::string siteFrom(const std::map<std::string, std::string>& environment);

    bool enabled() const { return enabled_; }
    PublishState state() const { return state_; }
    const std::string& message() const { return message_; }
    const std::optional<std::string>& code() const { return code_; }
    const std::optional<std::string>& qr() const { return qr_; }
    const std::optional<std::string>& phoneName() const { return phoneName_; }
    const std::optional<std::string>& words() const { return words_; }
    bool running() const { return running_; }

    base::Task<void> setEnabled(bool on);
    /// A publish 50 ms after the last call, while enabled.
    void saved();
    /// One publish now, or one more after the running one.
    base::Task<void> publishNow();
    /// The pairing flow; true when linked.
    base::Task<bool> pair();
    /// Answers the phone waiting in `pair` (none: no answer); ignored when none waits.
    void decide(std::optional<bool> answer);
    base::Task<bool> isLinked();
    /// The account's apps and devices; none without a token. Service errors reach the caller.
    base::Task<std::optional<LinkedRecord>> linked();
    base::Task<void> removeApp(std::string slug);
    /// Removes that phone; when it is this computer ("this" true) the link is forgotten too.
    base::Task<void> unpair(base::Value device);
    /// Removes every app and device of the account, this computer last, then forgets the link.
    base::Task<void> erase();
    /// Cancels a pending publish and ends the notifier.
    void close();

    const std::string& flagPath() const { return flagPath_; }
    const std::string& site() const { return args_.site; }

private:
    base::Task<void> publishOnce();
    base::Task<std::optional<std::string>> token();
    talvo_core::PreviewApi api(std::optional<std::string> token) const;
    bool fail(std::string text);
    void endPair();
    base::Task<void> forget();
    bool readFlag() const;
    void writeFlag(bool value) const;
    std::string brokenSave(const talvo_core::PreviewError& error) const;
    void changed();

    Args args_;
    std::string flagPath_;
    std::unique_ptr<talvo_core::PreviewAccount> account_;
    bool enabled_ = false;
    PublishState state_ = PublishState::off;
    std::string message_;
    std::optional<std::string> code_;
    std::optional<std::string> qr_;
    std::optional<std::string> phoneName_;
    std::optional<std::string> words_;
    std::optional<base::Completer<std::optional<bool>>> decision_;
    base::Timer timer_;
    bool running_ = false;
    bool again_ = false;
    std::optional<std::string> token_;
    std::optional<talvo_core::PreviewLimits> limits_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace corvane
