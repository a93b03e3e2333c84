#include "talvo_core/src/preview/preview_account.h"

#include "base/clock.h"
#include "base/crypto.h"
#include "base/json.h"
#include "talvo_core/src/project/secret_store.h"

#include <glib.h>
#include <qrencode.h>

#include <memory>

namespace talvo_core {

namespace {

constexpr std::size_t kInstallSecretMinimum = 40;
constexpr int kQrBorder = 2;

std::optional<std::string> unbase64(const std::string& text) {
    gsize length = 0;
    guchar* bytes = g_base64_decode(text.c_str(), &length);
    if (!bytes) return std::nullopt;
    std::string out(reinterpret_cast<const char*>(bytes), length);
    g_free(bytes);
    return out;
}

} // namespace

base::Task<std::optional<StoredAccount>> PreviewAccount::read() {
    std::optional<std::string> entry;
    try {
        entry = co_await store_.get(kAccountEntry);
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
    if (!entry) co_return std::nullopt;
    std::optional<std::string> text = unbase64(*entry);
    if (!text || !g_utf8_validate(text->data(), static_cast<gssize>(text->size()), nullptr)) co_return std::nullopt;
    base::Result<base::Value> parsed = base::parseJson(*text);
    if (!parsed || !parsed->isMap() || !parsed->get("token").isString()) co_return std::nullopt;
    base::Value email = parsed->get("email");
    co_return StoredAccount{email.isString() ? email.asString() : std::string(), parsed->get("token").asString()};
}

base::Task<std::optional<std::string>> PreviewAccount::token() {
    std::optional<StoredAccount> account = co_await read();
    if (!account) co_return std::nullopt;
    co_return account->token;
}

base::Task<void> PreviewAccount::save(std::string token) {
    base::ValueMap account;
    account.set("token", token);
    account.set("email", "");
    std::string entry = base::b64(base::dumpJson(base::Value::map(std::move(account))));
    co_await store_.put(kAccountEntry, std::move(entry));
}

base::Task<void> PreviewAccount::forget() { co_await store_.remove(kAccountEntry); }

base::Task<std::string> PreviewAccount::installSecret() {
    std::optional<std::string> stored = co_await store_.get(kInstallEntry);
    if (stored && stored->size() >= kInstallSecretMinimum) co_return *stored;
    std::string secret = base::b64u(base::randomBytes(32));
    co_await store_.put(kInstallEntry, secret);
    co_return secret;
}

base::Task<AccountResult> PreviewAccount::pair(PreviewApi& api, Confirm confirm, std::function<bool()> keepGoing,
                                               std::string deviceName, std::function<void(const PairStart&)> started) {
    std::string secret = co_await installSecret();
    PairStart start = co_await api.pairStart(deviceName, secret);
    if (started) started(start);
    base::Clock& clock = base::Clock::current();
    base::TimePoint deadline = clock.now() + std::chrono::seconds(start.expiresIn);
    while (clock.now() < deadline) {
        if (keepGoing && !keepGoing()) break;
        co_await base::delay(std::chrono::seconds(start.interval));
        PairStatus status = co_await api.pairStatus(start.computerSecret);
        if (status.state == "expired") break;
        if (status.state == "denied") co_return AccountResult{AccountEnd::denied, std::nullopt};
        if (status.state == "claimed") {
            std::string phone = status.phoneName.value_or("A phone");
            std::optional<bool> answer = co_await confirm(phone, status.words.value_or("?"));
            std::optional<std::string> token = co_await api.pairApprove(start.computerSecret, answer == true);
            if (!answer) co_return AccountResult{AccountEnd::noAnswer, phone};
            if (!*answer) co_return AccountResult{AccountEnd::denied, phone};
            if (token) co_await save(*token);
            co_return AccountResult{AccountEnd::done, phone};
        }
    }
    co_return AccountResult{AccountEnd::expired, std::nullopt};
}

std::string spacedCode(std::string_view code) {
    std::string out;
    for (char c : code) {
        if (c == '-') continue;
        if (!out.empty()) out += ' ';
        out += c;
    }
    return out;
}

std::vector<std::vector<bool>> qrModules(std::string_view text) {
    std::unique_ptr<QRcode, void (*)(QRcode*)> code(
        QRcode_encodeData(static_cast<int>(text.size()), reinterpret_cast<const unsigned char*>(text.data()), 0,
                          QR_ECLEVEL_M),
        &QRcode_free);
    if (!code) throw base::Exception("The text is too long for a QR code.");
    int n = code->width;
    int side = n + 2 * kQrBorder;
    std::vector<std::vector<bool>> grid(side, std::vector<bool>(side, false));
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) grid[r + kQrBorder][c + kQrBorder] = (code->data[r * n + c] & 1) != 0;
    return grid;
}

} // namespace talvo_core
