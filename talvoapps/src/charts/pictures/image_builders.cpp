// The image element. Sections: attribute readers and the error view; the raster picture view
// (LoadingImage: decode at the shown size, placeholders, fade); the SVG view (decoded once per
// source, size and ratio); device sources (drawing thumbnails, media references, local files);
// the view of a source that follows variables (ReactiveImage); the builder.

#include "talvoapps/src/charts/pictures/image_builders.h"

#include "talvoapps/src/charts/pictures/picture_documents.h"
#include "talvoapps/src/charts/pictures/picture_providers.h"
#include "talvoapps/src/controls/device/media_store.h"
#include "talvoapps/src/controls/element/hypermedia_controls.h"
#include "talvoapps/src/controls/element/hypermedia_state_scope.h"
#include "talvoapps/src/controls/language/form_naming.h"
#include "talvoapps/src/controls/language/ryx_expression.h"
#include "talvoapps/src/controls/language/style_numbers.h"
#include "talvoapps/src/controls/network/network_manager.h"
#include "talvoapps/src/controls/records/tag_data.h"
#include "talvoapps/src/document/include_loader.h"
#include "talvoapps/src/icons/symbol_icon.h"
#include "talvoapps/src/styles/icon_manager.h"
#include "talvoapps/src/tags/builders/chrome_services.h"
#include "talvoapps/src/tags/builders/picture_services.h"
#include "talvoapps/src/tags/tag_registry.h"

#include "base/ascii.h"
#include "base/files.h"
#include "base/log.h"
#include "base/lru_cache.h"
#include "base/task.h"
#include "toolkit/animation/curves.h"
#include "toolkit/animation/implicit_animations.h"
#include "toolkit/animation/progress_indicator.h"
#include "toolkit/animation/scheduler.h"
#include "toolkit/painting/image_decode.h"
#include "toolkit/painting/svg.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/builders.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/image.h"
#include "toolkit/widgets/media_query.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"
#include "toolkit/widgets/widget_of.h"

#include <cmath>
#include <filesystem>

namespace talvoapps {

using namespace toolkit;

namespace {

// ---- Attributes and the error view -------------------------------------------------------------

struct ImageLook {
    // An absent side is left to the layout or to the picture's own size.
    std::optional<double> width;
    std::optional<double> height;
    BoxFit fit = BoxFit::cover;
    std::optional<std::string> alt;
    // What shows while the picture loads: "spinner", "text:" or "image:" with a value, "fade" or
    // "none". When absent, LoadingImageState::build picks by whether the source is a network one.
    std::optional<std::string> loading;
};

/// A plain decimal number, blanks around it allowed; anything else (a unit, NaN) is absent.
std::optional<double> imageLength(const TagAttributes& attributes, std::string_view name) {
    const std::string* text = attributes.find(name);
    if (!text) return std::nullopt;
    std::string_view trimmed = base::trimAscii(*text);
    if (trimmed.empty()) return std::nullopt;
    // Letters and signs such as "%" make the length absent, so "50%", "12px" and "1e3" all count
    // as not given.
    for (char c : trimmed)
        if (!base::isAsciiDigit(c) && c != '.' && c != '-') return std::nullopt;
    return StyleNumbers::decimal(trimmed);
}

ImageLook lookOf(const TagAttributes& attributes) {
    ImageLook look;
    look.width = imageLength(attributes, "width");
    look.height = imageLength(attributes, "height");
    look.fit = ImageBuilders::parseFit(attributes.find("fit"));
    look.alt = attributes.text("alt");
    look.loading = attributes.text("loading");
    return look;
}

// The box is 80 by 80 whatever size the element asked for, so a failure can change the layout.
WidgetPtr imageError() {
    return SizedBox::make(
        {.width = 80.0,
         .height = 80.0,
         .child = ColoredBox::make(
             {.color = Color(0xFFEEEEEE),
              .child = Center::make({.child = SymbolIcon::make({.glyph = IconManager::getIconData("broken_image"),
                                                                .size = 32.0,
                                                                .color = Color(0xFF9E9E9E)})})})});
}

// Holds the asked size so that the layout need not move when the picture arrives; a side that was
// not given stays free.
WidgetPtr emptyBox(const ImageLook& look) { return SizedBox::make({.width = look.width, .height = look.height}); }
WidgetPtr zeroBox() { return SizedBox::make({.width = 0.0, .height = 0.0}); }

// ---- The raster picture ------------------------------------------------------------------------

/// Decoded pictures by source and decode size, so that a picture shown before shows at once.
base::LruCache<std::string, Image>& decodedPictures() {
    // The second limit is 100,663,296, on the scale of the width * height * 4 that load() passes
    // with each picture: one of 1000 by 1000 weighs 4,000,000, so about 25 of those fit.
    static base::LruCache<std::string, Image> pictures(128, 96u << 20);
    return pictures;
}

struct LoadingImageArgs {
    ImageProviderPtr provider;
    ImageLook look;
    bool network = false;
};

class LoadingImageState;

class LoadingImage final : public StatefulWidgetOf<LoadingImage, LoadingImageArgs, LoadingImageState> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~LoadingImage() override;
    std::string debugName() const override { return "LoadingImage"; }
};

LoadingImage::~LoadingImage() = default;

/// The device pixels the picture decodes at: the larger given side (width when equal), or none.
struct DecodeSize {
    std::optional<int> width;
    std::optional<int> height;
};

// Just one side is handed on, so the decoder is not told to force a shape. A look of 200 by 100 at
// ratio 2 gives a width of 400 and no height; 100 by 200 gives a height of 400 and no width.
DecodeSize decodeSizeOf(const ImageLook& look, double ratio) {
    auto device = [ratio](double logical) { return int(std::lround(logical * ratio)); };
    if (look.width && look.height) {
        if (*look.width >= *look.height) return {device(*look.width), std::nullopt};
        return {std::nullopt, device(*look.height)};
    }
    if (look.width) return {device(*look.width), std::nullopt};
    if (look.height) return {std::nullopt, device(*look.height)};
    return {};
}

// Loads once per provider: start() takes the picture from decodedPictures() or spawns load(),
// which reports back through setState. The flag behind alive_ is shared with the running load, and
// clearing it is how this state disowns a result that has yet to arrive.
class LoadingImageState final : public State<LoadingImage> {
public:
    // The first start happens here because it looks up MediaQuery through the context. Repeat
    // calls stop at started_, so a later change of pixel ratio keeps the picture decoded for the
    // first one.
    void didChangeDependencies() override { start(); }
    void didUpdateWidget(const Widget& old) override {
        const auto& previous = static_cast<const LoadingImage&>(old).args;
        // Providers are compared by value, since a rebuilt parent makes a new but equal one;
        // comparing pointers would reload on each rebuild. With an equal provider a new width or
        // height changes the drawing, not the decoded picture.
        if (!previous.provider || !widget().args.provider || !(*previous.provider == *widget().args.provider))
            restart();
        else start();
    }
    // The load is not cancelled. It finds the flag cleared when it resumes and leaves without
    // touching this object.
    void dispose() override { *alive_ = false; }

    WidgetPtr build(BuildContext&) override {
        const LoadingImageArgs& args = widget().args;
        if (failed_) return imageError();
        // Without a loading attribute, network pictures fade in and others appear as soon as they
        // are decoded.
        std::string mode = args.look.loading.value_or(args.network ? "fade" : "none");
        if (!image_) return placeholder(mode);
        // The picture is decoded in device pixels, so ratio_ as its scale turns them back into
        // logical ones: 400 pixels at ratio 2 count as 200.
        WidgetPtr picture = RawImage::make({.image = *image_,
                                            .width = args.look.width,
                                            .height = args.look.height,
                                            .scale = ratio_,
                                            .fit = args.look.fit});
        // A picture taken from the cache was there before the first build and needs no fade.
        if (mode != "fade" || atOnce_) return picture;
        return AnimatedOpacity::make(
            {.opacity = shown_ ? 1.0 : 0.0,
             .animation = {.duration = std::chrono::milliseconds(300), .curve = Curves::easeOut},
             .child = picture});
    }

private:
    WidgetPtr placeholder(const std::string& mode) {
        const ImageLook& look = widget().args.look;
        if (mode == "spinner")
            return SizedBox::make(
                {.width = look.width,
                 .height = look.height,
                 .child = Center::make({.child = CircularProgressIndicator::make({.strokeWidth = 4})})});
        if (mode.starts_with("text:"))
            return SizedBox::make({.width = look.width,
                                   .height = look.height,
                                   .child = Center::make({.child = Text::make({.text = mode.substr(5)})})});
        if (mode.starts_with("image:")) {
            ImageLook under = look;
            under.loading = "none";
            return SizedBox::make({.width = look.width,
                                   .height = look.height,
                                   .child = std::make_shared<const LoadingImage>(LoadingImageArgs{
                                       std::make_shared<AssetPictureProvider>(mode.substr(6)), under, false})});
        }
        // Reached by "fade", "none" and unknown modes: blank, but with the asked size.
        return SizedBox::make({.width = look.width, .height = look.height});
    }

    // decodeSize_ must be set before this is called. A side without a value counts as 0, so one
    // source decoded at a width of 400 ends in "400x0" and is kept apart from the same source at
    // "200x0".
    std::string keyOf() const {
        DecodeSize size = decodeSize_;
        return widget().args.provider->text() + "|" + std::to_string(widget().args.provider->hash()) + "|" +
               std::to_string(size.width.value_or(0)) + "x" + std::to_string(size.height.value_or(0));
    }

    void restart() {
        *alive_ = false;
        // A new flag is needed here. Setting the old one back to true would let a load still
        // running for the previous provider deliver its picture into this one.
        alive_ = std::make_shared<bool>(true);
        started_ = false;
        image_.reset();
        failed_ = false;
        shown_ = false;
        atOnce_ = false;
        start();
    }

    void start() {
        if (started_ || !widget().args.provider) {
            // No setState is needed, because start() runs from lifecycle calls that come before
            // the build.
            if (!widget().args.provider) failed_ = true;
            return;
        }
        started_ = true;
        const MediaQueryData* media = MediaQuery::maybeOf(context());
        ratio_ = media && media->devicePixelRatio > 0 ? media->devicePixelRatio : 1;
        // Both the key and the decoder below depend on this size, so it is settled before the
        // cache is asked.
        decodeSize_ = decodeSizeOf(widget().args.look, ratio_);
        std::string key = keyOf();
        // On a hit the picture is in place before the build, so neither the placeholder nor the
        // fade is seen.
        if (Image* kept = decodedPictures().find(key)) {
            image_ = *kept;
            atOnce_ = true;
            shown_ = true;
            return;
        }
        // Copied so that the decode callback holds no pointer to this state, which may be gone by
        // the time the bytes arrive.
        DecodeSize size = decodeSize_;
        ImageProvider::Decode decode = [size](std::string_view bytes) {
            return decodeImageSized(bytes, size.width, size.height);
        };
        base::spawn(load(widget().args.provider, std::move(decode), key, alive_, this), "ImageBuilder");
    }

    // Static, with its inputs passed by value, because the coroutine can outlive the state. self
    // is a plain pointer and may be used only after the alive check.
    static base::Task<void> load(ImageProviderPtr provider, ImageProvider::Decode decode, std::string key,
                                 std::shared_ptr<bool> alive, LoadingImageState* self) {
        std::optional<Image> loaded;
        std::string failure;
        try {
            loaded = co_await provider->load(std::move(decode));
        } catch (const std::exception& error) {
            failure = error.what();
        }
        // Must come before the first use of self. A result that arrives too late is dropped here
        // and not cached either.
        if (!*alive) co_return;
        // A null picture counts as a failure even when nothing was thrown; the logged reason is
        // then empty.
        if (!loaded || loaded->isNull()) {
            base::logLine("[ImageBuilder] " + provider->text() + " failed: " + failure);
            self->setState([self] { self->failed_ = true; });
            co_return;
        }
        // The weight is four bytes a pixel, so a picture of 400 by 300 counts as 480,000.
        decodedPictures().insert(key, *loaded, std::size_t(loaded->width()) * std::size_t(loaded->height()) * 4);
        self->setState([self, image = *loaded] { self->image_ = image; });
        // The fade starts from opacity 0 on the frame after the picture arrives.
        self->setState([self] { self->shown_ = true; });
    }

    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    bool started_ = false;
    bool failed_ = false;
    bool atOnce_ = false;
    bool shown_ = false;
    double ratio_ = 1;
    DecodeSize decodeSize_;
    std::optional<Image> image_;
};

WidgetPtr loadingImage(ImageProviderPtr provider, const ImageLook& look, bool network) {
    if (!provider) return imageError();
    return std::make_shared<const LoadingImage>(LoadingImageArgs{std::move(provider), look, network});
}

// ---- SVG pictures ------------------------------------------------------------------------------

struct SvgPictureArgs {
    std::string source; ///< the resolved address, file path or asset name
    bool network = false;
    ImageLook look;
    std::function<WidgetPtr()> errorView; ///< none: the element's error box
};

class SvgPictureState;

class SvgPicture final : public StatefulWidgetOf<SvgPicture, SvgPictureArgs, SvgPictureState> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~SvgPicture() override;
    std::string debugName() const override { return "SvgPicture"; }
};

SvgPicture::~SvgPicture() = default;

// Works during layout: picture() settles a size, asks the shared render cache and, on a miss, has
// the document read after the frame. When readDocument() delivers the text, the rebuild comes
// through picture() again and renders it.
class SvgPictureState final : public State<SvgPicture> {
public:
    void dispose() override { *alive_ = false; }
    void didUpdateWidget(const Widget& old) override {
        // A new size needs no reset, since picture() asks the cache by size at each layout. A new
        // source drops the document, and clearing loading_ lets requestDocument() run once more.
        if (static_cast<const SvgPicture&>(old).args.source == widget().args.source) return;
        *alive_ = false;
        alive_ = std::make_shared<bool>(true);
        document_.reset();
        failed_ = false;
        loading_ = false;
    }

    WidgetPtr build(BuildContext& context) override {
        if (failed_) return failure();
        const MediaQueryData* media = MediaQuery::maybeOf(context);
        double ratio = media && media->devicePixelRatio > 0 ? media->devicePixelRatio : 1;
        const ImageLook look = widget().args.look;
        // The constraints may have to supply a missing side, so the size is known only inside the
        // layout.
        return LayoutBuilder::make({.builder = [this, ratio, look](BuildContext&, const BoxConstraints& constraints) {
            return picture(constraints, ratio, look);
        }});
    }

private:
    WidgetPtr picture(const BoxConstraints& constraints, double ratio, const ImageLook& look) {
        const std::string& source = widget().args.source;
        // A given side wins, then a finite limit of the layout; 0 stands for not known yet.
        double width = look.width.value_or(std::isfinite(constraints.maxWidth) ? constraints.maxWidth : 0);
        double height = look.height.value_or(std::isfinite(constraints.maxHeight) ? constraints.maxHeight : 0);
        // The document's own size helps only when neither side was given. With a width limit of
        // 200, no height limit and a document of 50 by 25, the height becomes 200 * 25 / 50 = 100.
        if (!look.width && !look.height && document_) {
            if (std::optional<Size> own = svgIntrinsicSize(*document_)) {
                if (width <= 0) width = own->width;
                if (height <= 0) height = width > 0 ? width * own->height / own->width : own->height;
            }
        }
        // Written as a negated test so that NaN lands here too. The document is still asked for,
        // because its own size may be what makes the next layout succeed.
        if (!(width > 0 && height > 0)) {
            if (!document_) requestDocument();
            return SizedBox::make({.width = look.width, .height = look.height});
        }
        Size size{width, height};
        // A local file is kept by its state too, so that an edited icon is drawn anew.
        std::string key = source.starts_with("/") ? source + "|" + std::to_string(fileStamp(source)) : source;
        // Asked before the document, so a source already rendered at this size and ratio is drawn
        // without reading it again.
        Image image = cachedSvg(key, size, ratio);
        if (image.isNull()) {
            if (!document_) {
                requestDocument();
                return SizedBox::make({.width = width, .height = height});
            }
            base::Result<Image> rendered = renderSvgCached(key, *document_, size, ratio);
            if (!rendered) {
                base::logLine("[ImageBuilder] " + source + ": " + rendered.error().message);
                return failure();
            }
            image = *rendered;
        }
        // The picture was rendered for this size at this pixel ratio, so passing the ratio as its
        // scale brings it back to logical size.
        return RawImage::make(
            {.image = image, .width = width, .height = height, .scale = ratio, .fit = BoxFit::contain});
    }

    /// Asked for during layout: the read starts after the frame, since a local read ends at once
    /// and its rebuild must not land inside the layout that asked.
    WidgetPtr failure() const {
        // An error view that is not set, or that returns null, gives way to the element's error
        // box.
        const std::function<WidgetPtr()>& view = widget().args.errorView;
        WidgetPtr shown = view ? view() : nullptr;
        return shown ? shown : imageError();
    }

    void requestDocument() {
        // loading_ stays set after the read ends, so repeated layouts ask once; only a change of
        // source clears it.
        if (loading_) return;
        loading_ = true;
        // The callback may run after the state was disposed or its source changed, and in both
        // cases the old flag was cleared first. If the flag is still true, alive_ is still the
        // same one and can be handed to the read.
        std::weak_ptr<bool> alive = alive_;
        auto start = [this, alive] {
            auto flag = alive.lock();
            if (!flag || !*flag) return;
            base::spawn(readDocument(widget().args.source, widget().args.network, alive_, this), "ImageBuilder");
        };
        // Without a scheduler there is no frame to wait for, and the read begins at once.
        if (SchedulerBinding* scheduler = SchedulerBinding::instance()) scheduler->addPostFrameCallback(start);
        else start();
    }

    static base::Task<void> readDocument(std::string source, bool network, std::shared_ptr<bool> alive,
                                         SvgPictureState* self) {
        std::optional<std::string> document;
        try {
            if (network) {
                std::optional<CacheEntry> entry = co_await ImageCacheManager::instance().getOrDownload(source);
                // No entry, or a cached file that cannot be read, leaves document empty, which the
                // check below turns into a failure.
                if (entry) {
                    base::Result<std::string> read = base::readFile(entry->originalPath);
                    if (read) document = std::move(*read);
                }
            } else {
                const NetworkManager::Services& services = NetworkManager::services().get();
                // A rooted source is read as a file, another one as an asset through the service;
                // without that service the read counts as failed.
                base::Result<std::string> read = source.starts_with("/") ? base::readFile(source)
                                                 : services.readAsset
                                                     ? services.readAsset(source)
                                                     : base::Result<std::string>(base::Error("no asset"));
                if (read) document = std::move(*read);
            }
        } catch (const std::exception&) {
            document.reset();
        }
        // As in LoadingImageState::load, nothing of self may be touched before this check.
        if (!*alive) co_return;
        // A document above kMaxSvgBytes is refused like a missing one, before it is parsed or
        // rendered.
        if (!document || document->size() > kMaxSvgBytes) {
            self->setState([self] { self->failed_ = true; });
            co_return;
        }
        self->setState([self, text = std::move(*document)] { self->document_ = text; });
    }

    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::optional<std::string> document_;
    bool loading_ = false;
    bool failed_ = false;
};

// ---- Device sources ----------------------------------------------------------------------------

bool isLocalFile(const std::string& path) {
    // The overload with an error code does not throw; a path that cannot be examined counts as no
    // file.
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

struct DocumentPictureArgs {
    std::string reference;
    ImageLook look;
};

class DocumentPictureState;

/// A drawing document's thumbnail, looked up again on each export of the document.
class DocumentPicture final : public StatefulWidgetOf<DocumentPicture, DocumentPictureArgs, DocumentPictureState> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~DocumentPicture() override;
    std::string debugName() const override { return "DocumentPicture"; }
};

DocumentPicture::~DocumentPicture() = default;

class DocumentPictureState final : public State<DocumentPicture> {
public:
    void initState() override { follow(); }
    void didUpdateWidget(const Widget& old) override {
        if (static_cast<const DocumentPicture&>(old).args.reference == widget().args.reference) return;
        // The old listener goes first, because follow() overwrites counter_ and listener_, which
        // are needed to remove it.
        unfollow();
        follow();
    }
    void dispose() override { unfollow(); }

    WidgetPtr build(BuildContext&) override {
        const ImageLook& look = widget().args.look;
        // Looked up in each build, so the rebuild after an export asks for the thumbnail anew.
        std::optional<std::string> file = PictureDocuments::hook()->thumbnail(widget().args.reference);
        if (!file) return emptyBox(look);
        // The version tells a new export from the last one when the thumbnail keeps its path; with
        // the path alone the two providers would be given the same values.
        return loadingImage(std::make_shared<FilePictureProvider>(*file, version_), look, false);
    }

private:
    void follow() {
        counter_ = PictureDocuments::hook()->exports(widget().args.reference);
        // There may be no counter to follow; the picture is then shown with the version it last
        // had, 0 at first.
        if (!counter_) return;
        version_ = counter_->value();
        // The listener captures this, so it must be removed in unfollow() before the state goes
        // away.
        listener_ = counter_->addListener([this] {
            if (!mounted()) return;
            setState([this] { version_ = counter_->value(); });
        });
    }
    void unfollow() {
        if (counter_) counter_->removeListener(listener_);
        counter_.reset();
    }

    std::shared_ptr<base::ValueNotifier<std::int64_t>> counter_;
    base::ListenerId listener_{};
    std::int64_t version_ = 0;
};

struct MediaPictureArgs {
    std::string reference;
    ImageLook look;
};

class MediaPictureState;

/// A media reference met before the media folder was located in this run.
class MediaPicture final : public StatefulWidgetOf<MediaPicture, MediaPictureArgs, MediaPictureState> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~MediaPicture() override;
    std::string debugName() const override { return "MediaPicture"; }
};

MediaPicture::~MediaPicture() = default;

class MediaPictureState final : public State<MediaPicture> {
public:
    // The reference plays no part in this wait, so a changed one needs no new start: build() reads
    // it afresh once the folder is located.
    void initState() override { base::spawn(locate(alive_, this), "ImageBuilder"); }
    void dispose() override { *alive_ = false; }
    WidgetPtr build(BuildContext&) override {
        if (!located_) return emptyBox(widget().args.look);
        // Resolved only after locate() has finished, since a reference stands for a place below
        // the media folder.
        std::optional<std::string> path = MediaStore::resolve(widget().args.reference);
        if (!path || !isLocalFile(*path)) return imageError();
        return loadingImage(std::make_shared<FilePictureProvider>(*path), widget().args.look, false);
    }

private:
    static base::Task<void> locate(std::shared_ptr<bool> alive, MediaPictureState* self) {
        // The returned folder is not used; the wait is what matters, as resolve() can be asked
        // afterwards.
        co_await MediaStore::rootDir();
        if (!*alive) co_return;
        self->setState([self] { self->located_ = true; });
    }
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    bool located_ = false;
};

/// The view of a device source, or null when the source is not one.
WidgetPtr deviceImage(const std::string& source, const ImageLook& look) {
    // A null result means the source is not a device one and the caller goes on resolving it. A
    // reference that is recognised but has no file gives the error box instead, which ends the
    // search.
    if (PictureDocuments::isDocumentRef(source))
        return std::make_shared<const DocumentPicture>(DocumentPictureArgs{source, look});
    if (MediaStore::isRef(source)) {
        // With the folder not yet known, the view that waits for it takes over; otherwise the path
        // is resolved right here without a blank first frame.
        if (!MediaStore::rootDirSync()) return std::make_shared<const MediaPicture>(MediaPictureArgs{source, look});
        std::optional<std::string> path = MediaStore::resolve(source);
        if (!path || !isLocalFile(*path)) return imageError();
        return loadingImage(std::make_shared<FilePictureProvider>(*path), look, false);
    }
    // A document from the network never reaches local files: its rooted sources stay under its
    // own base.
    if (!source.starts_with("/") || DocumentSource::current().remote) return nullptr;
    if (isLocalFile(source)) return loadingImage(std::make_shared<FilePictureProvider>(source), look, false);
    // A rooted path such as "/icons/a.png" that is no file here and does not look like a device
    // path is left to the document's own resolution.
    if (!MediaStore::looksLikeDevicePath(source)) return nullptr;
    return imageError();
}

/// A network picture in the cache variant that suits its width: the given one, else the widest
/// the layout allows.
WidgetPtr networkImage(const std::string& url, const ImageLook& look) {
    // A given width settles the cache variant at once, without waiting for the layout.
    if (look.width)
        return loadingImage(std::make_shared<CachedImageProvider>(url, ImageBuilders::pickCacheSize(*look.width)), look,
                            true);
    return LayoutBuilder::make({.builder = [url, look](BuildContext&, const BoxConstraints& constraints) {
        // A new provider is made on each layout. LoadingImage compares it by value, so the picture
        // is loaded again only when the address or the variant differs. An unbounded width asks
        // for the original.
        return loadingImage(
            std::make_shared<CachedImageProvider>(url, ImageBuilders::pickCacheSize(constraints.maxWidth)), look, true);
    }});
}

/// The raster view of a source after the device sources: confined and resolved, then by form.
WidgetPtr rasterImage(const std::string& source, const ImageLook& look) {
    if (WidgetPtr device = deviceImage(source, look)) return device;
    std::optional<PictureSource> where = PictureSource::resolve(source);
    if (!where) return imageError();
    // A "blob:" source may be marked as network, but it belongs to the blob provider and not to
    // the download cache.
    if (where->network && !where->path.starts_with("blob:")) return networkImage(where->path, look);
    return loadingImage(ImageBuilders::resolveImageProvider(where->path), look, false);
}

// ---- Sources that follow variables -------------------------------------------------------------

/// The names of "$name" references (ASCII letters, digits, "_" and "."), in order.
std::vector<std::pair<std::size_t, std::size_t>> varReferences(std::string_view text) {
    // Spans run from the "$" up to, not including, the end of the name: "$a.b/$c" gives {0, 4} and
    // {5, 7}. A "$" with no name after it gives no span and stays as plain text.
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '$') continue;
        std::size_t end = i + 1;
        while (end < text.size() && (base::isAsciiWordChar(text[end]) || text[end] == '.')) ++end;
        if (end == i + 1) continue;
        spans.push_back({i, end});
        // The loop adds one, so the scan goes on right at the end of the name and "$a$b" yields
        // both references.
        i = end - 1;
    }
    return spans;
}

std::optional<RyxLongestRef> referenceIn(TalvoWidgetState& state, std::string_view name) {
    // The name is lowercased for the lookup, so the rest that comes back is lowercase too. This is
    // why resolve() uses just its length and copies the letters from the source.
    return longestVarRef(base::toLowerAscii(name), [&state](std::string_view part) { return state.getVar(part); });
}

struct ReactiveImageArgs {
    std::string source;
    ImageLook look;
};

class ReactiveImageState;

class ReactiveImage final : public StatefulWidgetOf<ReactiveImage, ReactiveImageArgs, ReactiveImageState> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~ReactiveImage() override;
    std::string debugName() const override { return "ReactiveImage"; }
};

ReactiveImage::~ReactiveImage() = default;

// Listens to the variables named in its source and resolves the text anew in each build, so it
// stores no resolved source that could go stale.
class ReactiveImageState final : public State<ReactiveImage> {
public:
    void initState() override {
        TalvoWidgetState* state = TalvoStateScope::enclosing(context());
        // Without an enclosing state nothing is listened to, and build() shows an empty box.
        if (!state) return;
        const std::string& source = widget().args.source;
        for (auto [start, end] : varReferences(source)) {
            std::optional<RyxLongestRef> found =
                referenceIn(*state, std::string_view(source).substr(start + 1, end - start - 1));
            if (!found || !found->variable) continue;
            bool known = false;
            // A variable named twice, as in "$a/$a", gets one listener, so one change does not ask
            // for two rebuilds.
            for (const auto& [variable, id] : notifiers_) known = known || variable == found->variable;
            if (known) continue;
            // The empty setState is enough, because build() reads the variable's value itself.
            base::ListenerId id = found->variable->addListener([this] {
                if (mounted()) setState([] {});
            });
            notifiers_.push_back({found->variable, id});
        }
    }
    void dispose() override {
        // The listeners capture this state, and the variables may outlive it.
        for (auto& [variable, id] : notifiers_) variable->removeListener(id);
        notifiers_.clear();
    }

    WidgetPtr build(BuildContext& context) override {
        // With no known variable in the source the element takes no space; the error box is for
        // sources that resolve to something that cannot be shown.
        if (notifiers_.empty()) return zeroBox();
        std::string resolved = resolve(context);
        if (resolved.empty()) return zeroBox();
        return rasterImage(resolved, widget().args.look);
    }

private:
    // Copies the source and puts values in place of the references. A name may hold ".", so in
    // "img/$item.png" the span is "$item.png". With item known as "cat" and a rest of ".png", the
    // result is "img/" + "cat" + ".png".
    std::string resolve(BuildContext& context) {
        TalvoWidgetState* state = TalvoStateScope::enclosing(context);
        if (!state) return {};
        const std::string& source = widget().args.source;
        std::string out;
        std::size_t at = 0;
        for (auto [start, end] : varReferences(source)) {
            out.append(source, at, start - at);
            at = end;
            std::optional<RyxLongestRef> found =
                referenceIn(*state, std::string_view(source).substr(start + 1, end - start - 1));
            // at has already moved past the reference, so one without a variable leaves nothing in
            // the result.
            if (!found || !found->variable) continue;
            out += RyxExpression::show(found->variable->value());
            // The rest of the name as written, after the variable's own part.
            std::size_t restLength = found->rest.size();
            // Counted back from the end of the span, so the rest keeps the case it was written in.
            out.append(source, end - restLength, restLength);
        }
        out.append(source, at);
        return out;
    }

    std::vector<std::pair<RyxVariablePtr, base::ListenerId>> notifiers_;
};

// ---- The builder -------------------------------------------------------------------------------

WidgetPtr imageView(const TagAttributes& attributes) {
    const std::string* src = attributes.find("src");
    if (!src || src->empty()) return imageError();
    ImageLook look = lookOf(attributes);
    // Tested before the forms below, which would take "$name" as a literal part of a path.
    if (src->find('$') != std::string::npos)
        return std::make_shared<const ReactiveImage>(ReactiveImageArgs{*src, look});
    // Device sources come before PictureSource::resolve, which handles what deviceImage() passes
    // on with null.
    if (WidgetPtr device = deviceImage(*src, look)) return device;
    std::optional<PictureSource> where = PictureSource::resolve(*src);
    if (!where) return imageError();
    bool network = where->network && !where->path.starts_with("blob:");
    // The form is judged by the source as written, while the view gets the resolved path.
    if (ImageBuilders::isSvgSrc(*src)) return SvgPicture::make({where->path, network, look});
    if (network) return networkImage(where->path, look);
    return loadingImage(ImageBuilders::resolveImageProvider(where->path), look, false);
}

WidgetPtr coverPicture(const std::string& source, Size size) {
    ImageLook look;
    // Both sides are set, so a raster cover decodes at the larger one, and at the width when they
    // are equal.
    look.width = size.width;
    look.height = size.height;
    if (ImageBuilders::isSvgSrc(source))
        return SvgPicture::make({source, ChromeServices::isNetworkSource(source), look});
    return rasterImage(source, look);
}

} // namespace

bool ImageBuilders::isSvgSrc(std::string_view source) { return ChromeServices::isSvgSrc(source); }

ImageProviderPtr ImageBuilders::providerFor(std::string_view source) {
    std::optional<PictureSource> where = PictureSource::resolve(source);
    // The null is passed on to the caller; loadingImage() shows the error box for it.
    if (!where) return nullptr;
    return resolveImageProvider(where->path);
}

ImageProviderPtr ImageBuilders::resolveImageProvider(const std::string& resolved) {
    // No shown width is known at this point, so the original is asked for instead of a smaller
    // cache variant.
    if (resolved.starts_with("http://") || resolved.starts_with("https://"))
        return std::make_shared<CachedImageProvider>(resolved, ImageCacheSize::original);
    if (resolved.starts_with("blob:")) return std::make_shared<BlobPictureProvider>(resolved);
    if (resolved.starts_with("/")) return std::make_shared<FilePictureProvider>(resolved);
    if (resolved.starts_with("file:/")) {
        std::string name = resolved.substr(6);
        if (name.starts_with("/")) name.erase(0, 1);
        if (!NetworkManager::filesFolder.empty()) name = NetworkManager::filesFolder + "/" + name;
        base::logLine("[ImageBuilder] file:/ resolved: " + resolved + " -> AssetImage(" + name + ")");
        return std::make_shared<AssetPictureProvider>(name);
    }
    // Whatever matched no prefix above is taken as an asset name.
    return std::make_shared<AssetPictureProvider>(resolved);
}

WidgetPtr ImageBuilders::svgFromFile(const std::string& path, const std::function<WidgetPtr()>& errorView,
                                     double height, std::optional<double> width,
                                     std::optional<ColorMatrix> colorFilter) {
    ImageLook look;
    look.height = height;
    look.width = width;
    look.fit = BoxFit::contain;
    // The false means no download: a path starting with "/" is read as a file, another one as an
    // asset.
    WidgetPtr picture = SvgPicture::make({path, false, look, errorView});
    if (!colorFilter) return picture;
    // The filter wraps the whole view, so it also colours what errorView returns.
    return ColorFiltered::make({.colorFilter = *colorFilter, .child = picture});
}

// The match is exact and minds the case: "Contain" gives cover, just as absent text does.
BoxFit ImageBuilders::parseFit(const std::string* text) {
    if (!text) return BoxFit::cover;
    if (*text == "contain") return BoxFit::contain;
    if (*text == "fill") return BoxFit::fill;
    if (*text == "fitWidth") return BoxFit::fitWidth;
    if (*text == "fitHeight") return BoxFit::fitHeight;
    if (*text == "none") return BoxFit::none;
    return BoxFit::cover;
}

// Both limits are inclusive. If smallWidth were 200 and mediumWidth 800, then 200 would pick
// small, 201 medium and 801 the original. An infinite or NaN width picks the original, as no
// variant is known to suffice.
ImageCacheSize ImageBuilders::pickCacheSize(double width) {
    const ImageCacheManager& cache = ImageCacheManager::instance();
    if (std::isfinite(width) && width <= double(cache.smallWidth)) return ImageCacheSize::small;
    if (!std::isfinite(width)) return ImageCacheSize::original;
    if (width <= double(cache.mediumWidth)) return ImageCacheSize::medium;
    return ImageCacheSize::original;
}

BuiltBuilder ImageBuilders::buildImage(const TagDataPtr& record, int, int, const ChildRenderer&) {
    // A missing record gives empty attributes and so no src, for which imageView() shows the error
    // box.
    TagAttributes attributes = record ? record->attributes : TagAttributes();
    // The closure owns its copy of the attributes, so it does not depend on the record staying
    // around; the children passed in are not used.
    return [attributes = std::move(attributes)](std::vector<WidgetPtr>) -> WidgetPtr { return imageView(attributes); };
}

void ImageBuilders::install() {
    TagRegistry::rebindBuilder("ImageBuilders::buildImage", &buildImage);
    // Lets code that knows only PictureServices get cover pictures without depending on this
    // builder.
    PictureServices::setHooks({.cover = coverPicture});
}

} // namespace talvoapps
