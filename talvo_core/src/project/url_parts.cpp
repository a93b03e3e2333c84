#include "talvo_core/src/project/url_parts.h"

#include "base/ascii.h"

#include <algorithm>

namespace talvo_core {

namespace {

bool isSchemeChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '.' ||
           c == '-';
}

} // namespace

std::optional<UrlParts> UrlParts::parse(std::string_view text) {
    if (text.empty()) return std::nullopt;
    if (std::any_of(text.begin(), text.end(),
                    [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F; }))
        return std::nullopt;
    UrlParts url;
    std::string_view rest = text;
    if (auto hash = rest.find('#'); hash != std::string_view::npos) {
        url.fragment = std::string(rest.substr(hash + 1));
        rest = rest.substr(0, hash);
    }
    if (auto question = rest.find('?'); question != std::string_view::npos) {
        url.query = std::string(rest.substr(question + 1));
        rest = rest.substr(0, question);
    }
    std::size_t colon = rest.find(':');
    bool letterFirst = !rest.empty() && base::toLowerAscii(rest[0]) >= 'a' && base::toLowerAscii(rest[0]) <= 'z';
    if (colon != std::string_view::npos && colon > 0 && letterFirst &&
        std::all_of(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(colon), isSchemeChar)) {
        url.scheme = std::string(rest.substr(0, colon));
        rest = rest.substr(colon + 1);
    }
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        std::size_t end = rest.find('/');
        std::string_view authority = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
        if (auto at = authority.rfind('@'); at != std::string_view::npos) {
            url.userInfo = std::string(authority.substr(0, at));
            authority = authority.substr(at + 1);
        }
        std::string_view portText;
        bool hasPort = false;
        if (authority.starts_with('[')) {
            std::size_t close = authority.find(']');
            if (close == std::string_view::npos) return std::nullopt;
            url.host = std::string(authority.substr(1, close - 1));
            std::string_view after = authority.substr(close + 1);
            if (!after.empty()) {
                if (after.front() != ':') return std::nullopt;
                hasPort = true;
                portText = after.substr(1);
            }
        } else {
            std::size_t colon = authority.rfind(':');
            url.host = std::string(authority.substr(0, colon));
            if (colon != std::string_view::npos) {
                hasPort = true;
                portText = authority.substr(colon + 1);
            }
            if (url.host->find_first_of("[]") != std::string::npos) return std::nullopt;
        }
        if (hasPort) {
            if (!std::all_of(portText.begin(), portText.end(), [](char c) { return c >= '0' && c <= '9'; }))
                return std::nullopt;
            url.port = std::string(portText);
        }
    }
    url.path = std::string(rest);
    return url;
}

std::string UrlParts::toString() const {
    std::string text;
    if (!scheme.empty()) text += scheme + ":";
    if (host) {
        text += "//";
        if (userInfo) text += *userInfo + "@";
        text += host->find(':') != std::string::npos ? "[" + *host + "]" : *host;
        if (port) text += ":" + *port;
    }
    text += path;
    if (query) text += "?" + *query;
    if (fragment) text += "#" + *fragment;
    return text;
}

std::vector<std::string> UrlParts::pathSegments() const {
    std::vector<std::string> segments;
    std::string_view rest = path;
    if (rest.starts_with('/')) rest.remove_prefix(1);
    if (rest.empty()) return segments;
    for (std::string_view raw : base::splitAt(rest, '/')) {
        std::string segment;
        for (std::size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] == '%' && i + 2 < raw.size() && base::hexDigitValue(raw[i + 1]) >= 0 &&
                base::hexDigitValue(raw[i + 2]) >= 0) {
                segment += static_cast<char>(base::hexDigitValue(raw[i + 1]) * 16 + base::hexDigitValue(raw[i + 2]));
                i += 2;
            } else {
                segment += raw[i];
            }
        }
        segments.push_back(std::move(segment));
    }
    return segments;
}

bool isLoopbackHost(std::string_view host) {
    return host == "localhost" || host == "127.0.0.1" || host == "::1" || host == "[::1]";
}

} // namespace talvo_core
