#include "talvoapps/src/document/path_scope.h"

#include "talvoapps/src/controls/language/ryx_text.h"

#include "base/ascii.h"
#include "base/hook.h"

#include <array>
#include <vector>

namespace talvoapps {

namespace {

struct ScopeState {
    std::optional<std::string> basePath;
    bool sandbox = false;
};

ScopeState& state() {
    static ScopeState instance;
    static const std::uint64_t joined = base::ResettableState::join("PathScope", [] { instance = {}; });
    (void)joined;
    return instance;
}

/// A segment that reads as "." or ".." once percent-decoded ("%2e", ".%2E", "%2e%2e"): a web
/// server decodes it, so it must count as the dot segment it stands for.
std::string_view dotSegmentOf(std::string_view segment) {
    std::string decoded;
    for (std::size_t i = 0; i < segment.size() && decoded.size() <= 2;) {
        if (segment[i] == '.') {
            decoded += '.';
            i += 1;
        } else if (segment.size() - i >= 3 && segment[i] == '%' && segment[i + 1] == '2' &&
                   (segment[i + 2] == 'e' || segment[i + 2] == 'E')) {
            decoded += '.';
            i += 3;
        } else {
            return segment;
        }
    }
    if (decoded == ".") return ".";
    if (decoded == "..") return "..";
    return segment;
}

std::vector<std::string_view> segmentsOf(std::string_view path) {
    std::vector<std::string_view> segments;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t slash = path.find('/', start);
        std::string_view segment =
            dotSegmentOf(path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
        if (!segment.empty() && segment != ".") segments.push_back(segment);
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return segments;
}

/// The base path collapsed on its own, and how many segments it has: the floor for what follows.
std::pair<std::string, std::size_t> collapsedBase(const std::string& base) {
    std::string collapsed = PathScope::collapseDotSegments(base);
    std::size_t count = segmentsOf(collapsed).size();
    return {collapsed, count};
}

std::string joinUnderBase(const std::string& base, std::string_view reference) {
    auto [collapsed, floor] = collapsedBase(base);
    std::string joined = collapsed;
    if (joined.empty() || joined.back() != '/') joined += '/';
    if (reference.starts_with("/")) reference.remove_prefix(1);
    joined += reference;
    return PathScope::collapseDotSegments(joined, floor);
}

} // namespace

void PathScope::setBasePath(std::optional<std::string_view> value) {
    if (!value) {
        state().basePath.reset();
        return;
    }
    std::string_view text = RyxText::trim(*value);
    if (text.empty()) {
        state().basePath.reset();
        return;
    }
    if (text.size() >= 2 &&
        ((text.front() == '"' && text.back() == '"') || (text.front() == '\'' && text.back() == '\'')))
        text = text.substr(1, text.size() - 2);
    while (text.size() > 1 && text.back() == '/') text.remove_suffix(1);
    if (text.empty()) {
        // Only a pair of quotes: nothing to scope to.
        state().basePath.reset();
        return;
    }
    state().basePath = std::string(text);
}

const std::optional<std::string>& PathScope::basePath() { return state().basePath; }

void PathScope::setBasePathSandbox(bool on) { state().sandbox = on; }

bool PathScope::basePathSandbox() { return state().sandbox; }

void PathScope::reset() { state() = {}; }

bool PathScope::hasScheme(std::string_view reference) {
    static constexpr std::array<std::string_view, 8> kKnown = {
        "http://", "https://", "file:", "data:", "blob:", "folder:", "mailto:", "tel:"};
    for (std::string_view prefix : kKnown) {
        if (reference.starts_with(prefix)) return true;
    }
    std::size_t colon = reference.find(':');
    if (colon == std::string_view::npos || colon < 1 || colon + 1 >= reference.size()) return false;
    if (!base::isAsciiLetter(reference[0])) return false;
    for (std::size_t i = 1; i < colon; ++i) {
        char c = reference[i];
        if (!base::isAsciiLetter(c) && !RyxText::isDigit(c) && c != '+' && c != '-' && c != '.') return false;
    }
    return true;
}

std::string PathScope::collapseDotSegments(std::string_view path, std::size_t floor) {
    bool leadingSlash = path.starts_with("/");
    std::vector<std::string_view> kept;
    for (std::string_view segment : segmentsOf(path)) {
        if (segment == "..") {
            if (kept.size() > floor) kept.pop_back();
            continue;
        }
        kept.push_back(segment);
    }
    std::string out = leadingSlash ? "/" : "";
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i > 0) out += '/';
        out += kept[i];
    }
    return out;
}

std::string PathScope::resolve(std::string_view reference) {
    if (reference.empty() || hasScheme(reference)) return std::string(reference);
    const std::optional<std::string>& base = state().basePath;
    bool haveBase = base && !base->empty();
    if (reference.starts_with("/")) {
        if (!state().sandbox || !haveBase) return std::string(reference);
        return joinUnderBase(*base, reference);
    }
    if (!haveBase) return std::string(reference);
    return joinUnderBase(*base, reference);
}

std::optional<std::string> PathScope::resolve(std::string_view reference, ReferenceOrigin origin) {
    if (origin == ReferenceOrigin::local) return resolve(reference);

    // A web client reads a backslash as "/", so a reference written with backslashes would reach
    // another host or climb out of the base.
    std::string remote(reference);
    for (char& c : remote) {
        if (c == '\\') c = '/';
    }
    std::string lower = RyxText::lowerAscii(remote);
    if (lower.starts_with("file:") || lower.starts_with("folder:")) return std::nullopt;
    // A remote document's absolute path is only usable when the sandbox puts it under the base.
    bool confined = state().sandbox && state().basePath && !state().basePath->empty();
    if (remote.starts_with("/") && !confined) return std::nullopt;
    return resolve(remote);
}

} // namespace talvoapps
