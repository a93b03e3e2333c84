#include "talvo_core/src/install/signed_manifest.h"

#include "base/ascii.h"
#include "base/crypto.h"
#include "base/http.h"
#include "base/json.h"

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

namespace talvo_core {

namespace {

std::string trimSlashes(std::string text) {
    while (text.ends_with('/')) text.pop_back();
    return text;
}

base::Value step(const base::Value& value, std::string_view key) {
    return value.isMap() ? value.get(key) : base::Value();
}

/// The first three numbers of a version (build information and a pre-release left off), and
/// whether it is a pre-release.
std::pair<std::array<long, 3>, bool> versionParts(std::string_view version) {
    version = version.substr(0, version.find('+'));
    bool pre = version.find('-') != std::string_view::npos;
    version = version.substr(0, version.find('-'));
    std::array<long, 3> numbers{0, 0, 0};
    std::size_t index = 0;
    for (std::string_view piece : base::splitAt(version, '.')) {
        if (index == numbers.size()) break;
        long value = 0;
        auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
        numbers[index++] = error == std::errc() && end == piece.data() + piece.size() ? value : 0;
    }
    return {numbers, pre};
}

std::map<std::string, std::string> builtInKeys() { return {{"p1", std::string(kUpdateKeyP1)}}; }

} // namespace

base::Hook<std::map<std::string, std::string>()> UpdateKeys::table("UpdateKeys::table", &builtInKeys);

std::optional<std::string> fileSha256(const std::string& path) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) return std::nullopt;
    base::Sha256Digest digest;
    std::string piece(1 << 20, '\0');
    while (std::size_t read = std::fread(piece.data(), 1, piece.size(), file.get()))
        digest.update(std::string_view(piece.data(), read));
    if (std::ferror(file.get())) return std::nullopt;
    return base::hexOf(digest.finish());
}

std::optional<UpdateFile> UpdateFile::fromJson(const base::Value& value) {
    if (!value.isMap()) return std::nullopt;
    base::Value url = value.get("url");
    base::Value sha = value.get("sha256");
    base::Value size = value.get("size");
    if (!url.isString() || !sha.isString() || !size.isNumber()) return std::nullopt;
    return UpdateFile{url.asString(), sha.asString(), static_cast<std::int64_t>(size.asDouble())};
}

std::optional<base::Value> verifySignedManifest(std::string_view bytes, std::string_view signature) {
    base::Result<base::Value> parsed = base::parseJson(bytes);
    if (!parsed || !parsed->isMap()) return std::nullopt;
    base::Value kid = parsed->get("kid");
    std::map<std::string, std::string> keys = UpdateKeys::table();
    auto key = keys.find(kid.isString() ? kid.asString() : std::string());
    if (key == keys.end()) return std::nullopt;
    std::optional<std::string> publicKey = base::unb64u(key->second);
    std::optional<std::string> signatureBytes = base::unb64u(base::trimAscii(signature));
    if (!publicKey || !signatureBytes || publicKey->size() != 32 || signatureBytes->size() != 64) return std::nullopt;
    if (!base::ed25519Verify(*publicKey, bytes, *signatureBytes)) return std::nullopt;
    return std::move(*parsed);
}

base::Task<SignedManifest> fetchSignedManifest(std::string base, FetchBytes fetch) {
    base = trimSlashes(std::move(base));
    std::string list;
    try {
        list = co_await fetch(base + "/latest.json");
    } catch (const std::exception& error) {
        co_return SignedManifest{std::nullopt, false, "Could not reach " + base + " (" + error.what() + ")."};
    }
    std::string signature;
    try {
        signature = co_await fetch(base + "/latest.json.sig");
    } catch (const std::exception&) {
        co_return SignedManifest{std::nullopt, true, "The release at " + base + " is not signed (no latest.json.sig)."};
    }
    std::optional<base::Value> manifest = verifySignedManifest(list, signature);
    if (!manifest)
        co_return SignedManifest{std::nullopt, true, "The release at " + base + " is not signed by Talvo Apps."};
    co_return SignedManifest{std::move(manifest), true, std::nullopt};
}

std::optional<UpdateFile> releaseFileFor(const base::Value& manifest, std::string_view arch, std::string_view kind,
                                         std::string_view os) {
    base::Value files = step(manifest, "files");
    if (!files.isMap()) return std::nullopt;
    base::Value entry = step(step(step(files, os), arch), kind);
    if (entry.isNone() && os == "linux") entry = step(step(files, arch), kind);
    return UpdateFile::fromJson(entry);
}

base::Task<std::string> httpBytes(std::string url, std::int64_t timeoutMs) {
    base::HttpRequest request;
    request.url = std::move(url);
    request.timeoutMs = timeoutMs;
    base::HttpResponse response = co_await base::fetch(std::move(request));
    if (response.status != 200) throw base::Exception("HTTP " + std::to_string(response.status));
    co_return std::move(response.body);
}

base::Task<void> downloadVerified(UpdateFile file, std::string destination, std::function<void(double)> progress,
                                  std::int64_t timeoutMs) {
    auto removePartial = [&destination] {
        std::error_code error;
        std::filesystem::remove(destination, error);
    };
    try {
        std::ofstream out(destination, std::ios::binary | std::ios::trunc);
        if (!out) throw base::Exception("Could not write " + destination + ".");
        std::int64_t received = 0;
        base::HttpRequest request;
        request.url = file.url;
        request.timeoutMs = timeoutMs;
        request.onChunk = [&](std::string_view chunk) {
            out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
            received += static_cast<std::int64_t>(chunk.size());
            if (progress) progress(file.size == 0 ? 0.0 : static_cast<double>(received) / file.size);
        };
        base::HttpResponse response = co_await base::fetch(std::move(request));
        out.close();
        if (response.status != 200) throw base::Exception("HTTP " + std::to_string(response.status));
        if (!out) throw base::Exception("Could not write " + destination + ".");
        std::error_code error;
        auto length = static_cast<std::int64_t>(std::filesystem::file_size(destination, error));
        if (error || length != file.size)
            throw base::Exception("the download is " + std::to_string(length) + " bytes, not " +
                                  std::to_string(file.size));
        if (fileSha256(destination) != file.sha256) throw base::Exception("the download does not match its checksum");
    } catch (...) {
        removePartial();
        throw;
    }
}

int compareVersions(std::string_view a, std::string_view b) {
    auto [left, leftPre] = versionParts(a);
    auto [right, rightPre] = versionParts(b);
    for (std::size_t i = 0; i < left.size(); ++i)
        if (left[i] != right[i]) return left[i] < right[i] ? -1 : 1;
    if (leftPre == rightPre) return 0;
    return leftPre ? -1 : 1;
}

} // namespace talvo_core
