/*
 * Holds the process-wide address settings of the running app, turns references from markup into
 * addresses or file paths, and routes each fetch to a folder, a file or a server. `setBaseUrl`,
 * `runFromFiles` and `setServerUrl` decide the mode that the other functions read, with
 * `setServerUrl` accepting a value only after `runFromFiles`. A request enters through `fetcher`,
 * which picks the document's settings or the process-wide ones, rewrites the reference, names its
 * kind and passes it to `loadFolder`, `loadLocalFile`, `getAddress` or `makeHttpRequest`. Refusals
 * come back as the text `handleError` makes, in the place of the page. Local markup passes through
 * `fixSelfClosingCustomTags` before it is returned.
 */
#include "talvoapps/src/controls/network/network_manager.h"

#include "talvoapps/src/controls/device/media_store.h"
#include "talvoapps/src/controls/language/ryx_text.h"
#include "talvoapps/src/controls/network/file_settings.h"
#include "talvoapps/src/controls/network/network_internal.h"
#include "talvoapps/src/controls/network/ryx_watch.h"
#include "talvoapps/src/controls/network/server_markup.h"

#include "base/ascii.h"
#include "base/files.h"
#include "base/hook.h"

#include <glib.h>
#include <sys/stat.h>

#include <array>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <system_error>

namespace talvoapps {

// When this is not empty, relative paths go to this server and `loadLocalFile` refuses files. It
// outweighs `runningFromFiles` in the choice of branch in `fetcher`.
std::string NetworkManager::baseUrl;
bool NetworkManager::runningFromFiles = false;
std::string NetworkManager::filesFolder;
// Empty, or the address `setServerUrl` stored with its closing slash; `fetcher` relies on that
// slash when it cuts the prefix off.
std::string NetworkManager::serverUrl;
std::optional<std::string> NetworkManager::devicePlatform;

namespace {
// The settings above, the session and the requests go back together as the program starts with them.
[[maybe_unused]] const std::uint64_t kNetworkManagerJoined =
    base::ResettableState::join("NetworkManager", [] { NetworkManager::reset(); });
} // namespace

// The reference gives access to the one flag itself, so reading and setting go through the same
// call; `reset` puts it back to false.
bool& ServerMarkup::active() {
    static bool fromServer = false;
    return fromServer;
}

LastGoodStore::~LastGoodStore() = default;

namespace network {

// The address is copied first because GLib needs zero-terminated text, which a string view does
// not promise. Percent escapes stay as written, so the parts can be joined again without encoding
// them a second time.
std::optional<ParsedUrl> parseUrl(std::string_view address) {
    const std::string text(address);
    GError* error = nullptr;
    GUri* uri = g_uri_parse(text.c_str(), G_URI_FLAGS_ENCODED, &error);
    if (!uri) {
        g_clear_error(&error);
        return std::nullopt;
    }
    ParsedUrl out;
    // GLib gives null for a part that is absent, and a string must not be built from null.
    auto take = [](const char* value) { return value ? std::string(value) : std::string(); };
    out.scheme = base::toLowerAscii(take(g_uri_get_scheme(uri)));
    out.host = take(g_uri_get_host(uri));
    out.port = g_uri_get_port(uri);
    out.path = take(g_uri_get_path(uri));
    out.query = take(g_uri_get_query(uri));
    // Tells an empty query from none: "/a?" has a query of no characters, "/a" has no query at
    // all.
    out.hasQuery = g_uri_get_query(uri) != nullptr;
    const char* user = g_uri_get_userinfo(uri);
    std::string authority = user ? std::string(user) + "@" : std::string();
    // GLib returns an IPv6 host without its brackets. They go back on here, since otherwise the
    // colons of the host could not be told from the one before the port.
    authority += out.host.find(':') != std::string::npos ? "[" + out.host + "]" : out.host;
    if (out.port >= 0) authority += ":" + std::to_string(out.port);
    out.authority = authority;
    g_uri_unref(uri);
    return out;
}

std::string resolveReference(std::string_view base, std::string_view reference) {
    const std::string baseText(base);
    const std::string referenceText(reference);
    GError* error = nullptr;
    gchar* resolved = g_uri_resolve_relative(baseText.c_str(), referenceText.c_str(), G_URI_FLAGS_ENCODED, &error);
    if (!resolved) {
        g_clear_error(&error);
        return referenceText;
    }
    std::string out(resolved);
    // The resolved text belongs to the caller, so it is copied into `out` and then released.
    g_free(resolved);
    return out;
}

// Without "?" or "#" the search gives `npos`, and the cut then takes the whole text.
std::string cutAtQuery(std::string_view address) { return std::string(address.substr(0, address.find_first_of("?#"))); }

// The colon must come before any character a scheme cannot hold. "media:a" has a scheme, while
// "pages/a:b" stops at the slash and has none.
bool hasScheme(std::string_view address) {
    if (address.empty() || !base::isAsciiLetter(address[0])) return false;
    for (char c : address) {
        if (c == ':') return true;
        if (!(base::isAsciiLetter(c) || base::isAsciiDigit(c)) && c != '+' && c != '-' && c != '.') return false;
    }
    return false;
}

bool isAbsoluteHttp(std::string_view address) {
    return address.starts_with("http://") || address.starts_with("https://");
}

} // namespace network

using network::isAbsoluteHttp;

// ---- Settings

namespace {

/// Four dot-separated decimal numbers of 0 to 255: the only form in which "10." and "192.168."
/// name a private network ("10.evil.com" is a public name).
std::optional<std::array<int, 4>> ipv4Literal(std::string_view host) {
    std::array<int, 4> parts{};
    std::size_t at = 0;
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            if (at >= host.size() || host[at] != '.') return std::nullopt;
            ++at;
        }
        // Reads at most three digits for each number. For "1234.0.0.1" the fourth digit stands
        // where a dot must be, so the text is refused; for "10.evil.com" the second number has no
        // digit, which is refused too.
        const std::size_t start = at;
        while (at < host.size() && base::isAsciiDigit(host[at]) && at - start < 3) ++at;
        if (at == start) return std::nullopt;
        std::from_chars(host.data() + start, host.data() + at, parts[i]);
        if (parts[i] > 255) return std::nullopt;
    }
    // Text after the fourth number, as in "10.0.0.1.evil.com", makes it a name and not a literal.
    if (at != host.size()) return std::nullopt;
    return parts;
}

} // namespace

bool NetworkManager::isLocalDevelopmentHost(std::string_view host) {
    const std::string lower = base::toLowerAscii(host);
    if (lower == "localhost" || lower.ends_with(".local")) return true;
    const auto literal = ipv4Literal(lower);
    if (!literal) return false;
    const auto& p = *literal;
    return (p[0] == 127 && p[1] == 0 && p[2] == 0 && p[3] == 1) || p[0] == 10 || (p[0] == 192 && p[1] == 168);
}

// Run by `setBaseUrl` and `runFromFiles` after the new settings are stored, so an action here
// already sees the new app. The default stops the watch that belonged to the app before.
base::Hook<void()>& NetworkManager::onAppSwitched() {
    static base::Hook<void()> hook("NetworkManager::onAppSwitched", [] { RyxWatch::instance().stop(); });
    return hook;
}

void NetworkManager::setBaseUrl(std::string url) {
    // Setting the same address again is no switch, so the watch keeps running.
    if (url == baseUrl) return;
    baseUrl = std::move(url);
    onAppSwitched()();
}

// The settings are written directly and the switch is announced once at the end, so no action sees
// a half-changed state. Unlike `setBaseUrl`, it announces the switch even when the folder is the
// same.
void NetworkManager::runFromFiles(std::string folder) {
    runningFromFiles = true;
    filesFolder = std::move(folder);
    // A base address left over from an earlier app would make `loadLocalFile` refuse every file of
    // this one.
    baseUrl.clear();
    serverUrl.clear();
    // `folder` has been moved from by now, so the stored member is passed on. The service is empty
    // by default and is tested before the call.
    if (services()->setIncludeFolder) services()->setIncludeFolder(filesFolder);
    onAppSwitched()();
}

// The result is a message saying why the value was refused; none means it was stored or there was
// nothing to store. An absent or blank value, like a refused one, leaves the earlier server
// address in place.
std::optional<std::string> NetworkManager::setServerUrl(std::optional<std::string> value) {
    if (!value) return std::nullopt;
    const std::string trimmed(RyxText::trim(*value));
    if (trimmed.empty()) return std::nullopt;
    if (!runningFromFiles) {
        return "server_url is for apps run from files; this app already has a server (" + baseUrl + ").";
    }
    const auto parsed = network::parseUrl(trimmed);
    const bool https = parsed && parsed->scheme == "https";
    const bool localHttp = parsed && parsed->scheme == "http" && isLocalDevelopmentHost(parsed->host);
    if (!parsed || parsed->host.empty() || !(https || localHttp)) {
        return "server_url must be an https:// URL (http:// only for a local development host): " + *value;
    }
    std::string url = trimmed.substr(0, trimmed.find('?'));
    url = url.substr(0, url.find('#'));
    if (!url.ends_with('/')) url += '/';
    serverUrl = std::move(url);
    return std::nullopt;
}

// The defaults let the manager work before the app fills the services in: references stay as they
// are and there are no assets. `setIncludeFolder` and `readAsset` start empty, so callers must
// test them before calling.
base::Hook<NetworkManager::Services>& NetworkManager::services() {
    static base::Hook<Services> hook("NetworkManager::services",
                                     Services{
                                         .resolveReference = [](std::string_view r) { return std::string(r); },
                                         .setIncludeFolder = {},
                                         .assetPaths = [] { return std::vector<std::string>(); },
                                         .readAsset = {},
                                         .pageVariableNames = [] { return std::vector<std::string>(); },
                                     });
    return hook;
}

// ---- Addresses

std::string NetworkManager::networkFileRef(std::string_view address) {
    return networkFileRefFor(FileSettings::processWide(), address);
}

// Turns a file reference into a relative server path for an app that has a base address and is not
// run from files: "file:/pages/a.html" becomes "pages/a.html". References with three slashes, and
// all references in other modes, come back unchanged.
std::string NetworkManager::networkFileRefFor(const FileSettings& settings, std::string_view address) {
    if (settings.runningFromFiles || settings.baseUrl.empty()) return std::string(address);
    if (!address.starts_with("file:/") || address.starts_with("file:///")) return std::string(address);
    std::string_view rest = address.substr(5);
    while (rest.starts_with('/')) rest.remove_prefix(1);
    return std::string(rest);
}

std::string NetworkManager::resolveToBase(std::string_view path) { return joinToBase(baseUrl, path); }

std::string NetworkManager::joinToBase(std::string_view base, std::string_view path) {
    const auto parsed = network::parseUrl(base);
    if (!parsed || parsed->scheme.empty()) return std::string(base);
    std::vector<std::string_view> segments;
    for (std::string_view segment : base::splitAt(parsed->path, '/')) {
        if (!segment.empty()) segments.push_back(segment);
    }
    // The base's own segments are the floor: ".." removes only segments that the path itself
    // added, so it cannot climb out of the base's folder.
    const std::size_t baseCount = segments.size();
    const std::size_t cut = path.find_first_of("?#");
    // The query and fragment are set aside before splitting, so slashes and dots inside them are
    // not taken for path segments.
    const std::string_view rest = cut == std::string_view::npos ? std::string_view() : path.substr(cut);
    for (std::string_view segment : base::splitAt(path.substr(0, cut), '/')) {
        if (segment.empty() || segment == ".") continue;
        if (segment == "..") {
            if (segments.size() > baseCount) segments.pop_back();
            continue;
        }
        segments.push_back(segment);
    }
    std::string out = parsed->scheme + "://" + parsed->authority + "/";
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (i > 0) out += '/';
        out += segments[i];
    }
    out += rest;
    return out;
}

std::string NetworkManager::originOf(std::string_view address) {
    const auto parsed = network::parseUrl(address);
    if (!parsed || (parsed->scheme != "http" && parsed->scheme != "https") || parsed->host.empty()) return {};
    const int port = parsed->port >= 0 ? parsed->port : (parsed->scheme == "https" ? 443 : 80);
    return parsed->scheme + "://" + base::toLowerAscii(parsed->host) + ":" + std::to_string(port);
}

bool NetworkManager::isOwnOrigin(std::string_view address) {
    return isOwnOriginFor(FileSettings::processWide(), address);
}

bool NetworkManager::isOwnOriginFor(const FileSettings& settings, std::string_view address) {
    if (!network::parseUrl(address)) {
        // A relative reference does not parse as an absolute address; it stays on the own origin.
        return !network::hasScheme(address) && !address.starts_with("//");
    }
    const std::string origin = originOf(address);
    // Without this, an address with no origin would equal a base address that has none.
    if (origin.empty()) return false;
    if (!settings.baseUrl.empty() && origin == originOf(settings.baseUrl)) return true;
    // The server address counts only while the app runs from files; the base address counts in
    // either mode.
    return settings.runningFromFiles && !settings.serverUrl.empty() && origin == originOf(settings.serverUrl);
}

// The reference is rewritten first and sorted afterwards: stored media, whole network addresses,
// then everything that needs a base or a folder. A base address takes precedence over the app's
// folder, and with it even a file reference becomes a network address.
RyxMediaSource NetworkManager::resolveMediaSrc(std::string_view source) {
    const std::string address = services()->resolveReference(networkFileRef(source));
    RyxMediaSource out;
    if (address.starts_with("media:")) {
        // An entry the store does not know keeps its "media:" address, which then counts as
        // neither network nor file.
        out.path = MediaStore::resolve(address).value_or(address);
    } else if (isAbsoluteHttp(address) || address.starts_with("blob:")) {
        out.isNetwork = true;
        out.path = address;
    } else {
        const bool wasFileRef = address.starts_with("file:/");
        std::string rest = wasFileRef ? address.substr(6) : address;
        if (!baseUrl.empty()) {
            out.isNetwork = true;
            out.path = resolveToBase(rest);
        } else if (wasFileRef) {
            if (rest.starts_with('/')) rest.erase(0, 1);
            out.path = filesFolder.empty() ? rest : filesFolder + "/" + rest;
        } else if (runningFromFiles && !filesFolder.empty() && !address.starts_with('/')) {
            std::string_view relative = address;
            if (relative.starts_with("./")) relative.remove_prefix(2);
            std::string folder = filesFolder;
            if (folder.ends_with('/')) folder.pop_back();
            // A query has no meaning in a file name. With the folder "/apps/a", the source
            // "./img/x.png?v=2" becomes "/apps/a/img/x.png".
            out.path = folder + "/" + network::cutAtQuery(relative);
        } else {
            out.path = address;
        }
    }
    // Only an absolute path counts as a file on disk; a relative one is left with both flags off.
    out.isFile = !out.isNetwork && out.path.starts_with('/');
    return out;
}

// Gives the listed elements a real closing tag when they are written self-closed: `<icon name="x"
// />` becomes `<icon name="x"></icon>`. Tags that are not self-closed, and elements outside the
// list, keep their text.
std::string NetworkManager::fixSelfClosingCustomTags(std::string_view text) {
    static constexpr std::array<std::string_view, 13> kNames = {
        "input-text",  "input-password", "input-hidden", "button", "icon",   "form",    "bottom-nav-item",
        "drawer-item", "nav-item",       "app-bar",      "config", "spacer", "divider",
    };
    std::string current(text);
    // Each name makes its own pass over the result of the pass before. Rewritten tags no longer
    // end in a slash, so a second run leaves them alone.
    for (std::string_view name : kNames) {
        if (current.find('<') == std::string::npos) break;
        std::string out;
        out.reserve(current.size() + 16);
        std::size_t at = 0;
        while (at < current.size()) {
            const std::size_t open = current.find('<', at);
            if (open == std::string::npos) break;
            out.append(current, at, open - at);
            at = open;
            const std::size_t nameEnd = open + 1 + name.size();
            const bool nameMatches =
                nameEnd <= current.size() &&
                base::equalsIgnoringAsciiCase(std::string_view(current).substr(open + 1, name.size()), name);
            std::size_t close = std::string::npos;
            std::size_t attrEnd = nameEnd;
            // The character after the name must end it, or "icon" would also match the start of a
            // longer name such as "icon-row".
            if (nameMatches && nameEnd < current.size() &&
                (current[nameEnd] == '/' || current[nameEnd] == ' ' || current[nameEnd] == '\t' ||
                 current[nameEnd] == '\n' || current[nameEnd] == '\r')) {
                // Attribute text: quoted strings, or characters other than ">" and quotes.
                std::size_t i = nameEnd;
                bool bad = false;
                while (i < current.size() && current[i] != '>') {
                    const char c = current[i];
                    if (c == '"' || c == '\'') {
                        const std::size_t end = current.find(c, i + 1);
                        if (end == std::string::npos) {
                            bad = true;
                            break;
                        }
                        // Jumps over the whole quoted value, so a ">" inside it, as in
                        // `title="a>b"`, does not end the tag.
                        i = end + 1;
                        continue;
                    }
                    ++i;
                }
                // The tag is self-closed only when a slash stands directly before the ">". An
                // unclosed quote or the end of the text leaves the tag unchanged.
                if (!bad && i < current.size() && i > nameEnd && current[i - 1] == '/') {
                    attrEnd = i - 1;
                    while (attrEnd > nameEnd && base::isAsciiSpace(current[attrEnd - 1])) --attrEnd;
                    // Attribute text must start with whitespace when there is any.
                    if (attrEnd == nameEnd || base::isAsciiSpace(current[nameEnd])) close = i;
                }
            }
            if (close == std::string::npos) {
                // Only the "<" is copied before the search goes on right behind it, so each round
                // moves forward and any tag starting later is still found.
                out += '<';
                at = open + 1;
                continue;
            }
            out += '<';
            // The name is written as it stands in the list, so a tag in capitals comes out in
            // lower case with its two tags alike.
            out += name;
            out.append(current, nameEnd, attrEnd - nameEnd);
            out += "></";
            out += name;
            out += '>';
            at = close + 1;
        }
        out.append(current, at, std::string::npos);
        current = std::move(out);
    }
    return current;
}

// The address for a stream on the app's own server. A relative reference is joined to the base
// address, or to the server address when there is no base; without either there is none.
std::optional<std::string> NetworkManager::streamUrl(std::string_view address) {
    std::string url = services()->resolveReference(networkFileRef(base::trimAscii(address)));
    if (!isAbsoluteHttp(url)) {
        if (url.starts_with("file:/")) url.erase(0, 5);
        if (!baseUrl.empty()) return resolveToBase(url);
        if (!serverUrl.empty()) return joinToBase(serverUrl, url);
        return std::nullopt;
    }
    if ((!baseUrl.empty() && url.starts_with(baseUrl)) || (!serverUrl.empty() && url.starts_with(serverUrl)))
        return url;
    return std::nullopt;
}

// ---- The fetcher

namespace {

/// Whether `pattern` ("*" any run, letters without regard to case) matches somewhere in `name`.
bool wildcardFound(std::string_view name, std::string_view pattern) {
    const std::string lowerName = base::toLowerAscii(name);
    const std::string lowerPattern = base::toLowerAscii(pattern);
    std::size_t at = 0;
    // The pieces must occur in order, each after the end of the last. With "item*2" and
    // "items-12.html", "item" is found at 0 and "2" is then sought from 4 and found at 7. The
    // pattern is not tied to either end of the name, and one without letters or other pieces
    // matches all names.
    for (std::string_view piece : base::splitAt(lowerPattern, '*')) {
        if (piece.empty()) continue;
        const std::size_t found = lowerName.find(piece, at);
        if (found == std::string::npos) return false;
        at = found + piece.size();
    }
    return true;
}

// Joins the HTML files directly inside one asset folder into a single markup text, in the order
// the asset list gives them. "folder:/pages/item*.html" searches the folder "pages" for names that
// match "item*.html".
base::Task<std::string> loadFolder(std::string address, std::string filesFolder) {
    std::string path = network::cutAtQuery(address);
    if (path.starts_with("folder:/")) path.erase(0, 8);
    if (path.starts_with('/')) path.erase(0, 1);
    // Kept before the app's folder is put in front, so the message for an empty result shows the
    // path as the markup gave it.
    const std::string requested = path;
    std::string folder = path;
    std::string pattern;
    if (const std::size_t slash = path.rfind('/'); path.find('*') != std::string::npos && slash != std::string::npos) {
        folder = path.substr(0, slash);
        pattern = path.substr(slash + 1);
    }
    if (!filesFolder.empty()) folder = filesFolder + "/" + folder;
    const auto& services = NetworkManager::services();
    std::vector<std::string> taken;
    for (const std::string& asset : services->assetPaths()) {
        const std::string prefix = folder + "/";
        if (!asset.starts_with(prefix) || !asset.ends_with(".html")) continue;
        const std::string name = asset.substr(prefix.size());
        // A slash in the rest of the name means the asset lies in a subfolder, and those are left
        // out.
        if (name.find('/') != std::string::npos) continue;
        if (!pattern.empty() && !wildcardFound(name, pattern)) continue;
        taken.push_back(asset);
    }
    if (taken.empty()) co_return NetworkManager::handleError("No HTML files found in folder: " + requested);
    std::string out = "<box>\n";
    for (const std::string& asset : taken) {
        const std::string name = asset.substr(folder.size() + 1);
        out += "<box>\n<h3>" + name + "</h3>\n";
        base::Result<std::string> text = services->readAsset
                                             ? services->readAsset(asset)
                                             : base::Result<std::string>(base::Error("no asset reader"));
        if (text) {
            // A file that cannot be read puts its message in its own box, and the other files are
            // still shown.
            out += NetworkManager::fixSelfClosingCustomTags(text.value()) + "\n";
        } else {
            out += "<p>Error loading file: " + text.error().message + "</p>\n";
        }
        out += "</box>\n";
    }
    out += "</box>\n";
    co_return out;
}

} // namespace

namespace network {

namespace {

/// The key file of a synced app, kept beside its files.
constexpr std::string_view kSyncKeyFile = "talvo-sync.key";

} // namespace

std::string loadLocalFile(std::string_view address) { return loadLocalFile(address, FileSettings::processWide()); }

// Reads a file of the app as markup under the given settings. The checks run before the read and
// in order: base address, key name, existence, key behind a link, then the folder's bounds. A
// caller gets either the file's text or an error text, in the same type.
std::string loadLocalFile(std::string_view address, const FileSettings& settings) {
    std::string path(address);
    if (path.starts_with("file:/")) path.erase(0, 6);
    if (path.starts_with('/')) path.erase(0, 1);
    path = cutAtQuery(path);
    if (!settings.baseUrl.empty()) {
        return NetworkManager::handleError("File source refused: " + path +
                                           " (an app with a base address loads only from its server).");
    }
    namespace fs = std::filesystem;
    std::string folder = settings.filesFolder;
    // The size test keeps the root folder "/" from becoming empty text.
    if (folder.ends_with('/') && folder.size() > 1) folder.pop_back();
    const std::string full = folder.empty() ? path : folder + "/" + path;
    std::error_code error;
    // The sync key beside the app's files opens its synced data: no markup reads it, under any name.
    auto isSyncKey = [](std::string_view file) {
        const std::size_t cut = file.find_last_of("/\\");
        return (cut == std::string_view::npos ? file : file.substr(cut + 1)) == kSyncKeyFile;
    };
    const auto refusedKey = [&] {
        return NetworkManager::handleError("File source refused: " + path +
                                           " is the app's sync key, which markup never reads.");
    };
    // Asked before the existence test, so the answer is the same whether or not the key file is
    // there.
    if (isSyncKey(path)) return refusedKey();
    if (!fs::exists(full, error)) return NetworkManager::handleError("File not found: " + full);
    // The same test on the path with its links resolved, which catches a symbolic link that
    // carries another name.
    if (isSyncKey(fs::weakly_canonical(full, error).string())) return refusedKey();
    // A hard link of the key under another name is the key all the same: known by device and inode.
    struct stat info {};
    // A file with a single link has no second name, so the comparison by device and inode is made
    // only above that count.
    if (::stat(full.c_str(), &info) == 0 && info.st_nlink > 1 &&
        base::isFileNamedInOrAbove(info, fs::path(full).parent_path(), kSyncKeyFile))
        return refusedKey();
    if (settings.runningFromFiles && !folder.empty()) {
        // Only a file that, with links and ".." resolved, lies inside the app's folder is read.
        const fs::path root = fs::weakly_canonical(folder, error);
        const fs::path canonical = fs::weakly_canonical(full, error);
        // Compares whole path components, not characters. For the root "/apps/a" the file
        // "/apps/ab/x" differs at the component "ab" and is refused, though its text begins with
        // the same characters.
        const auto [rootEnd, unused] = std::mismatch(root.begin(), root.end(), canonical.begin(), canonical.end());
        (void)unused;
        if (error || rootEnd != root.end()) {
            return NetworkManager::handleError("File source refused: " + path + " lies outside the app's folder.");
        }
    }
    base::Result<std::string> text = base::readFile(full);
    if (!text) return NetworkManager::handleError("File read error: " + text.error().message);
    // The length is passed, so zero bytes inside the file are found and refused too, where a
    // zero-terminated check would stop at the first one.
    if (!g_utf8_validate(text.value().data(), static_cast<gssize>(text.value().size()), nullptr)) {
        return NetworkManager::handleError("File read error: " + full + " is not UTF-8 text.");
    }
    return NetworkManager::fixSelfClosingCustomTags(text.value());
}

// Chooses how a request is sent by its method, compared without regard to case. A POST with files
// goes out as multipart, a GET has its own way, and the other known methods go through
// `formRequest`.
base::Task<std::string> makeHttpRequest(std::string url, std::string method, std::optional<RyxTextPairs> fileData,
                                        std::optional<RyxTextPairs> formData,
                                        std::shared_ptr<const FileSettings> settings) {
    const std::string upper = base::toUpperAscii(method);
    if (upper == "POST" && fileData && !fileData->empty()) {
        base::Task<std::string> posting = postMultipart(url, formData, *fileData, settings);
        co_return co_await std::move(posting);
    }
    if (upper == "GET" && !settings) co_return co_await NetworkManager::get(url);
    if (upper == "GET") {
        // The stored cookies must be back before the request leaves, because `getAddress` works on
        // the restored session.
        co_await NetworkManager::ensureCookiesRestored();
        base::Task<std::string> getting = getAddress(NetworkManager::buildFullUrlFor(*settings, url), settings);
        co_return co_await std::move(getting);
    }
    std::optional<RyxTextPairs> fields;
    // DELETE passes on no field list at all, while the other methods get an empty list when no
    // form data was given.
    if (upper != "DELETE") fields = formData.value_or(RyxTextPairs{});
    if (upper == "POST" || upper == "PUT" || upper == "PATCH" || upper == "DELETE") {
        base::Task<std::string> sending = formRequest(upper, url, std::move(fields), settings);
        co_return co_await std::move(sending);
    }
    co_return NetworkManager::handleError("Unsupported HTTP method: " + method);
}

} // namespace network

// Serves one request in a fixed order: rewrite the reference, name its kind, refuse local sources
// for server markup, then take the branch for server apps or the one for apps run from files. The
// method defaults to GET.
base::Task<std::string> NetworkManager::fetcher(RyxFetchRequest request) {
    // The document's own settings when it gave them, else the process-wide ones, read once.
    const bool own = request.settings != nullptr;
    const FileSettings settings = own ? *request.settings : FileSettings::processWide();
    std::string url = own ? networkFileRefFor(settings, request.url) : networkFileRef(request.url);
    std::optional<std::string> source = request.source;
    // The reference has just become a server path, so an explicit "file" source no longer fits.
    // Kept, it would send the request to `loadLocalFile`, which refuses files when there is a base
    // address.
    if (url != request.url && source == "file") source.reset();
    url = services()->resolveReference(url);
    std::string kind;
    if (source) {
        kind = *source;
    } else if (url.starts_with("folder:/")) {
        kind = "folder";
    } else if (url.starts_with("file:/")) {
        kind = "file";
    } else if (url.starts_with("http://")) {
        kind = "http";
    } else if (url.starts_with("https://")) {
        kind = "https";
    } else {
        kind = "network";
    }
    // This stands before both branches because `loadFolder` makes no such check itself.
    if (settings.serverMarkup && (kind == "file" || kind == "folder")) {
        co_return handleError("File source refused: " + url + " (markup from a server loads only from its server).");
    }
    const std::string method = request.method.empty() ? "GET" : request.method;
    // A GET under a document's own settings goes to the address its base gives; everything else
    // resolves through the process-wide settings.
    const bool ownGet = own && base::toUpperAscii(method) == "GET";
    const bool fileOrFolder = source == "file" || source == "folder";
    // Every way through this block returns. What follows therefore handles only an app run from
    // files, without a base address, whose request does not name "file" or "folder" as its source.
    if (!settings.runningFromFiles || !settings.baseUrl.empty() || fileOrFolder) {
        if (kind == "folder") co_return co_await loadFolder(url, settings.filesFolder);
        if (kind == "file") co_return network::loadLocalFile(url, settings);
        if (kind == "network" || kind == "http" || kind == "https") {
            if (settings.baseUrl.empty())
                co_return handleError("NetworkManager.baseUrl must be set for network requests.");
            // Even a whole address that starts with the base address is refused here; requests
            // name their target by path alone.
            if (isAbsoluteHttp(url)) {
                co_return handleError("Absolute URLs are not allowed. Use a relative path with baseUrl.");
            }
            if (ownGet) {
                base::Task<std::string> getting =
                    network::getAddress(joinToBase(settings.baseUrl, url), request.settings);
                co_return co_await std::move(getting);
            }
            base::Task<std::string> sending =
                network::makeHttpRequest(url, method, request.fileData, request.formData, request.settings);
            co_return co_await std::move(sending);
        }
        co_return handleError("Unsupported source type: " + kind);
    }
    bool serverPath = false;
    if (isAbsoluteHttp(url)) {
        if (settings.serverUrl.empty() || !url.starts_with(settings.serverUrl)) {
            co_return handleError("An app run from files may only fetch from its <config server_url>: " + url);
        }
        url = "/" + url.substr(settings.serverUrl.size());
        serverPath = true;
    }
    // For an app run from files the leading slash decides: "pages/a.html" is read from the app's
    // folder, "/api/list" goes to the server.
    if (!serverPath && kind == "network" && !url.starts_with('/')) {
        // A relative path reads the app's folder, which markup from a server never does.
        if (settings.serverMarkup) {
            co_return handleError("File source refused: " + url +
                                  " (markup from a server loads only from its server).");
        }
        co_return network::loadLocalFile(url, settings);
    }
    if (settings.serverUrl.empty()) {
        co_return handleError("\"" + url + "\" names a server path, and this app (run from files) has none: " +
                              "add <config server_url=\"https://\u2026\">.");
    }
    if (ownGet) {
        base::Task<std::string> getting = network::getAddress(joinToBase(settings.serverUrl, url), request.settings);
        co_return co_await std::move(getting);
    }
    base::Task<std::string> sending =
        network::makeHttpRequest(url, method, request.fileData, request.formData, request.settings);
    co_return co_await std::move(sending);
}

namespace {

// Keeps no state of its own: the settings come with each request, so one object can serve all
// documents that have no fetcher of their own.
class ManagerFetcher final : public RyxFetcher {
public:
    base::Task<std::string> fetch(RyxFetchRequest request) override {
        return NetworkManager::fetcher(std::move(request));
    }
};

} // namespace

// Created at the first call and shared from then on, so callers get the same object each time and
// not null.
std::shared_ptr<RyxFetcher> NetworkManager::sharedFetcher() {
    static const std::shared_ptr<RyxFetcher> fetcher = std::make_shared<ManagerFetcher>();
    return fetcher;
}

// Puts the settings, the server-markup flag, the session and the requests back to their starting
// state. The members are cleared directly, so no app switch is announced, and the actions set in
// the hooks are not touched here.
void NetworkManager::reset() {
    baseUrl.clear();
    runningFromFiles = false;
    filesFolder.clear();
    serverUrl.clear();
    devicePlatform.reset();
    ServerMarkup::active() = false;
    network::resetSession();
    network::resetRequests();
}

} // namespace talvoapps
