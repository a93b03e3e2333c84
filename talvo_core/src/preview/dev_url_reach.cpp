#include "talvo_core/src/preview/dev_url_reach.h"

#include "base/ascii.h"
#include "talvo_core/src/project/url_parts.h"

namespace talvo_core {

namespace {
bool isLoopback(std::string_view host) {
    return host == "localhost" || host == "::1" || host == "[::1]" || host.starts_with("127.");
}
} // namespace

bool isOnlyThisComputer(std::string_view host) {
    std::string lower = base::toLowerAscii(host);
    return isLoopback(lower) || std::string_view(lower).ends_with(".test") ||
           std::string_view(lower).ends_with(".localhost");
}

DevUrlVerdict devUrlFor(std::string_view url, DevUrlReach reach) {
    auto parsed = UrlParts::parse(url);
    if (!parsed) return {std::string(url), {}, {}, {}};
    std::string host = base::toLowerAscii(parsed->host.value_or(""));
    if (!isOnlyThisComputer(host)) return {std::string(url), {}, {}, {}};
    switch (reach) {
    case DevUrlReach::device:
        return {std::nullopt,
                {},
                {},
                "A phone can't reach " + host +
                    ": that name only exists on this computer. Share the site (valet share or herd share) and use "
                    "the https address it gives you as the Develop URL in the app's Settings, or run it on a "
                    "simulator."};
    case DevUrlReach::emulator:
        if (isLoopback(host)) {
            parsed->host = std::string(kEmulatorHostAddress);
            std::string rewritten = parsed->toString();
            return {rewritten, "The emulator reaches this computer at 10.0.2.2: loading " + rewritten, {}, {}};
        }
        return {std::string(url),
                {},
                "The emulator cannot see " + host +
                    " (only this computer can). Share it (valet share or herd share) and use that URL.",
                {}};
    case DevUrlReach::simulator: break;
    }
    return {std::string(url), {}, {}, {}};
}

std::string devUrlNotAnswering(std::string_view url) {
    return "The app's Develop URL " + std::string(url) +
           " isn't answering. Start its server, then the preview follows.";
}

} // namespace talvo_core
