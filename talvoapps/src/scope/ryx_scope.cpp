#include "talvoapps/src/scope/ryx_scope.h"

#include "base/ascii.h"
#include "base/crypto.h"
#include "base/files.h"
#include "base/hook.h"
#include "base/json.h"

#include <glib.h>

#include <algorithm>
#include <system_error>

namespace talvoapps {

namespace {

struct ScopeState {
    RyxScope current;
    std::filesystem::path supportFolder;
};

ScopeState& state() {
    static ScopeState instance;
    static const std::uint64_t joined = base::ResettableState::join("RyxScope", [] { instance = {}; });
    (void)joined;
    return instance;
}

/// Letters, digits, ".", "-" and "_", and not "." or "..": the id can only name one folder below
/// "apps", never a path elsewhere.
bool isPlainFolderName(std::string_view id) {
    if (id.empty() || id == "." || id == "..") return false;
    for (char c : id) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
                  c == '_';
        if (!ok) return false;
    }
    return true;
}

/// Lower case, every run of characters that `keep` refuses made one "-", leading and trailing
/// "-" removed.
template <typename Keep>
std::string slugOf(std::string_view text, Keep keep) {
    std::string out;
    bool dash = false;
    for (char c : base::toLowerAscii(text)) {
        if (keep(c)) {
            if (dash && !out.empty()) out += '-';
            dash = false;
            out += c;
        } else {
            dash = true;
        }
    }
    while (!out.empty() && out.back() == '-') out.pop_back();
    while (!out.empty() && out.front() == '-') out.erase(0, 1);
    return out;
}

bool isSlugChar(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.'; }

std::string hexOf(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    }
    return out;
}

base::Value readRegistry() {
    base::Result<std::string> text = base::readFile(RyxScope::registryFile());
    if (!text) return base::Value::map();
    base::Result<base::Value> parsed = base::parseJson(text.value());
    if (!parsed || !parsed.value().isMap()) return base::Value::map();
    return parsed.value();
}

} // namespace

bool RyxScope::isValidId(std::string_view id) {
    if (id.empty() || id.size() > 64) return false;
    return std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
    });
}

RyxScope RyxScope::checked(std::string id) {
    if (!isValidId(id)) throw base::Exception("id: use [a-z0-9._-], 1\u201364 characters: " + id);
    return RyxScope{.id = std::move(id)};
}

RyxScope RyxScope::keyed(std::string_view key) {
    // Runs of refused characters become one "-"; a "-" of the key itself stays as written.
    std::string slug;
    bool dash = false;
    for (char c : base::toLowerAscii(key)) {
        if (isSlugChar(c) || c == '_' || c == '-') {
            if (dash) slug += '-';
            dash = false;
            slug += c;
        } else {
            dash = true;
        }
    }
    if (dash) slug += '-';
    while (!slug.empty() && slug.front() == '-') slug.erase(0, 1);
    while (!slug.empty() && slug.back() == '-') slug.pop_back();
    return checked("key." + slug.substr(0, 58));
}

std::string RyxScope::normalizeUrl(std::string_view address) {
    const std::string trimmed(base::trimAscii(address));
    GError* error = nullptr;
    GUri* uri = g_uri_parse(trimmed.c_str(), G_URI_FLAGS_ENCODED, &error);
    if (!uri) {
        g_clear_error(&error);
        return trimmed;
    }
    std::string path = g_uri_get_path(uri) ? g_uri_get_path(uri) : "";
    const std::size_t slash = path.rfind('/');
    const std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
    if (last.find('.') != std::string::npos) path = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    if (!path.ends_with('/')) path += '/';
    const char* host = g_uri_get_host(uri);
    const std::string lowerHost = host ? base::toLowerAscii(host) : std::string();
    GUri* rebuilt =
        g_uri_build(G_URI_FLAGS_ENCODED, base::toLowerAscii(g_uri_get_scheme(uri)).c_str(), g_uri_get_userinfo(uri),
                    host ? lowerHost.c_str() : nullptr, g_uri_get_port(uri), path.c_str(), nullptr, nullptr);
    gchar* text = g_uri_to_string(rebuilt);
    std::string out(text);
    g_free(text);
    g_uri_unref(rebuilt);
    g_uri_unref(uri);
    return out;
}

RyxScope RyxScope::forUrl(std::string_view address) {
    const std::string normalized = normalizeUrl(address);
    const std::string hash = hexOf(base::sha1(normalized)).substr(0, 8);
    std::string hostAndPath;
    GError* error = nullptr;
    if (GUri* uri = g_uri_parse(normalized.c_str(), G_URI_FLAGS_ENCODED, &error)) {
        hostAndPath = std::string(g_uri_get_host(uri) ? g_uri_get_host(uri) : "") +
                      (g_uri_get_path(uri) ? g_uri_get_path(uri) : "");
        g_uri_unref(uri);
    } else {
        g_clear_error(&error);
    }
    std::string slug = slugOf(hostAndPath, isSlugChar).substr(0, 40);
    return RyxScope{.id = slug.empty() ? hash : slug + "-" + hash};
}

std::filesystem::path RyxScope::registryFile() { return supportFolder() / "apps" / "scopes.json"; }

std::vector<base::ValueMap> RyxScope::list() {
    std::vector<base::ValueMap> out;
    const base::Value registry = readRegistry();
    for (const auto& [id, value] : *registry.asMap()) {
        base::ValueMap entry;
        entry.set("id", id);
        if (value.isMap()) {
            for (const auto& [name, member] : *value.asMap()) entry.set(name, member);
        }
        out.push_back(std::move(entry));
    }
    auto opened = [](const base::ValueMap& entry) {
        const base::Value* value = entry.find("lastOpened");
        return value && value->isString() ? value->asString() : std::string();
    };
    std::stable_sort(out.begin(), out.end(),
                     [&](const base::ValueMap& a, const base::ValueMap& b) { return opened(a) > opened(b); });
    return out;
}

void RyxScope::deleteData() const {
    if (isDefault()) throw base::Exception("the default scope cannot be forgotten");
    if (supportFolder().empty()) throw base::Exception("The application-support folder is not known.");
    const std::filesystem::path folder = supportFolder() / "apps" / id;
    std::error_code error;
    if (std::filesystem::exists(folder, error)) {
        std::filesystem::remove_all(folder, error);
        if (error) throw base::Exception("Couldn't delete " + folder.string() + ": " + error.message());
    }
    base::Value registry = readRegistry();
    if (!registry.asMap()->remove(id)) return;
    if (auto made = base::ensureDirectory(registryFile().parent_path()); !made)
        throw base::Exception(made.error().message);
    // Written whole through a temporary file, so a crash never leaves half a registry behind.
    if (auto written = base::writeFileAtomic(registryFile(), base::dumpJson(registry, 2)); !written)
        throw base::Exception(written.error().message);
}

std::string RyxScope::storageKey(std::string_view name) const {
    if (isDefault()) return std::string(name);
    return "scope." + id + "." + std::string(name);
}

std::string RyxScope::lastGoodPrefix() const { return isDefault() ? std::string() : "scope:" + id + "|"; }

const RyxScope& RyxScope::current() { return state().current; }

void RyxScope::setCurrent(RyxScope scope) { state().current = std::move(scope); }

const std::filesystem::path& RyxScope::supportFolder() { return state().supportFolder; }

void RyxScope::setSupportFolder(std::filesystem::path folder) { state().supportFolder = std::move(folder); }

base::Result<std::filesystem::path> RyxScope::directory(const RyxScope& scope) {
    const auto& support = supportFolder();
    if (support.empty()) return base::Error("The application-support folder is not known.");
    if (scope.isDefault()) {
        if (auto made = base::ensureDirectory(support); !made) return made.error();
        return support;
    }
    if (!isPlainFolderName(scope.id))
        return base::Error("The storage scope \"" + scope.id + "\" is not a valid folder name.");
    auto folder = support / "apps" / scope.id;
    if (auto made = base::ensureDirectory(folder); !made) return made.error();
    return folder;
}

} // namespace talvoapps
