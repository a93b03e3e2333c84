#include "corvane/services/projects/market.h"

#include "base/ascii.h"
#include "base/crypto.h"
#include "base/files.h"
#include "base/http.h"
#include "base/json.h"
#include "base/value.h"
#include "corvane/platform/linux_app_paths.h"
#include "corvane/services/projects/app_library.h"

#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <system_error>

namespace corvane {

namespace fs = std::filesystem;

MarketInstallException::~MarketInstallException() = default;

namespace {

constexpr std::string_view kMacFolder = "__MACOSX/";

[[noreturn]] void fail(const std::string& message) { throw MarketInstallException(message); }

std::string megabytes(std::int64_t bytes) { return std::to_string(bytes / 1'000'000) + " MB"; }

std::string withThousands(std::int64_t n) {
    std::string digits = std::to_string(n);
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(static_cast<std::size_t>(at), ",");
    return digits;
}

bool skipped(const std::string& path) {
    if (path.empty() || path.ends_with(".DS_Store") || path.starts_with("/")) return true;
    for (std::string_view segment : base::splitAt(path, '/'))
        if (segment == "..") return true;
    return false;
}

bool validSlug(std::string_view slug) {
    if (slug.empty() || slug.size() == 2 || slug.size() > 40) return false;
    auto plain = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
    if (!plain(slug.front()) || !plain(slug.back())) return false;
    return std::all_of(slug.begin(), slug.end(), [&](char c) { return plain(c) || c == '-'; });
}

bool isScreen(const MarketPackage::Files& files, const std::string& path) {
    if (!path.ends_with(".ryx")) return false;
    auto found = files.find(path);
    // Replacing malformed UTF-8 never makes or breaks an ASCII run, so the bytes are searched as they are.
    return found != files.end() && found->second.find("<app") != std::string::npos;
}

std::string textOf(const base::Value* value) {
    return value && value->isString() ? std::string(base::trimAscii(value->asString())) : std::string();
}

struct ZipCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};

// A file entry of interest: a name not in the macOS side folder and not a folder; symbolic links
// and other special files recorded by Unix archivers are not files of an app. An entry whose
// Unix attributes hold permission bits but no type bits is a plain file, as archivers that write
// only the permissions mean it.
bool isFileEntry(zip_t* archive, zip_uint64_t index, const char* name) {
    std::string_view text(name);
    if (text.empty() || text.ends_with("/") || text.starts_with(kMacFolder)) return false;
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) == 0 && system == ZIP_OPSYS_UNIX) {
        const mode_t mode = attributes >> 16;
        if ((mode & S_IFMT) != 0 && !S_ISREG(mode)) return false;
    }
    return true;
}

} // namespace

MarketPackage MarketPackage::fromZip(std::string_view bytes, const MarketLimits& limits) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    zip_t* opened = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    zip_error_fini(&error);
    if (!opened) {
        if (source) zip_source_free(source);
        fail("The package is not a zip file we can open.");
    }
    std::unique_ptr<zip_t, ZipCloser> archive(opened);
    const zip_int64_t count = zip_get_num_entries(opened, 0);
    if (count > limits.entries) {
        fail("The package holds more than " + withThousands(limits.entries) + " entries, so nothing was installed.");
    }

    std::vector<std::pair<zip_uint64_t, std::string>> entries;
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        const char* name = zip_get_name(opened, index, 0);
        if (name && isFileEntry(opened, index, name)) entries.emplace_back(index, name);
    }
    std::vector<std::string> names;
    names.reserve(entries.size());
    for (const auto& [index, name] : entries) names.push_back(name);
    const std::string root = _commonRoot(names);

    Files files;
    std::int64_t total = 0;
    for (auto& [index, name] : entries) {
        std::string path = root.empty() ? name : name.substr(root.size());
        std::replace(path.begin(), path.end(), '\\', '/');
        if (skipped(path)) continue;
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(opened, index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE))
            fail("The package is not a zip file we can open.");
        if (stat.size > static_cast<zip_uint64_t>(limits.entryBytes)) {
            fail("The package file " + path + " is larger than " + megabytes(limits.entryBytes) +
                 ", so nothing was installed.");
        }
        total += static_cast<std::int64_t>(stat.size);
        if (total > limits.unpackedBytes)
            fail("The package unpacks to more than " + megabytes(limits.unpackedBytes) + ", so nothing was installed.");
        zip_file_t* file = zip_fopen_index(opened, index, 0);
        if (!file) fail("The package is not a zip file we can open.");
        // One byte more than the directory promises shows an entry that lies about its size.
        std::string content(static_cast<std::size_t>(stat.size) + 1, '\0');
        zip_int64_t read = zip_fread(file, content.data(), content.size());
        zip_fclose(file);
        if (read < 0 || static_cast<zip_uint64_t>(read) != stat.size)
            fail("The package is not a zip file we can open.");
        content.resize(stat.size);
        files[path] = std::move(content);
    }

    auto manifestFile = files.find("manifest.json");
    if (manifestFile == files.end()) fail("The package has no manifest.json.");
    auto parsed = base::parseJson(manifestFile->second);
    files.erase(manifestFile);
    if (!parsed.ok() || !parsed.value().isMap()) fail("The package manifest is not valid JSON.");
    const base::ValueMap& manifest = *parsed.value().asMap();

    const std::string name = textOf(manifest.find("name"));
    const base::Value* entryValue = manifest.find("entry");
    std::string entry = entryValue && entryValue->isString() ? entryValue->asString() : "index.ryx";
    entry.erase(0, entry.find_first_not_of('/') == std::string::npos ? entry.size() : entry.find_first_not_of('/'));
    std::string slug = textOf(manifest.find("slug"));
    if (!validSlug(slug)) slug = _slugify(name.empty() ? "package" : name);

    std::string chosen = entry;
    if (!isScreen(files, entry)) {
        chosen.clear();
        // The map is ordered by path in byte order, which is the code-unit order of UTF-8 text.
        for (const auto& [path, content] : files) {
            if (isScreen(files, path)) {
                chosen = path;
                break;
            }
        }
        if (chosen.empty()) {
            if (files.contains(entry)) fail("The package has no screen with <app> in it, so there is nothing to open.");
            fail("The package names " + entry + " as its entry, but it is not inside.");
        }
    }
    return MarketPackage(name.empty() ? slug : name, chosen, std::move(files));
}

std::string MarketPackage::_commonRoot(const std::vector<std::string>& names) {
    std::set<std::string_view> firsts;
    for (const std::string& name : names) {
        const std::size_t slash = name.find('/');
        if (slash == std::string::npos) return {};
        firsts.insert(std::string_view(name).substr(0, slash + 1));
    }
    return firsts.size() == 1 ? std::string(*firsts.begin()) : std::string();
}

std::string MarketPackage::_slugify(std::string_view text) {
    std::string slug;
    bool dash = false;
    for (char c : base::toLowerAscii(text)) {
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            if (dash && !slug.empty()) slug += '-';
            dash = false;
            slug += c;
        } else {
            dash = true;
        }
    }
    if (slug.size() >= 3) {
        slug.resize(std::min<std::size_t>(slug.size(), 40));
        while (slug.ends_with("-")) slug.pop_back();
    }
    while (slug.size() < 3) slug += 'x';
    return slug;
}

base::Task<InstalledPackage> MarketInstaller::install(std::string url, std::map<std::string, std::string> headers) {
    base::HttpRequest request;
    request.url = url;
    for (auto& [name, value] : headers) request.headers.add(name, value);
    base::HttpCancel cancel;
    request.cancel = cancel;
    std::string body;
    bool tooLarge = false;
    const std::int64_t cap = limits_.downloadBytes;
    request.onChunk = [&body, &tooLarge, cancel, cap](std::string_view chunk) {
        if (tooLarge) return;
        if (static_cast<std::int64_t>(body.size() + chunk.size()) > cap) {
            tooLarge = true;
            body.clear();
            cancel.cancel();
            return;
        }
        body.append(chunk);
    };
    request.onHead = [&body, &tooLarge, cancel, cap](const base::HttpResponse& head) {
        const std::string length = head.headers.get("Content-Length").value_or("");
        char* end = nullptr;
        const long long announced = length.empty() ? -1 : std::strtoll(length.c_str(), &end, 10);
        if (announced > cap) {
            tooLarge = true;
            cancel.cancel();
        } else if (announced > 0) {
            body.reserve(static_cast<std::size_t>(announced));
        }
    };
    base::HttpResponse response;
    try {
        response = co_await base::fetch(std::move(request));
    } catch (const std::exception& error) {
        if (!tooLarge) fail(std::string("Could not reach the marketplace: ") + error.what());
    }
    if (tooLarge) fail("The download is larger than " + megabytes(cap) + ", so nothing was installed.");
    if (response.status == 403) fail("That download link has expired. Open the listing again and press Get.");
    if (response.status != 200) fail("The download failed (HTTP " + std::to_string(response.status) + ").");

    const std::string expected =
        base::toLowerAscii(base::trimAscii(response.headers.get("x-package-sha256").value_or("")));
    if (!expected.empty()) {
        if (base::sha256Hex(body) != expected)
            fail("The download did not match its fingerprint, so nothing was installed.");
    } else if (!base::startsWithIgnoringAsciiCase(response.url.empty() ? url : response.url, "https://")) {
        // Without a fingerprint only the transport vouches for the bytes.
        fail("The download came over plain http without a fingerprint, so nothing was installed.");
    }
    MarketPackage package = MarketPackage::fromZip(body, limits_);
    body.clear();
    co_return co_await place(std::move(package));
}

base::Task<InstalledPackage> MarketInstaller::place(MarketPackage package) {
    try {
        RyxApp app = co_await library_.installPackage(package.entry(), package.files(), package.name());
        co_return InstalledPackage{std::move(app)};
    } catch (const std::system_error& error) {
        fail("Could not write " + package.name() + " into your apps (" + error.what() + "); nothing was added.");
    }
}

MarketCache MarketCache::open() {
    return MarketCache((fs::path(LinuxAppPaths::getApplicationSupportPath()) / "market-cache").string());
}

std::string MarketCache::fileOf(const std::string& address) const {
    return (fs::path(folder_) / (base::hexOf(base::sha1(address)) + ".ryx")).string();
}

std::optional<std::string> MarketCache::read(const std::string& address) const {
    auto text = base::readFile(fileOf(address));
    if (!text.ok()) return std::nullopt;
    return std::move(text.value());
}

base::Status MarketCache::write(const std::string& address, std::string_view text) const {
    if (base::Status made = base::ensureDirectory(folder_); !made) return made;
    const std::string file = fileOf(address);
    if (base::Status written = base::writeFileAtomic(file + ".url", address); !written) return written;
    return base::writeFileAtomic(file, text);
}

} // namespace corvane
