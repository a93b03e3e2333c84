#include "talvo_core/src/project/sync_data_key.h"

#include "base/ascii.h"
#include "base/crypto.h"
#include "base/files.h"
#include "talvo_core/src/project/secret_store.h"
#include "talvo_core/src/project/talvo_toml.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <variant>
#include <vector>

namespace talvo_core {

namespace {

namespace fs = std::filesystem;

bool isSpaceChar(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

std::string_view skipBlanks(std::string_view text) {
    while (!text.empty() && isSpaceChar(text.front())) text.remove_prefix(1);
    return text;
}

// A line `key = "<candidate>"` with any blanks between its parts.
std::optional<std::string> keyLine(std::string_view line) {
    line = skipBlanks(line);
    if (!line.starts_with("key")) return std::nullopt;
    line = skipBlanks(line.substr(3));
    if (line.empty() || line.front() != '=') return std::nullopt;
    line = skipBlanks(line.substr(1));
    if (line.empty() || line.front() != '"') return std::nullopt;
    std::size_t close = line.find('"', 1);
    if (close == std::string_view::npos) return std::nullopt;
    if (!skipBlanks(line.substr(close + 1)).empty()) return std::nullopt;
    return std::string(line.substr(1, close - 1));
}

bool isBareStamp(std::string_view text) {
    text = base::trimAscii(text);
    std::size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == text.size()) return false;
    for (char c : text.substr(0, colon))
        if (isSpaceChar(c) || c == '#' || c == '=' || c == '"') return false;
    for (char c : text.substr(colon + 1)) {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

// base64url after normalising: percent escapes decoded, the standard alphabet mapped, padding dropped.
std::optional<std::string> decodeKeyText(std::string_view text) {
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%' && i + 2 < text.size()) {
            int value = 0;
            auto [end, error] = std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16);
            if (error == std::errc() && end == text.data() + i + 3) {
                c = static_cast<char>(value);
                i += 2;
            }
        }
        if (c == '+') c = '-';
        if (c == '/') c = '_';
        if (c == '=') continue;
        plain += c;
    }
    return base::unb64u(plain);
}

std::string joinedNotes(const std::vector<std::string>& notes) {
    std::string out;
    for (const std::string& note : notes) out += (out.empty() ? "" : " ") + note;
    return out;
}

std::optional<std::string> noteOf(const std::vector<std::string>& notes) {
    if (notes.empty()) return std::nullopt;
    return joinedNotes(notes);
}

// The file's text, or the system's reason it cannot be read.
std::variant<std::string, std::string> readWithReason(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return std::variant<std::string, std::string>(std::in_place_index<1>, std::strerror(errno));
    std::string text;
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
    bool failed = std::ferror(file);
    int error = errno;
    std::fclose(file);
    if (failed) return std::variant<std::string, std::string>(std::in_place_index<1>, std::strerror(error));
    return std::variant<std::string, std::string>(std::in_place_index<0>, std::move(text));
}

// Writes the key file atomically, owner read and write only; the error's text when it fails.
std::optional<std::string> writeKeyFile(const std::string& path, const std::string& text) {
    if (auto made = base::ensureDirectory(fs::path(path).parent_path()); !made.ok()) return made.error().message;
    if (auto written = base::writeFileAtomic(path, text, 0600); !written.ok()) return written.error().message;
    return std::nullopt;
}

base::Task<void> keep(SecretStore& store, std::string item, SyncDataKey key, std::optional<std::string> replacing) {
    if (replacing) {
        if (auto old = SyncDataKey::keyIn(*replacing))
            co_await store.put(item + "." + std::to_string(old->kid()), old->stamp());
    }
    co_await store.put(item, key.stamp());
}

} // namespace

SyncDataKeyFormatError::~SyncDataKeyFormatError() = default;

SyncDataKey::SyncDataKey(std::int64_t kid, std::string bytes, std::optional<std::string> legacyKid)
    : kid_(kid), bytes_(std::move(bytes)), legacyKid_(std::move(legacyKid)) {
    if (kid_ < 1 || kid_ > kMaxKid) throw std::invalid_argument("a kid is 1 to 2147483647");
    if (bytes_.size() != 32) throw std::invalid_argument("a data key is 32 bytes");
}

SyncDataKey SyncDataKey::generate() { return SyncDataKey(1, base::randomBytes(32)); }

SyncDataKey SyncDataKey::parse(std::string_view text) {
    std::optional<std::string> candidate;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        std::string_view line =
            text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (auto found = keyLine(line)) candidate = found;
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    if (!candidate && isBareStamp(text)) candidate = std::string(base::trimAscii(text));
    std::size_t colon = candidate ? candidate->find(':') : std::string::npos;
    if (!candidate || colon == std::string::npos || colon == 0)
        throw SyncDataKeyFormatError("no key = \"<kid>:<key>\" line");
    std::string kidText = candidate->substr(0, colon);
    std::string keyText = candidate->substr(colon + 1);
    std::int64_t kid = 1;
    std::optional<std::string> legacy;
    if (kidText.starts_with("dk_")) {
        legacy = kidText;
    } else {
        auto [end, error] = std::from_chars(kidText.data(), kidText.data() + kidText.size(), kid);
        if (error != std::errc() || end != kidText.data() + kidText.size() || kid < 1 || kid > kMaxKid)
            throw SyncDataKeyFormatError("the kid is \"" + kidText + "\", not a number from 1 to 2147483647");
    }
    std::optional<std::string> bytes = decodeKeyText(keyText);
    if (!bytes) throw SyncDataKeyFormatError("the key line is not base64url");
    if (bytes->size() != 32)
        throw SyncDataKeyFormatError("the key is " + std::to_string(bytes->size()) + " bytes, not 32");
    return SyncDataKey(kid, std::move(*bytes), std::move(legacy));
}

std::optional<SyncDataKey> SyncDataKey::keyIn(std::string_view text) {
    try {
        return parse(text);
    } catch (const SyncDataKeyFormatError&) {
        return std::nullopt;
    }
}

std::string SyncDataKey::encoded() const { return base::b64u(bytes_); }

std::string SyncDataKey::stamp() const { return std::to_string(kid_) + ":" + encoded(); }

std::string SyncDataKey::fileText(std::string_view appId) const {
    return "# Keep this file with your project. Every build of this app uses it to encrypt synced data; without it "
           "new builds can't read existing data.\napp = \"" +
           std::string(appId) + "\"\nkey = \"" + stamp() + "\"\n";
}

std::string SyncDataKey::toString() const { return "SyncDataKey(" + std::to_string(kid_) + ")"; }

std::string syncDataKeyPath(std::string_view folder) {
    return (fs::path(std::string(folder)) / std::string(SyncDataKey::kFileName)).string();
}

std::string syncDataKeyItem(std::string_view appId) { return "sync.data." + std::string(appId); }

bool isSyncDataKeyFile(std::string_view path) {
    std::size_t cut = path.find_last_of("/\\");
    std::string_view last = cut == std::string_view::npos ? path : path.substr(cut + 1);
    return last == SyncDataKey::kFileName;
}

std::optional<std::string> syncDataKeyServed(const TalvoToml& toml) {
    fs::path tomlFolder = fs::path(toml.path()).parent_path().lexically_normal();
    std::string folderSetting(base::trimAscii(toml["app.folder"].value_or("")));
    fs::path served = folderSetting.empty() ? tomlFolder : fs::path(folderSetting);
    if (served.is_relative()) served = tomlFolder / served;
    served = served.lexically_normal();
    auto strip = [](fs::path path) {
        std::string text = path.string();
        while (text.size() > 1 && text.back() == '/') text.pop_back();
        return text;
    };
    std::string servedText = strip(served), tomlText = strip(tomlFolder);
    bool inside = tomlText == servedText || tomlText.starts_with(servedText == "/" ? "/" : servedText + "/");
    if (!inside) return std::nullopt;
    std::optional<std::string> site;
    for (const char* key : {"env.prod", "env.staging", "env.dev"}) {
        std::string value(base::trimAscii(toml[key].value_or("")));
        if (value.starts_with("http")) {
            site = value;
            break;
        }
    }
    if (!site) return std::nullopt;
    return "! talvo-sync.key is in the folder your site serves the app from (" + *site +
           "), so anyone could download it. Keep talvo.toml and talvo-sync.key one folder above the app's files "
           "([app] folder = \"<that folder>\" in talvo.toml), or block the file in your web server.";
}

base::Task<SyncDataKeyResult> ensureSyncDataKey(std::string folder, std::string appId, SecretStore& store,
                                                std::optional<TalvoToml> toml, bool dataMayExist) {
    std::string file = syncDataKeyPath(folder);
    std::string item = syncDataKeyItem(appId);
    std::vector<std::string> notes;
    if (toml)
        if (auto served = syncDataKeyServed(*toml)) notes.push_back(*served);

    std::error_code exists;
    if (fs::exists(file, exists)) {
        auto read = readWithReason(file);
        if (read.index() == 1) {
            SyncDataKeyResult result;
            result.problem = file + " can't be read (" + std::get<1>(read) + ").";
            co_return result;
        }
        std::optional<SyncDataKey> key;
        try {
            key = SyncDataKey::parse(std::get<0>(read));
        } catch (const SyncDataKeyFormatError& error) {
            SyncDataKeyResult result;
            result.problem = file + " is not a sync key (" + error.what() +
                             "). It is left as it is: fix it from your project's history, or move it away to make a "
                             "new key (data synced with the old one can't be read).";
            co_return result;
        }
        if (key->legacyKid()) {
            std::string legacy = *key->legacyKid();
            key = SyncDataKey(1, key->bytes());
            if (auto failure = writeKeyFile(file, key->fileText(appId)))
                notes.push_back("talvo-sync.key names its key " + legacy +
                                ", which the app can't read, and couldn't be updated (" + *failure +
                                "). This build uses it as key 1.");
            else
                notes.push_back("talvo-sync.key now names its key 1, the way the app reads it (it said " + legacy +
                                ", which kept sync from turning on). The same key: commit the file.");
        }
        std::optional<std::string> mirrored = co_await store.get(item);
        if (!mirrored) co_await keep(store, item, *key, std::nullopt);
        else if (SyncDataKey::keyIn(*mirrored) != key) co_await keep(store, item, *key, mirrored);
        co_return SyncDataKeyResult{key, false, noteOf(notes), std::nullopt};
    }

    std::optional<std::string> mirrored = co_await store.get(item);
    std::optional<SyncDataKey> restored = mirrored ? SyncDataKey::keyIn(*mirrored) : std::nullopt;
    SyncDataKey key = restored ? *restored : SyncDataKey::generate();
    std::vector<std::string> fileNotes;
    if (auto failure = writeKeyFile(file, key.fileText(appId)))
        fileNotes.push_back(file + " couldn't be written (" + *failure + ").");
    if (!restored) {
        co_await keep(store, item, key, std::nullopt);
        std::vector<std::string> all;
        if (dataMayExist)
            all.push_back("! talvo-sync.key is missing and the keychain has no copy, so this is a new sync key: data "
                          "this app already synced can't be read by this build. If you have the old talvo-sync.key "
                          "(your project's history, another computer), put it back before you ship.");
        all.insert(all.end(), notes.begin(), notes.end());
        all.insert(all.end(), fileNotes.begin(), fileNotes.end());
        co_return SyncDataKeyResult{key, true, noteOf(all), std::nullopt};
    }
    std::vector<std::string> all = {"talvo-sync.key was missing; it is back from the keychain's copy. Commit it with "
                                    "your project."};
    all.insert(all.end(), notes.begin(), notes.end());
    all.insert(all.end(), fileNotes.begin(), fileNotes.end());
    co_return SyncDataKeyResult{key, false, noteOf(all), std::nullopt};
}

} // namespace talvo_core
