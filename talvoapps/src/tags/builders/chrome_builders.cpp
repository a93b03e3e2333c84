// The chrome builders. Sections: attribute readers; the app bar (title, title image, leading
// button, colours); the background tokens of an app bar's style; the drawers; the fullscreen
// viewer; sticky and navigate; install.

#include "talvoapps/src/tags/builders/chrome_builders.h"

#include "talvoapps/src/colors/color_manager.h"
#include "talvoapps/src/controls/language/ryx_text.h"
#include "talvoapps/src/controls/language/style_numbers.h"
#include "talvoapps/src/document/include_loader.h"
#include "talvoapps/src/styles/effect_layers.h"
#include "talvoapps/src/styles/icon_manager.h"
#include "talvoapps/src/styles/style_container.h"
#include "talvoapps/src/styles/style_tokens.h"
#include "talvoapps/src/tags/builders/bounce_viewer.h"
#include "talvoapps/src/tags/builders/chrome_controls.h"
#include "talvoapps/src/tags/builders/chrome_services.h"
#include "talvoapps/src/tags/builders/sticky_header.h"
#include "talvoapps/src/tags/tag_registry.h"

#include "base/files.h"
#include "base/loop.h"
#include "toolkit/overlay/scaffold.h"
#include "toolkit/painting/svg.h"
#include "toolkit/scrolling/scroll_physics.h"
#include "toolkit/scrolling/single_child_scroll_view.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/builders.h"
#include "toolkit/widgets/clip.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/gesture_detector.h"
#include "toolkit/widgets/image.h"
#include "toolkit/widgets/media_query.h"
#include "toolkit/widgets/safe_area.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"
#include "toolkit/widgets/theme.h"

#include <algorithm>
#include <map>
#include <tuple>

namespace talvoapps {

using namespace toolkit;

namespace {

// ---- Attribute readers ------------------------------------------------------------------------

std::optional<double> chromeDecimalOf(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return StyleNumbers::decimal(RyxText::trim(*text));
}

bool nonEmpty(const std::optional<std::string>& text) { return text && !text->empty(); }

// ---- Title pictures ---------------------------------------------------------------------------

/// A local picture file decoded once per version of the file (its size and modification time),
/// height and pixel ratio (a few at a time): a picture edited on disk shows at the next build.
std::optional<Image> localPicture(const std::string& path, bool svg, double height, double pixelRatio, double& width) {
    BASE_ASSERT_LOOP_THREAD("LocalTitlePicture");
    using CacheKey = std::tuple<std::string, bool, double, double>;
    struct Entry {
        std::optional<base::FileStamp> stamp;
        std::optional<Image> image;
        double width = 0;
    };
    static std::map<CacheKey, Entry> cache;
    CacheKey key{path, svg, height, pixelRatio};
    // The stamp is read before the file: one changed while it is decoded differs at the next lookup.
    std::optional<base::FileStamp> stamp = base::fileStamp(path);
    const auto hit = cache.find(key);
    if (hit != cache.end() && hit->second.stamp == stamp) {
        width = hit->second.width;
        return hit->second.image;
    }
    if (hit == cache.end() && cache.size() >= 16) cache.clear();
    Entry entry{.stamp = stamp};
    if (svg) {
        if (base::Result<std::string> document = base::readFile(path)) {
            std::optional<Size> own = svgIntrinsicSize(*document);
            double aspect = own && own->width > 0 && own->height > 0 ? own->width / own->height : 1;
            entry.width = height * aspect;
            if (base::Result<Image> image = renderSvg(*document, Size{entry.width, height}, pixelRatio))
                entry.image = std::move(*image);
        }
    } else if (base::Result<Image> image = Image::loadFile(path)) {
        entry.width = image->height() > 0 ? height * image->width() / image->height() : 0;
        entry.image = std::move(*image);
    }
    width = entry.width;
    cache[key] = entry;
    return entry.image;
}

/// A title picture read from a local file; the fallback shows when the file cannot be read.
class LocalTitlePicture final : public StatelessWidget {
public:
    LocalTitlePicture(std::string path, bool svg, WidgetPtr fallback)
        : StatelessWidget(nullptr), path(std::move(path)), svg(svg), fallback(std::move(fallback)) {}
    WidgetPtr build(BuildContext& context) const override {
        double ratio = MediaQuery::of(context).devicePixelRatio;
        double width = 0;
        std::optional<Image> image = localPicture(path, svg, LayoutBuilders::kTitleImageHeight, ratio, width);
        if (!image || image->isNull()) return fallback;
        double scale = svg ? ratio : (image->height() > 0 ? image->height() / LayoutBuilders::kTitleImageHeight : 1);
        return RawImage::make({.image = *image,
                               .width = width,
                               .height = LayoutBuilders::kTitleImageHeight,
                               .scale = scale,
                               .fit = BoxFit::contain});
    }
    std::string debugName() const override { return "LocalTitlePicture"; }

    const std::string path;
    const bool svg;
    const WidgetPtr fallback;
};

WidgetPtr titleText(const std::string& title) { return Text::plain(title); }

/// Where a title image source points; nothing resolved when it is refused. A source beginning
/// "/" (or a backslash) names a local file, except in a document from the network: there it is
/// held to the document's own base, and refused when there is no base.
MediaSrc titleImageSource(const std::string& source, bool remoteDocument) {
    bool rooted = source.starts_with("/") || source.starts_with("\\");
    if (source.starts_with("/") && !remoteDocument) return {.localAbsolute = true, .resolved = source};
    if (rooted && remoteDocument) {
        std::optional<std::string> confined = ChromeServices::confineToBase(source);
        if (!confined) return {};
        bool network = confined->starts_with("http://") || confined->starts_with("https://");
        return {.localAbsolute = !network, .network = network, .resolved = *confined};
    }
    return ChromeServices::resolveMediaSrc(source);
}

/// The picture at `where` (a title image source resolved while its document rendered).
WidgetPtr titlePicture(const MediaSrc& where, bool svg, const std::string& title) {
    WidgetPtr fallback = titleText(title);
    if (where.resolved.empty()) return fallback;
    if (where.network) {
        WidgetPtr picture =
            ChromeServices::networkPicture(where.resolved, svg, LayoutBuilders::kTitleImageHeight, fallback);
        return picture ? picture : fallback;
    }
    return std::make_shared<const LocalTitlePicture>(where.resolved, svg, fallback);
}

WidgetPtr imageFor(const std::string& source, const std::string& title, bool remoteDocument) {
    return titlePicture(titleImageSource(source, remoteDocument), ChromeServices::isSvgSrc(source), title);
}

/// The source a theme picks from title-image words: "light:" and "dark:" words for their
/// theme, any other word only while nothing is picked yet.
std::optional<std::string> sourceForTheme(const std::vector<std::string>& words, bool dark) {
    std::optional<std::string> picked;
    for (const std::string& word : words) {
        if (word.starts_with("light:")) {
            if (!dark) picked = word.substr(6);
        } else if (word.starts_with("dark:")) {
            if (dark) picked = word.substr(5);
        } else if (!picked) {
            picked = word;
        }
    }
    return picked;
}

/// The title image a theme picks, with its source resolved as the bar is built.
struct ThemedTitleImage {
    std::optional<std::string> source;
    MediaSrc where;
};

ThemedTitleImage themedTitleImage(const std::vector<std::string>& words, bool dark, bool remoteDocument) {
    ThemedTitleImage picked{.source = sourceForTheme(words, dark)};
    if (picked.source && !picked.source->empty()) picked.where = titleImageSource(*picked.source, remoteDocument);
    return picked;
}

// ---- App bar ----------------------------------------------------------------------------------

struct AppBarSettings {
    std::string title;
    std::optional<std::string> leadingIcon;
    bool transparent = false;
    std::optional<double> elevation;
    WidgetPtr titleControl;
};

/// The leading button: the screen's drawer opener first, then the nearest scaffold's drawer.
class LeadingButton final : public StatelessWidget {
public:
    explicit LeadingButton(std::string icon) : StatelessWidget(nullptr), icon(std::move(icon)) {}
    WidgetPtr build(BuildContext& context) const override {
        BuildContext* here = &context;
        return GestureDetector::make({
            .onTap =
                [here] {
                    if (const std::function<void()>& opener = ChromeServices::drawerOpener()) opener();
                    if (ScaffoldState* scaffold = Scaffold::of(*here); scaffold && scaffold->hasDrawer())
                        scaffold->openDrawer();
                },
            .behavior = HitTestBehavior::opaque,
            .child = SizedBox::make(
                {.width = 48, .height = 48, .child = Center::make({.child = IconManager::getIcon(icon)})}),
        });
    }
    std::string debugName() const override { return "LeadingButton"; }

    const std::string icon;
};

WidgetPtr bar(const AppBarSettings& settings, const WidgetList& actions, std::optional<Color> bg,
              std::optional<Color> fg) {
    RyxTopBarArgs args{
        .title = settings.titleControl,
        .actions = actions,
        .backgroundColor = settings.transparent ? std::optional<Color>(Colors::transparent) : bg,
        .foregroundColor = fg,
        .elevation = settings.elevation,
    };
    if (settings.leadingIcon) args.leading = std::make_shared<const LeadingButton>(*settings.leadingIcon);
    if (settings.transparent)
        args.flexibleSpace = ClipRect::make(
            {.child = BackdropBlur::make({.sigma = 20, .child = ColoredBox::make({.color = Colors::transparent})})});
    return RyxTopBar::make(std::move(args));
}

WidgetPtr titleControlOf(const TagData& record, const std::string& title) {
    std::optional<std::string> image = record.attributes.text("title_image");
    if (nonEmpty(image)) {
        std::vector<std::string> words = splitStyleTokens(*image);
        bool remote = DocumentSource::current().remote;
        bool byTheme = words.size() > 1 || image->starts_with("light:") || image->starts_with("dark:");
        if (!byTheme && words.size() == 1) return imageFor(words.front(), title, remote);
        if (byTheme) {
            // Both picks resolve now, in the document's own origin: the theme decides later.
            ThemedTitleImage light = themedTitleImage(words, false, remote);
            ThemedTitleImage dark = themedTitleImage(words, true, remote);
            return Builder::make([light, dark, title](BuildContext& context) -> WidgetPtr {
                const ThemedTitleImage& picked = toolkit::Theme::isDark(context) ? dark : light;
                if (!picked.source || picked.source->empty()) return titleText(title);
                return titlePicture(picked.where, ChromeServices::isSvgSrc(*picked.source), title);
            });
        }
    }
    std::optional<std::string> titleStyle = record.attributes.text("title_style");
    if (nonEmpty(titleStyle)) {
        return Builder::make([style = *titleStyle, title](BuildContext& context) -> WidgetPtr {
            return Text::make(
                {.text = title, .style = StyleContainer::textStyleFromTokens(context, style).value_or(TextStyle{})});
        });
    }
    if (!title.empty()) return titleText(title);
    return nullptr;
}

} // namespace

BuiltBuilder LayoutBuilders::buildAppBar(const TagDataPtr& record, int, int, const ChildRenderer&) {
    auto settings = std::make_shared<AppBarSettings>();
    settings->title = record->attributes.get("title");
    settings->leadingIcon = record->attributes.text("leading_icon");
    settings->transparent = record->attributes.get("transparent") == "true";
    settings->elevation = chromeDecimalOf(record->attributes.text("elevation"));
    if (!settings->elevation && settings->transparent) settings->elevation = 0;
    settings->titleControl = titleControlOf(*record, settings->title);

    std::optional<std::string> reveal = record->attributes.text("title_reveal");
    if (settings->titleControl && nonEmpty(reveal) && *reveal != "none") {
        double distance = chromeDecimalOf(reveal).value_or(kDefaultRevealDistance);
        settings->titleControl = std::make_shared<const RevealOnScrollTitle>(distance, settings->titleControl);
    }

    std::optional<std::string> bgWords = record->attributes.text({"bg_color", "background_color"});
    if (!bgWords) bgWords = appBarBgFromStyle(record->attributes.text("style"));
    std::optional<std::string> fgWords = record->attributes.text({"text_color", "fg_color", "foreground_color"});

    return [settings, bgWords, fgWords](std::vector<WidgetPtr> children) -> WidgetPtr {
        WidgetList actions = std::move(children);
        if (nonEmpty(bgWords) || nonEmpty(fgWords)) {
            return std::make_shared<const ColoredAppBar>(
                bgWords.value_or(""), fgWords.value_or(""),
                [settings, actions](std::optional<Color> bg, std::optional<Color> fg) {
                    return bar(*settings, actions, bg, fg);
                });
        }
        return bar(*settings, actions, std::nullopt, std::nullopt);
    };
}

// ---- Background tokens of an app bar's style --------------------------------------------------

namespace {

/// A token split at its last ":" into the prefix (colon included) and the rest.
std::pair<std::string_view, std::string_view> splitPrefix(std::string_view token) {
    std::size_t colon = token.rfind(':');
    if (colon == std::string_view::npos) return {{}, token};
    return {token.substr(0, colon + 1), token.substr(colon + 1)};
}

bool isBgToken(std::string_view rest) { return rest.starts_with("bg-") && rest.size() > 3; }

} // namespace

std::optional<std::string> LayoutBuilders::appBarBgFromStyle(std::optional<std::string_view> style) {
    if (!style || style->empty()) return std::nullopt;
    std::string words;
    for (const std::string& token : splitStyleTokens(*style)) {
        auto [prefix, rest] = splitPrefix(token);
        if (!isBgToken(rest)) continue;
        if (!words.empty()) words += ' ';
        words += prefix;
        words += rest.substr(3);
    }
    if (words.empty()) return std::nullopt;
    return words;
}

std::string LayoutBuilders::appBarStyleWithoutBg(std::string_view style) {
    std::string kept;
    for (const std::string& token : splitStyleTokens(style)) {
        if (isBgToken(splitPrefix(token).second)) continue;
        if (!kept.empty()) kept += ' ';
        kept += token;
    }
    return kept;
}

// ---- Drawers ----------------------------------------------------------------------------------

Color LayoutBuilders::drawerBgColor(const TagAttributes& attributes, BuildContext& context) {
    for (std::string_view name : {"bg-color", "background-color"}) {
        if (const std::string* value = attributes.find(name)) return ColorManager::getColor(*value);
    }
    return ColorManager::getColor(toolkit::Theme::isDark(context) ? "gray-900" : "gray-100");
}

namespace {

BuiltBuilder drawer(const TagDataPtr& record, bool end) {
    bool slide = !end && record->attributes.get("mode") == "slide";
    return [record, end, slide](std::vector<WidgetPtr> children) -> WidgetPtr {
        WidgetPtr content =
            SafeArea::make({.child = SingleChildScrollView::make({
                                .child = Column::make({.mainAxisSize = MainAxisSize::min,
                                                       .crossAxisAlignment = CrossAxisAlignment::stretch,
                                                       .children = std::move(children)}),
                            })});
        return Builder::make([record, end, slide, content](BuildContext& context) -> WidgetPtr {
            if (slide) return RyxDrawerPanel::make({.square = true, .child = content});
            return RyxDrawerPanel::make({.backgroundColor = LayoutBuilders::drawerBgColor(record->attributes, context),
                                         .end = end,
                                         .child = content});
        });
    };
}

} // namespace

BuiltBuilder LayoutBuilders::buildDrawerLeft(const TagDataPtr& record, int, int, const ChildRenderer&) {
    return drawer(record, false);
}

BuiltBuilder LayoutBuilders::buildDrawerRight(const TagDataPtr& record, int, int, const ChildRenderer&) {
    return drawer(record, true);
}

BuiltBuilder LayoutBuilders::buildDrawerHeader(const TagDataPtr&, int, int, const ChildRenderer&) {
    return [](std::vector<WidgetPtr> children) -> WidgetPtr {
        if (children.empty()) return SizedBox::make({.width = 0, .height = 0});
        return children.front();
    };
}

// ---- Fullscreen viewer ------------------------------------------------------------------------

BuiltBuilder LayoutBuilders::buildFullscreen(const TagDataPtr& record, int, int, const ChildRenderer&) {
    bool scroll = record->attributes.get("scroll") == "true";
    double bounce = 0;
    if (const std::string* text = record->attributes.find("bounce"))
        bounce = StyleNumbers::decimal(RyxText::trim(*text)).value_or(20);
    return [scroll, bounce](std::vector<WidgetPtr> children) -> WidgetPtr {
        WidgetPtr content;
        if (children.empty()) content = SizedBox::make({.width = 0, .height = 0});
        else if (children.size() == 1) content = children.front();
        else content = Column::make({.mainAxisAlignment = MainAxisAlignment::center, .children = std::move(children)});
        if (scroll) content = SingleChildScrollView::make({.physics = ClampingScrollPhysics::make(), .child = content});
        return Builder::make({
            .key = std::make_shared<ValueKey<std::string>>("fullscreen"),
            .builder = [content, bounce](BuildContext& context) -> WidgetPtr {
                Size screen = MediaQuery::sizeOf(context);
                WidgetPtr box = SizedBox::make({.width = screen.width, .height = screen.height, .child = content});
                if (bounce > 0) return std::make_shared<const BounceViewer>(bounce, box);
                return ClipRect::make({.child = box});
            },
        });
    };
}

// ---- Sticky and navigate ----------------------------------------------------------------------

BuiltBuilder LayoutBuilders::buildSticky(const TagDataPtr& record, int, int, const ChildRenderer&) {
    double minHeight = chromeDecimalOf(record->attributes.text("min-height")).value_or(50);
    double maxHeight = chromeDecimalOf(record->attributes.text("max-height")).value_or(50);
    StickyMode mode = record->attributes.get("mode") == "stack" ? StickyMode::stack : StickyMode::replace;
    // The element's style dresses its header band: a styled section stays a section the page pins.
    std::string style(RyxText::trim(record->attributes.get("style")));
    return [minHeight, maxHeight, mode, style](std::vector<WidgetPtr> children) -> WidgetPtr {
        auto nested = std::find_if(children.begin(), children.end(),
                                   [](const WidgetPtr& child) { return StickyHeader::cast(child) != nullptr; });
        WidgetList header(children.begin(), nested);
        WidgetList content(nested, children.end());
        WidgetPtr headerControl;
        if (header.size() == 1) headerControl = header.front();
        else if (header.empty()) headerControl = SizedBox::make({.width = 0, .height = 0});
        else
            headerControl = Column::make({.mainAxisSize = MainAxisSize::min,
                                          .crossAxisAlignment = CrossAxisAlignment::start,
                                          .children = std::move(header)});
        if (!style.empty()) headerControl = StyleContainer::make({.style = style, .child = std::move(headerControl)});
        return StickyHeader::make({.minHeight = minHeight,
                                   .maxHeight = maxHeight,
                                   .header = headerControl,
                                   .content = std::move(content),
                                   .mode = mode});
    };
}

BuiltBuilder LayoutBuilders::buildNavigate(const TagDataPtr&, int, int, const ChildRenderer&) {
    return [](std::vector<WidgetPtr> children) -> WidgetPtr {
        return Container::make({.child = children.empty() ? nullptr : children.front()});
    };
}

// ---- Install ----------------------------------------------------------------------------------

void LayoutBuilders::installChromeBuilders() {
    TagRegistry::rebindBuilder("LayoutBuilders::buildAppBar", &buildAppBar);
    TagRegistry::rebindBuilder("LayoutBuilders::buildDrawerLeft", &buildDrawerLeft);
    TagRegistry::rebindBuilder("LayoutBuilders::buildDrawerRight", &buildDrawerRight);
    TagRegistry::rebindBuilder("LayoutBuilders::buildDrawerHeader", &buildDrawerHeader);
    TagRegistry::rebindBuilder("LayoutBuilders::buildFullscreen", &buildFullscreen);
    TagRegistry::rebindBuilder("LayoutBuilders::buildSticky", &buildSticky);
    TagRegistry::rebindBuilder("LayoutBuilders::buildNavigate", &buildNavigate);
}

} // namespace talvoapps
