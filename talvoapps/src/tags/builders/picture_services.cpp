#include "talvoapps/src/tags/builders/picture_services.h"

#include "base/hook.h"
#include "talvoapps/src/document/include_loader.h"
#include "talvoapps/src/tags/builders/chrome_services.h"

#include "toolkit/widgets/image.h"

namespace talvoapps {

namespace {

base::Hook<PictureServices::Hooks>& storedHooks() {
    static base::Hook<PictureServices::Hooks> hook("PictureServices");
    return hook;
}

/// Local picture files only: network pictures arrive with the picture tags' image cache.
toolkit::WidgetPtr standInCover(const std::string& source, toolkit::Size size) {
    if (!source.starts_with("/")) return nullptr;
    return toolkit::ImageWidget::file(source,
                                      {.width = size.width, .height = size.height, .fit = toolkit::BoxFit::cover});
}

} // namespace

void PictureServices::setHooks(Hooks hooks) { storedHooks().set(std::move(hooks)); }

const PictureServices::Hooks& PictureServices::hooks() { return storedHooks().get(); }

std::optional<std::string> PictureServices::confinedSource(std::string_view source) {
    // A backslash counts as a root too; in a local document a rooted source takes the ordinary
    // media resolution instead.
    bool rooted = source.starts_with("/") || source.starts_with("\\");
    if (rooted && DocumentSource::current().remote) return ChromeServices::confineToBase(source);
    MediaSrc where = ChromeServices::resolveMediaSrc(source);
    if (where.resolved.empty()) return std::nullopt;
    return where.resolved;
}

toolkit::WidgetPtr PictureServices::cover(std::string_view source, toolkit::Size size) {
    std::optional<std::string> confined = confinedSource(source);
    if (!confined || confined->empty()) return nullptr;
    const Hooks& installed = hooks();
    // The hook is looked up at each call, so one installed later serves the next cover.
    return installed.cover ? installed.cover(*confined, size) : standInCover(*confined, size);
}

} // namespace talvoapps
