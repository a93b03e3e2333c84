#include "corvane/ui/view_links.h"

#include "base/ascii.h"
#include "base/log.h"
#include "corvane/platform/command_line_events.h"
#include "corvane/platform/opened_paths.h"
#include "talvo_core/src/component_registry.h"
#include "talvo_core/src/url_parts.h"

#include <cctype>
#include <deque>
#include <filesystem>

namespace corvane {

namespace {

struct LinkState {
    std::function<void(const std::string&)> listener;
    std::deque<std::string> queued;
    base::ListenerHandle subscription;
};

LinkState& state() {
    static LinkState shared;
    return shared;
}

/// The value of `name` in a query ("a=1&b=2"), %XX escapes and "+" decoded.
std::optional<std::string> queryValue(std::string_view query, std::string_view name) {
    while (!query.empty()) {
        std::size_t amp = query.find('&');
        std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        std::size_t equals = pair.find('=');
        if (pair.substr(0, equals) != name) continue;
        std::string_view raw = equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1);
        std::string value;
        for (std::size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] == '+') {
                value += ' ';
            } else if (raw[i] == '%' && i + 2 < raw.size() && std::isxdigit(static_cast<unsigned char>(raw[i + 1])) &&
                       std::isxdigit(static_cast<unsigned char>(raw[i + 2]))) {
                value += char(std::stoi(std::string(raw.substr(i + 1, 2)), nullptr, 16));
                i += 2;
            } else {
                value += raw[i];
            }
        }
        return value;
    }
    return std::nullopt;
}

} // namespace

std::optional<ViewLinks::Link> ViewLinks::parse(std::string_view link) {
    const std::string text(base::trimAscii(link));
    std::optional<talvo_core::UrlParts> parts = talvo_core::UrlParts::parse(text);
    if (parts) {
        const std::string scheme = base::toLowerAscii(parts->scheme);
        const std::string host = base::toLowerAscii(parts->host.value_or(""));
        if ((scheme == "corvane" || scheme == "talvoapps") && host == "component") {
            std::optional<std::string> code;
            for (const std::string& segment : parts->pathSegments()) {
                if (!segment.empty()) {
                    code = segment;
                    break;
                }
            }
            if (!code && parts->query) code = queryValue(*parts->query, "code");
            // The registry's own reading checks that the code is one.
            if (code) code = talvo_core::ComponentRegistry::codeFrom(*code);
            if (!code) return std::nullopt;
            return Link{Link::Kind::component, *code};
        }
        if (scheme == "talvoapps" && host == "view") {
            std::optional<std::string> url = parts->query ? queryValue(*parts->query, "url") : std::nullopt;
            if (!url) return std::nullopt;
            const std::string lower = base::toLowerAscii(*url);
            if (!lower.starts_with("http://") && !lower.starts_with("https://")) return std::nullopt;
            return Link{Link::Kind::view, *url};
        }
        if (scheme == "file") {
            std::string path;
            for (const std::string& segment : parts->pathSegments()) path += "/" + segment;
            std::vector<std::string> paths = OpenedPaths::fromArgs({path});
            if (paths.empty()) return std::nullopt;
            return Link{Link::Kind::path, paths.front()};
        }
    }
    return std::nullopt;
}

void ViewLinks::open(std::string_view link) {
    std::optional<Link> parsed = parse(link);
    if (!parsed) return;
    switch (parsed->kind) {
    case Link::Kind::component: {
        LinkState& shared = state();
        if (shared.listener) shared.listener(parsed->value);
        else shared.queued.push_back(parsed->value);
        return;
    }
    case Link::Kind::view: openView()(parsed->value); return;
    case Link::Kind::path: OpenedPaths::open(parsed->value); return;
    }
}

void ViewLinks::start() {
    LinkState& shared = state();
    if (shared.subscription.isListening()) return;
    shared.subscription = CommandLineEvents::instance().listen([](const CommandLineEvents::Arguments& arguments) {
        if (!arguments.empty()) open(arguments.front());
    });
}

void ViewLinks::onComponent(std::function<void(const std::string&)> listener) {
    LinkState& shared = state();
    shared.listener = std::move(listener);
    while (shared.listener && !shared.queued.empty()) {
        std::string code = std::move(shared.queued.front());
        shared.queued.pop_front();
        shared.listener(code);
    }
}

base::Hook<void(std::string)>& ViewLinks::openView() {
    static base::Hook<void(std::string)> hook("corvane.links.openView", [](std::string address) {
        base::log("Links", "The URL viewer is not in this build; not showing " + address);
    });
    return hook;
}

void ViewLinks::resetForTests() { state() = {}; }

} // namespace corvane
