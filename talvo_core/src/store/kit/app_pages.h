#pragma once

// The app's privacy-policy and support pages on the family's web service: the draft the developer
// fills in (who makes the app, how to reach them, what it collects and why, what stays on the
// device, how data is protected and kept), its problems, a suggested first draft from the store
// audit and the markup, the file `store/pages.json` that keeps the draft and the last published
// answer, and the client that publishes.

#include "base/task.h"
#include "base/value.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace talvo_core {

struct AuditSdk;
struct RyxUse;

/// One kind of collected information.
struct PageData {
    std::string label;
    std::vector<std::string> purposes;
    std::vector<std::string> sharedWith;
    bool optional = false;

    static PageData of(const base::Value& json);
    base::Value toJson() const;
    friend bool operator==(const PageData&, const PageData&) = default;
};

/// One device feature whose data stays on the device.
struct PageDevice {
    std::string label;
    std::string note;

    static PageDevice of(const base::Value& json);
    base::Value toJson() const;
    friend bool operator==(const PageDevice&, const PageDevice&) = default;
};

inline constexpr std::string_view kDefaultSecurity =
    "We protect the information the app collects: it travels over encrypted connections, and only the people who "
    "need it to run the app can access it.";
inline constexpr std::string_view kDefaultRetention =
    "We keep your information only as long as we need it for the uses above, then delete it. You can ask us to "
    "delete it sooner, or withdraw your consent, at any time (see below).";

struct AppPageDraft {
    std::string appName;
    std::string developerName;
    std::string contactEmail;
    std::optional<std::string> supportUrl;
    std::optional<std::string> serverHost;
    std::vector<PageData> data;
    std::vector<PageDevice> onDevice;
    std::string security = std::string(kDefaultSecurity);
    std::string retention = std::string(kDefaultRetention);

    static AppPageDraft of(const base::Value& json);
    /// Names trimmed, an empty support site as null, the lists as objects.
    base::Value toJson() const;

    /// A changed copy; `supportUrl` and `serverHost` are given as functions so that they can be set to none.
    struct Changes {
        std::optional<std::string> appName, developerName, contactEmail;
        std::function<std::optional<std::string>()> supportUrl, serverHost;
        std::optional<std::vector<PageData>> data;
        std::optional<std::vector<PageDevice>> onDevice;
        std::optional<std::string> security, retention;
    };
    AppPageDraft copyWith(Changes changes) const;

    /// What keeps the draft from being published, in order (empty: none).
    std::vector<std::string> problems() const;
    /// A first draft from the store audit's SDKs and what the markup uses.
    static AppPageDraft suggest(std::string appName, const RyxUse& use, const std::vector<AuditSdk>& sdks,
                                std::optional<std::string> serverHost);
    friend bool operator==(const AppPageDraft&, const AppPageDraft&) = default;
};

/// The web service's answer to a publish.
struct AppPageAnswer {
    bool ok = false;
    std::optional<int> status;
    std::optional<std::string> error; ///< the service's code ("invalid" for a 422 without one)
    std::string message;              ///< for the user, when not ok
    std::optional<std::string> slug;
    std::optional<std::string> privacyUrl;
    std::optional<std::string> supportUrl;
    std::optional<std::string> updatedAt;
    bool isPublic = false; ///< the pages are open to the public
};

/// `store/pages.json` under the folder of the app's `talvo.toml`.
class AppPagesFile {
public:
    explicit AppPagesFile(std::string path) : path_(std::move(path)) {}
    /// The file in the `store` folder of `root`.
    static AppPagesFile in(const std::string& root);
    const std::string& path() const { return path_; }

    /// The draft and the published answer; a missing, damaged, oversized or mistyped file gives
    /// none for what cannot be read.
    std::pair<std::optional<AppPageDraft>, std::optional<AppPageAnswer>> read() const;
    /// Writes the draft with `answer`, or the answer the file already holds; replaces the file
    /// whole. Throws `base::Exception` when it cannot be written.
    void write(const AppPageDraft& draft, const std::optional<AppPageAnswer>& answer) const;
    /// The stored draft named `appName`, else `fresh()`.
    AppPageDraft draftOr(const std::function<AppPageDraft()>& fresh, const std::string& appName) const;

private:
    std::string path_;
};

/// The most of an answer the client reads.
inline constexpr std::size_t kMostPagesAnswerBytes = 1024 * 1024;

class AppPagesClient {
public:
    /// `base`: the family's web service (https; plain http only on 127.0.0.1), trailing "/" dropped.
    explicit AppPagesClient(std::string base);

    /// Publishes `draft`; never fails: every failure is an answer with `ok` false and a message.
    base::Task<AppPageAnswer> publish(std::string androidId, std::string bundleId, AppPageDraft draft,
                                      std::string key) const;

private:
    std::string base_;
    std::string host_;
};

/// Publishes, then writes the draft (and the answer when it is ok) into the pages file of `root`.
base::Task<AppPageAnswer> publishPages(std::string androidId, std::string bundleId, const AppPagesClient& client,
                                       AppPageDraft draft, std::string key, std::string root);

} // namespace talvo_core
