#pragma once

// PreviewAccount: this computer's link to the user's account for publishing previews, kept in the
// secret store (the bearer token and a stable install secret), and the pairing flow through a
// phone; plus the two display forms of a pairing code.

#include "base/task.h"
#include "talvo_core/src/preview/preview_api.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvo_core {

class SecretStore;

enum class AccountEnd { done, denied, expired, failed, noAnswer };

struct AccountResult {
    AccountEnd end = AccountEnd::failed;
    std::optional<std::string> phoneName;
};

struct StoredAccount {
    std::string email;
    std::string token;
};

class PreviewAccount {
public:
    explicit PreviewAccount(SecretStore& store) : store_(store) {}

    static constexpr const char* kAccountEntry = "talvo_cli.talvoapps";
    static constexpr const char* kInstallEntry = "talvo_cli.install";

    base::Task<std::optional<StoredAccount>> read();
    base::Task<std::optional<std::string>> token();
    base::Task<void> save(std::string token);
    base::Task<void> forget();
    /// The stable install secret, made and stored when missing or shorter than 40 characters.
    base::Task<std::string> installSecret();

    /// The user's answer to the confirmation words: yes, no, or none.
    using Confirm = std::function<base::Task<std::optional<bool>>(std::string phoneName, std::string words)>;

    /// Pairs this computer through a phone; saves the token when the user allowed the link.
    base::Task<AccountResult> pair(PreviewApi& api, Confirm confirm, std::function<bool()> keepGoing,
                                   std::string deviceName, std::function<void(const PairStart&)> started);

private:
    SecretStore& store_;
};

/// The code without its "-", each character separated by one blank.
std::string spacedCode(std::string_view code);
/// The QR code of `text` (byte mode, level M, smallest version) in a light border two modules wide.
std::vector<std::vector<bool>> qrModules(std::string_view text);

} // namespace talvo_core
