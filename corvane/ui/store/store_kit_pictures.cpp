/*
 * Makes the store icons and the feature graphic from the app's icon and shows them in a tab.
 * StoreKitPictures checks the typed colours, then make() marks it busy and spawns run(), which
 * sends one message to a worker; there PictureHandler reads the icon, draws, and writes the PNG
 * files into the kit folder. Afterwards run() sets the error, raises the generation and notifies,
 * and the tab rebuilds from that. One job runs at a time, and if the object is gone when the
 * worker answers, nothing is reported.
 */
#include "corvane/ui/store/store_kit_pictures.h"

#include "base/ascii.h"
#include "base/files.h"
#include "base/value.h"
#include "base/worker.h"
#include "corvane/ui/kit/talvo.h"
#include "corvane/ui/kit/talvo_kit.h"
#include "talvo_core/src/store/kit/store_art.h"
#include "toolkit/controls/buttons.h"
#include "toolkit/controls/text_form_field.h"
#include "toolkit/painting/pixbuf_image_codec.h"
#include "toolkit/scrolling/list_view.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/clip.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/image.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"

#include <filesystem>
#include <system_error>

namespace corvane {

namespace fs = std::filesystem;
using toolkit::WidgetPtr;

namespace {

/// The largest icon file read: store icons start from a picture of a few megabytes at most.
constexpr std::uintmax_t kMostIconBytes = 32u * 1024 * 1024;

/// Creates the file's folder and writes `bytes` over the file.
void writePicture(const std::string& path, const std::string& bytes) {
    // The folder comes first, since a new kit may have none to write into. Both failures turn into
    // exceptions, so handle() needs no result checks.
    if (auto made = base::ensureDirectory(fs::path(path).parent_path()); !made.ok())
        throw base::Exception(made.error().message);
    if (auto written = base::writeFileAtomic(path, bytes); !written.ok())
        throw base::Exception(written.error().message);
}

// Reads the whole icon into memory, and so asks for its size first: a file over the limit is
// refused unread, while one of exactly 32 × 1024 × 1024 = 33,554,432 bytes still passes.
std::string readIcon(const std::string& path) {
    std::error_code error;
    const std::uintmax_t size = fs::file_size(path, error);
    if (error) throw base::Exception("the icon could not be read: " + error.message());
    if (size > kMostIconBytes) throw base::Exception("the icon file is larger than 32 MB");
    auto bytes = base::readFile(path);
    if (!bytes.ok()) throw base::Exception(bytes.error().message);
    return bytes.value();
}

/// Makes one picture job on its worker thread, from reading the icon to the written PNG files, so
/// that no turn of the loop waits for the disk or the encoder.
class PictureHandler final : public base::WorkerHandler {
public:
    // Runs one job as pictureMessage() packed it; a job other than icons is taken as the graphic.
    // It fails by throwing, and the true it returns just says that the work is over.
    base::Value handle(const base::Value& message) override {
        const std::string icon = readIcon(message.get("icon").asString());
        const std::string kit = message.get("kit").asString();
        const auto background = static_cast<std::uint32_t>(message.get("background").asInt());
        if (message.get("job").asString() == "icons") {
            // Both icons are drawn before either is written, so a failure in drawing leaves the
            // earlier files alone. If the second write fails, the first file is already new.
            talvo_core::StoreIcons icons = talvo_core::StoreArt::icons(codec_, icon, background);
            writePicture(StoreKitPictures::appStoreIcon(kit), icons.appStore1024);
            writePicture(StoreKitPictures::playIcon(kit), icons.play512);
            return base::Value(true);
        }
        const auto text = static_cast<std::uint32_t>(message.get("text").asInt());
        writePicture(
            StoreKitPictures::featureGraphic(kit),
            talvo_core::StoreArt::featureGraphic(codec_, icon, message.get("name").asString(), background, text));
        return base::Value(true);
    }
    bool freshReplies() const override { return true; }

private:
    toolkit::PixbufImageCodec codec_;
};

/// The message of one job (made outside the coroutine: GCC 12 cannot hold a brace list of texts there).
base::Value pictureMessage(bool icons, std::string icon, const std::string& kit, const std::string& name,
                           std::uint32_t background, std::uint32_t text) {
    return base::Value::map({{"job", icons ? "icons" : "graphic"},
                             {"icon", std::move(icon)},
                             {"kit", kit},
                             {"name", name},
                             {"background", static_cast<std::int64_t>(background)},
                             {"text", static_cast<std::int64_t>(text)}});
}

} // namespace

// alive_ holds the object's own address, so the object must stay where it was built; run() reaches
// it through a weak copy.
StoreKitPictures::StoreKitPictures(std::string kit, std::string appFolder, std::string icon, std::string appName)
    : kit_(std::move(kit)), appFolder_(std::move(appFolder)), icon_(std::move(icon)), appName_(std::move(appName)),
      alive_(std::make_shared<StoreKitPictures*>(this)) {
    iconBackground_.setText("FFFFFF");
    graphicBackground_.setText("111111");
    graphicText_.setText("FFFFFF");
}

// Dropping alive_ here is how a job still running learns that its owner is gone.
StoreKitPictures::~StoreKitPictures() = default;

// Static, so the handler on the worker and the tab work out the same path from the kit folder
// alone: /a/kit gives /a/kit/store/app-store/icon-1024.png.
std::string StoreKitPictures::appStoreIcon(const std::string& kit) {
    return (fs::path(kit) / "store" / "app-store" / "icon-1024.png").string();
}
std::string StoreKitPictures::playIcon(const std::string& kit) {
    return (fs::path(kit) / "store" / "play" / "icon.png").string();
}
std::string StoreKitPictures::featureGraphic(const std::string& kit) {
    return (fs::path(kit) / "store" / "play" / "feature.png").string();
}

// Turns six hex digits in either case into one number: #1A2b3C gives 0x1A2B3C, which is 1715004.
// Blanks around it and one # are allowed; the short form #FFF gives nothing, as does a character
// that is no hex digit.
std::optional<std::uint32_t> StoreKitPictures::hex(std::string_view text) {
    std::string value(base::trimAscii(text));
    if (std::size_t hash = value.find('#'); hash != std::string::npos) value.erase(hash, 1);
    if (value.size() != 6) return std::nullopt;
    std::uint32_t number = 0;
    for (char c : value) {
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        if (digit < 0) return std::nullopt;
        // The earlier digits move up by four bits: FF goes 15, then 15 × 16 + 15 = 255. Six digits
        // reach 16777215 at most, so 32 bits suffice.
        number = number * 16 + static_cast<std::uint32_t>(digit);
    }
    return number;
}

// Looks at the disk at each call, so an icon file that appears or goes later is noticed by the
// next build or job.
std::optional<std::string> StoreKitPictures::iconFile() const {
    if (icon_.empty()) return std::nullopt;
    std::error_code error;
    // Links and .. parts are resolved in both paths before they are compared, so a link inside the
    // folder that points out of it is refused too. weakly_canonical also takes a path that does
    // not exist; the regular-file test below sorts that out.
    const fs::path folder = fs::weakly_canonical(appFolder_, error);
    if (error) return std::nullopt;
    const fs::path file = fs::weakly_canonical(fs::path(appFolder_) / icon_, error);
    if (error) return std::nullopt;
    // The icon lies inside the app's folder; a path that leads out of it names no icon.
    const fs::path inside = file.lexically_relative(folder);
    // With folder /apps/demo, art/i.png passes, while ../other/i.png still starts with .. and is
    // refused. The relative path is empty when the two have no common root, such as different
    // drives on Windows.
    if (inside.empty() || *inside.begin() == "..") return std::nullopt;
    if (!fs::is_regular_file(file, error)) return std::nullopt;
    return file.string();
}

void StoreKitPictures::makeIcons() {
    std::optional<std::uint32_t> background = hex(iconBackground_.text());
    if (!background) {
        error_ = "The background is a hex colour, like FFFFFF.";
        notifyListeners();
        return;
    }
    make(Job::icons, *background, 0);
}

void StoreKitPictures::makeGraphic() {
    std::optional<std::uint32_t> background = hex(graphicBackground_.text());
    std::optional<std::uint32_t> text = hex(graphicText_.text());
    if (!background || !text) {
        error_ = "The colours are hex, like 111111 and FFFFFF.";
        notifyListeners();
        return;
    }
    make(Job::graphic, *background, *text);
}

// Ends when the running job has ended, or at once if none runs. The completer is copied because
// run() empties running_ before completing it.
base::Task<void> StoreKitPictures::idle() {
    if (!running_) co_return;
    base::Completer<void> running = *running_;
    co_await running.task();
}

// Starts a job unless one runs; a call while busy is dropped, not queued. busy_ and running_ are
// set before the listeners hear of it, so they see the job and can wait on idle().
void StoreKitPictures::make(Job job, std::uint32_t background, std::uint32_t text) {
    if (busy_) return;
    busy_ = true;
    error_.reset();
    running_ = base::Completer<void>();
    notifyListeners();
    // The coroutine gets copies of its input, so it needs nothing of this object while it works. A
    // missing icon is passed as an empty path, which run() reports like other failures.
    base::spawn(run(alive_, job, kit_, iconFile().value_or(""), appName_, background, text), "make store pictures");
}

// Static with a weak pointer, because the object may be destroyed during the await; it is touched
// after lock() succeeds and not before.
base::Task<void> StoreKitPictures::run(std::weak_ptr<StoreKitPictures*> self, Job job, std::string kit,
                                       std::string icon, std::string name, std::uint32_t background,
                                       std::uint32_t text) {
    std::optional<std::string> failure;
    try {
        if (icon.empty()) throw base::Exception("the app has no icon file");
        base::Value message = pictureMessage(job == Job::icons, icon, kit, name, background, text);
        auto worker = base::Worker::start("StoreKit.pictures", [] { return std::make_unique<PictureHandler>(); });
        co_await worker->call(std::move(message));
        worker.reset();
    } catch (const std::exception& error) {
        // What is thrown in the try ends as one sentence for the tab, with the cause in brackets,
        // for example: (the app has no icon file).
        failure =
            std::string("The picture could not be made from the icon (") + error.what() + "). A square PNG works best.";
    }
    auto owner = self.lock();
    if (!owner) co_return; // the sheet closed: the files are written, nothing to show
    StoreKitPictures& pictures = **owner;
    pictures.busy_ = false;
    pictures.error_ = std::move(failure);
    // Goes up after a failure too, as an icon job may have replaced one of its two files before
    // failing.
    pictures.generation_++;
    // Taken out before the listeners run: one of them may start the next job, whose completer goes
    // into running_. The old one is completed last, when the outcome can already be read.
    std::optional<base::Completer<void>> running = std::exchange(pictures.running_, std::nullopt);
    pictures.notifyListeners();
    if (running) running->complete();
}

namespace {

// The # is a prefix of the decoration, not part of the text. The controller is passed by address
// and must outlive the field.
WidgetPtr colourField(std::string key, std::string label, toolkit::TextEditingController& controller, bool enabled) {
    toolkit::InputDecoration decoration = Talvo::fieldDecoration(std::move(label));
    decoration.prefixText = "#";
    return toolkit::SizedBox::make(
        {.width = 160,
         .child = toolkit::TextFormField::make({
             .key = toolkit::makeKey(std::move(key)),
             .controller = &controller,
             .decoration = decoration,
             .enabled = enabled,
             .style = toolkit::TextStyle{.color = Talvo::text(), .fontSize = 13, .fontFamily = "JetBrains Mono"},
         })});
}

/// A picture box `width` wide: the file contained in it when it exists, else "Not made yet".
WidgetPtr picture(const std::string& path, double width, int generation, std::string caption) {
    std::error_code error;
    WidgetPtr inside;
    if (fs::is_regular_file(path, error)) {
        // A remade picture keeps its path, so the generation goes into the key: when it ends in #2
        // instead of #1, the image is a new widget and not the old one with its old picture.
        inside = toolkit::ImageWidget::file(path, {.key = toolkit::makeKey(path + "#" + std::to_string(generation)),
                                                   .width = width,
                                                   .fit = toolkit::BoxFit::contain});
    } else {
        inside = toolkit::SizedBox::make(
            {.width = width,
             .height = width / 2,
             .child = toolkit::Center::make({.child = kitText("Not made yet", Talvo::textMuted(), 12)})});
    }
    return toolkit::Column::make({
        .mainAxisSize = toolkit::MainAxisSize::min,
        .crossAxisAlignment = toolkit::CrossAxisAlignment::start,
        .children = {toolkit::Container::make(
                         {.decoration = toolkit::BoxDecoration{.border = toolkit::Border::all(Talvo::border()),
                                                               .borderRadius = toolkit::BorderRadius::circular(8)},
                          .child = toolkit::ClipRRect::make(
                              {.borderRadius = toolkit::BorderRadius::circular(8), .child = std::move(inside)})}),
                     kitGap(0, 6), kitText(std::move(caption), Talvo::textMuted(), 12)},
    });
}

// Shows either the icons or the graphic, as args.graphic says. It keeps just the listener;
// colours, errors and progress live in the pictures object, so they outlast the tab.
class StorePicturesTabState final : public toolkit::State<StorePicturesTab> {
public:
    void initState() override {
        watch_ = base::ListenerHandle(*widget().args.pictures, [this] { setState(); });
    }
    void dispose() override { watch_ = {}; }

    WidgetPtr build(toolkit::BuildContext&) override {
        StoreKitPictures& p = *widget().args.pictures;
        if (!p.iconFile())
            return toolkit::Padding::make(
                {.padding = toolkit::EdgeInsets::all(16),
                 .child =
                     kitText("This app has no icon yet. Set one in Build → Launch, then make the store pictures here.",
                             Talvo::textMuted(), 13, toolkit::makeKey("store-kit-no-icon"))});
        const std::string making = "Making…";
        toolkit::WidgetList list;
        if (!widget().args.graphic) {
            list.push_back(
                kitText("The App Store wants a 1024×1024 icon with no transparency; Google Play a 512×512 one. "
                        "Both are made from the app's icon; transparent parts go on the background colour "
                        "for the App Store.",
                        Talvo::text(), 13));
            list.push_back(kitGap(0, 12));
            // The handler's [&p] binds to the pictures object, not to the local reference, so it
            // may run after build() returns; that object must outlive the tab.
            list.push_back(toolkit::Row::make(
                {.children = {
                     colourField("store-kit-icon-bg", "Background (hex)", p.iconBackground(), !p.busy()),
                     kitGap(10),
                     toolkit::FilledButton::make(
                         {.key = toolkit::makeKey("store-kit-make-icons"),
                          .onPressed = p.busy() ? std::function<void()>() : [&p] { p.makeIcons(); },
                          .label = p.busy() ? making : "Make the store icons"}),
                 }}));
        } else {
            list.push_back(
                kitText("Google Play shows a 1024×500 feature graphic at the top of the listing: the icon and "
                        "the app's name on its colour.",
                        Talvo::text(), 13));
            list.push_back(kitGap(0, 12));
            list.push_back(toolkit::Row::make(
                {.children = {
                     colourField("store-kit-graphic-bg", "Background (hex)", p.graphicBackground(), !p.busy()),
                     kitGap(10),
                     colourField("store-kit-graphic-fg", "Text (hex)", p.graphicText(), !p.busy()),
                     kitGap(10),
                     toolkit::FilledButton::make(
                         {.key = toolkit::makeKey("store-kit-make-graphic"),
                          .onPressed = p.busy() ? std::function<void()>() : [&p] { p.makeGraphic(); },
                          .label = p.busy() ? making : "Make the feature graphic"}),
                 }}));
        }
        // Covers wrong colours as well as failed jobs; make() clears it when the next job starts.
        if (p.error()) {
            list.push_back(kitGap(0, 10));
            list.push_back(kitText(*p.error(), Talvo::danger(), 12.5, toolkit::makeKey("store-kit-picture-error")));
        }
        list.push_back(kitGap(0, 16));
        if (!widget().args.graphic) {
            list.push_back(
                toolkit::Wrap::make({.spacing = 18,
                                     .runSpacing = 12,
                                     .children = {picture(StoreKitPictures::appStoreIcon(p.kit()), 180, p.generation(),
                                                          "App Store · 1024×1024 · store/app-store/icon-1024.png"),
                                                  picture(StoreKitPictures::playIcon(p.kit()), 120, p.generation(),
                                                          "Google Play · 512×512 · store/play/icon.png")}}));
        } else {
            list.push_back(picture(StoreKitPictures::featureGraphic(p.kit()), 512, p.generation(),
                                   "Google Play · 1024×500 · store/play/feature.png"));
        }
        return toolkit::ListView::make({.padding = toolkit::EdgeInsets::all(16), .children = std::move(list)});
    }

private:
    base::ListenerHandle watch_;
};

} // namespace

StorePicturesTab::~StorePicturesTab() = default;

std::unique_ptr<toolkit::State<>> StorePicturesTab::createState() const {
    return std::make_unique<StorePicturesTabState>();
}

} // namespace corvane
