#include "talvoapps/src/tags/builders/chrome_services.h"

#include "base/hook.h"
#include "talvoapps/src/controls/language/ryx_text.h"
#include "talvoapps/src/document/include_loader.h"
#include "talvoapps/src/document/path_scope.h"

namespace talvoapps {

namespace {

struct ServiceState {
    base::Hook<ChromeServices::Hooks> hooks{"ChromeServices"};
    base::Hook<void()> drawerOpener{"ChromeServices drawer opener"};
};

ServiceState& state() {
    static ServiceState instance;
    return instance;
}

MediaSrc standInResolve(std::string_view source) {
    if (ChromeServices::isNetworkSource(source)) return {.network = true, .resolved = std::string(source)};
    ReferenceOrigin origin = DocumentSource::current().remote ? ReferenceOrigin::remote : ReferenceOrigin::local;
    std::string_view reference = source;
    if (origin == ReferenceOrigin::local && reference.starts_with("file:/")) {
        reference.remove_prefix(5);
        while (reference.starts_with("//")) reference.remove_prefix(1);
    }
    std::optional<std::string> resolved = PathScope::resolve(reference, origin);
    if (!resolved) return {};
    if (ChromeServices::isNetworkSource(*resolved)) return {.network = true, .resolved = std::move(*resolved)};
    return {.localAbsolute = resolved->starts_with("/"), .resolved = std::move(*resolved)};
}

} // namespace

bool ChromeServices::isNetworkSource(std::string_view source) {
    return source.starts_with("http://") || source.starts_with("https://") || source.starts_with("blob:");
}

void ChromeServices::setHooks(Hooks hooks) { state().hooks.set(std::move(hooks)); }

void ChromeServices::resetHooks() { state().hooks.reset(); }

MediaSrc ChromeServices::resolveMediaSrc(std::string_view source) {
    if (state().hooks->resolveMediaSrc) return state().hooks->resolveMediaSrc(source);
    return standInResolve(source);
}

toolkit::WidgetPtr ChromeServices::networkPicture(const std::string& address, bool svg, double height,
                                                  toolkit::WidgetPtr fallback) {
    if (state().hooks->networkPicture) return state().hooks->networkPicture(address, svg, height, std::move(fallback));
    return nullptr;
}

std::optional<std::string> ChromeServices::confineToBase(std::string_view source) {
    const std::optional<std::string>& base = PathScope::basePath();
    if (!base || base->empty()) return std::nullopt;
    std::string path(source);
    for (char& c : path) {
        if (c == '\\') c = '/';
    }
    // The collapse keeps the leading "/" and lets no ".." climb above it, so the joined path
    // stays under the base; a protocol-relative "//host/…" becomes a folder of the base.
    std::string joined = *base;
    while (!joined.empty() && joined.back() == '/') joined.pop_back();
    return joined + PathScope::collapseDotSegments(path);
}

bool ChromeServices::isSvgSrc(std::string_view source) {
    std::string lower = RyxText::lowerAscii(source.substr(0, source.find('?')));
    return lower.size() >= 4 && lower.compare(lower.size() - 4, 4, ".svg") == 0;
}

void ChromeServices::setDrawerOpener(std::function<void()> opener) { state().drawerOpener.set(std::move(opener)); }

const std::function<void()>& ChromeServices::drawerOpener() { return state().drawerOpener.get(); }

} // namespace talvoapps
