/*
 * Lists an app's markup screens, lets the user choose screens, sizes and an outline, and turns
 * each chosen pair into a PNG under the kit's `store` folder. One coroutine drives a run: it puts
 * a screen on stage through `setState`, waits for frames, captures the repaint boundary, hands the
 * raw pixels to a worker and writes the reply to disk. The state object and the coroutine share
 * `shot_`, which stages the screen and also locks the controls, and `alive_`, which tells the
 * coroutine after a wait whether the state still exists. The static helpers at the end are the
 * steps of that path: `finishMessage` packs what `finish` unpacks on the other thread, so their
 * keys must match.
 */
#include "corvane/ui/store/store_shots_tab.h"

#include "base/files.h"
#include "base/value.h"
#include "base/worker.h"
#include "corvane/services/ai/project/screen_links.h"
#include "corvane/ui/kit/talvo.h"
#include "corvane/ui/kit/talvo_icons.h"
#include "corvane/ui/kit/talvo_kit.h"
#include "corvane/ui/preview/ryx_preview.h"
#include "talvo_core/src/store/kit/store_listing.h"
#include "toolkit/animation/scheduler.h"
#include "toolkit/controls/buttons.h"
#include "toolkit/controls/list_tile.h"
#include "toolkit/painting/pixbuf_image_codec.h"
#include "toolkit/rendering/proxy_box.h"
#include "toolkit/scrolling/list_view.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/element.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/image.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

namespace corvane {

namespace fs = std::filesystem;
using talvo_core::StoreShotFolder;
using talvo_core::StoreShotSize;
using toolkit::WidgetPtr;

namespace {

/// A screen file past this size is no screen to photograph.
constexpr std::uintmax_t kMostScreenBytes = 4u * 1024 * 1024;

/// Folders holding no screen: the kit's own output, build output, packages, version control, and
/// the app's tag files (tags/*.ryx define tags, which draw nothing alone).
bool skippedPart(const fs::path& relative, const std::string& name) {
    // `relative` is empty only at the top of the walk, so "tags" is skipped directly under the app
    // folder, while "admin/tags" is still searched. The names on the next line are skipped at
    // every depth.
    if (relative.empty() && name == "tags") return true;
    return name == "store" || name == "build" || name == "node_modules" || name == ".git";
}

// Walks depth first and appends to the one `out` shared by all levels, so the limit counts the
// whole tree and not each folder. Errors end the walk of that folder quietly and keep what was
// found. `relative` grows along with `folder`, so the results never hold the absolute path.
void collectScreens(const fs::path& folder, const fs::path& relative, std::vector<std::string>& out) {
    std::error_code error;
    fs::directory_iterator it(folder, error);
    for (; !error && it != fs::directory_iterator() && out.size() < StoreShotsTab::kMostScreens; it.increment(error)) {
        const fs::directory_entry& entry = *it;
        const std::string name = entry.path().filename().string();
        // Links are never followed: a link to a folder above would walk the tree again and again.
        std::error_code kind;
        const fs::file_status status = entry.symlink_status(kind);
        if (kind || fs::is_symlink(status)) continue;
        // The length test drops a file called just ".ryx", which has no name before the extension.
        // Sockets, devices and other special files match neither branch and are passed over.
        if (fs::is_directory(status)) {
            if (!skippedPart(relative, name)) collectScreens(entry.path(), relative / name, out);
        } else if (fs::is_regular_file(status) && name.size() > 4 && name.ends_with(".ryx")) {
            // The generic form uses forward slashes on every platform, which gives one spelling
            // for sorting, for widget keys and for the comparison with the entry screen.
            out.push_back((relative / name).generic_string());
        }
    }
}

/// Finishes one captured screen on its worker thread.
class FinishHandler final : public base::WorkerHandler {
public:
    // The message carries the size only as an id, so it is looked up again here; an unknown id
    // throws before the pixels are touched.
    base::Value handle(const base::Value& message) override {
        const StoreShotSize* size = StoreShotSize::byId(message.get("size").asString());
        if (!size) throw base::Exception("no such screenshot size");
        return base::Value(StoreShotsTab::finish(message, *size));
    }
    bool freshReplies() const override { return true; }
};

/// A screenshot is a few million pixels: zlib's fastest level takes about a third less time than the
/// artwork's level 3 over photographs, for files about a tenth larger, and as long over flat screens.
/// Rows filtered against the row above stay smaller and faster than raw ones over photographs.
constexpr toolkit::PngOptions kShotPng{toolkit::PngFilter::Up, 1};

/// Completes after the end of the next frame; fails when no frame ends within the limit.
base::Task<void> endOfFrame() {
    // Without a scheduler there is no frame to wait for, so the wait ends at once instead of
    // running into the time limit.
    toolkit::SchedulerBinding* scheduler = toolkit::SchedulerBinding::instance();
    if (!scheduler) co_return;
    base::Completer<void> done;
    scheduler->addPostFrameCallback([done] { done.complete(); });
    // Asks for a frame explicitly, so the wait does not depend on something else on the screen
    // changing.
    scheduler->scheduleFrame();
    base::Timer limit = base::Timer::once(
        StoreShotsTab::kFrameLimit, [done] { done.fail(base::Error("the screen did not finish drawing in time")); });
    co_await done.task();
}

std::string storeTitle(const StoreShotSize& size) {
    return talvo_core::StoreListing::storeName(size.store) + " · " + std::string(size.label);
}

WidgetPtr muted(std::string text, double size = 12, toolkit::KeyPtr key = nullptr) {
    return toolkit::Text::make(
        {.key = std::move(key), .text = std::move(text), .style = {.color = Talvo::textMuted(), .fontSize = size}});
}

// The screen now on stage: its markup with links already normalized, its path relative to the app
// folder, and the size it is drawn for. `size` is not owned; it points at an element of
// `StoreShotSize::all()`, which has to outlive the run.
struct Shot {
    std::string text;
    std::string screen;
    const StoreShotSize* size = nullptr;
};

// The tab's state, idle or shooting. `shoot` starts a run, `run` moves it along through
// `setState`, and `build` shows the stage or the gallery accordingly.
class StoreShotsTabState final : public toolkit::State<StoreShotsTab> {
public:
    // The screens are listed once, when the state is created, so a file added later appears only
    // with a new state. All screens start out picked, but of the sizes only the preselected ones.
    void initState() override {
        screens_ = StoreShotsTab::screensIn(widget().args.appFolder, widget().args.entry);
        picked_ = std::set<std::string>(screens_.begin(), screens_.end());
        for (const StoreShotSize& size : StoreShotSize::all())
            if (size.preselected) sizes_.insert(std::string(size.id));
        folder_ = std::make_unique<StoreShotFolder>((fs::path(widget().args.kit) / "store").string());
    }
    // Drops the only lasting strong reference to the flag, so the weak pointer held by a running
    // `run` expires. That is how the coroutine learns that `self` must no longer be used.
    void dispose() override { alive_.reset(); }

    WidgetPtr build(toolkit::BuildContext& context) override;

private:
    // `shot_` is replaced, not cleared, between two shots, so this stays true from the first
    // staged screen to the end of the run.
    bool shooting() const { return shot_.has_value(); }
    // Reads the folder anew on each call, so the count follows a finished run or a removal at the
    // next build. A folder that cannot be listed counts as zero, which keeps an exception out of
    // `build`.
    std::size_t madeIn(const StoreShotSize& size) const {
        try {
            return folder_->list(size).size();
        } catch (const std::exception&) {
            return 0;
        }
    }
    void shoot();
    static base::Task<void> run(StoreShotsTabState* self, std::weak_ptr<bool> shown,
                                std::vector<const StoreShotSize*> sizes, std::vector<std::string> screens);
    WidgetPtr controls();
    WidgetPtr stage();
    WidgetPtr gallery();

    std::vector<std::string> screens_;
    std::set<std::string> picked_;
    std::set<std::string> sizes_;
    bool outline_ = false;
    // Attached to the repaint boundary in `stage`; `run` uses it to find the drawn screen after
    // the build.
    std::shared_ptr<toolkit::GlobalKey<>> boundary_ = toolkit::makeGlobalKey("store-shots-boundary");
    std::optional<Shot> shot_;
    // Pictures written by the latest run. It keeps its value after the run for the "made" line and
    // returns to zero when the next one starts.
    int made_ = 0;
    int total_ = 0;
    std::optional<std::string> error_;
    // Part of each gallery image's key. A picture taken again can have the same path, and the
    // raised number gives it a new key, so the widget showing the earlier picture is not reused.
    int revision_ = 0;
    std::unique_ptr<StoreShotFolder> folder_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Turns the picks into ordered lists by going through the full tables and not the sets: sizes keep
// the order of `all()`, and screens keep the entry screen first. Returns without any change when
// there is nothing to do or a run is under way.
void StoreShotsTabState::shoot() {
    std::vector<const StoreShotSize*> sizes;
    for (const StoreShotSize& size : StoreShotSize::all())
        if (sizes_.contains(std::string(size.id))) sizes.push_back(&size);
    std::vector<std::string> screens;
    for (const std::string& screen : screens_)
        if (picked_.contains(screen)) screens.push_back(screen);
    if (sizes.empty() || screens.empty() || shooting()) return;
    // Clears the previous outcome before the run begins. Three sizes and four screens give a
    // `total_` of 12.
    setState([&] {
        error_.reset();
        made_ = 0;
        total_ = static_cast<int>(sizes.size() * screens.size());
    });
    // `alive_` is passed on as a weak pointer, so the run does not itself keep the flag alive
    // after `dispose`. The lists are moved in because the task can outlast this call.
    base::spawn(run(this, alive_, std::move(sizes), std::move(screens)), "take store screenshots");
}

// Takes the shots one after another, since there is a single stage. It is static and receives
// `self` as a plain pointer because the state can be destroyed during a `co_await`; `shown` must
// be checked after a wait before `self` is used again. The other parameters are taken by value so
// that they live in the coroutine's own frame.
base::Task<void> StoreShotsTabState::run(StoreShotsTabState* self, std::weak_ptr<bool> shown,
                                         std::vector<const StoreShotSize*> sizes, std::vector<std::string> screens) {
    // Copied before the first wait, so every file of the run comes from the same folder even if
    // the widget's arguments change meanwhile.
    const std::string appFolder = self->widget().args.appFolder;
    std::optional<std::string> failure;
    try {
        for (const StoreShotSize* size : sizes) {
            for (const std::string& screen : screens) {
                const fs::path file = fs::path(appFolder) / screen;
                std::error_code error;
                // On failure `file_size` returns the largest possible number, which would look
                // like an oversized file; `!error` lets such a file go on to `readFile`, which
                // reports the actual reason. A file of exactly 4,194,304 bytes still passes.
                if (fs::file_size(file, error) > kMostScreenBytes && !error)
                    throw base::Exception(screen + " is larger than 4 MB");
                auto text = base::readFile(file);
                if (!text.ok()) throw base::Exception(text.error().message);
                std::string markup = normalizeScreenLinks(text.value());
                if (shown.expired()) co_return;
                // This rebuild swaps the gallery for the stage and puts the markup into the
                // preview; until it has been drawn there is nothing to capture.
                self->setState([&] { self->shot_ = Shot{std::move(markup), screen, size}; });
                // The first frames get the new screen built and painted, the pause leaves time for
                // content that arrives later, and the last frame paints what changed during the
                // pause. Each frame has its own 10 second limit, so one shot can wait up to about
                // 40.7 seconds; a frame that exceeds its limit ends the whole run.
                for (int frame = 0; frame < 3; ++frame) co_await endOfFrame();
                co_await base::delay(StoreShotsTab::kSettle);
                co_await endOfFrame();
                if (shown.expired()) co_return;
                toolkit::Element* element = self->boundary_->currentElement();
                // The result is null when the stage is no longer in the tree or the key's render
                // object is of another type; both are reported as a screen that was not drawn.
                auto* boundary =
                    element ? dynamic_cast<toolkit::RenderRepaintBoundary*>(element->findRenderObject()) : nullptr;
                if (!boundary) throw base::Exception("the screen was not drawn");
                // The capture needs the live render tree, so it happens here, and only the copied
                // pixels go to the worker. `outline_` is read for each shot, but its switch is
                // disabled during a run, so all pictures of a run agree.
                base::Value message = StoreShotsTab::finishMessage(StoreShotsTab::capture(*boundary, size->pixelRatio),
                                                                   size->id, self->outline_);
                auto worker = base::Worker::start("StoreKit.finish", [] { return std::make_unique<FinishHandler>(); });
                base::Value finished = co_await worker->call(std::move(message));
                worker.reset();
                if (shown.expired()) co_return;
                // The file name is built from the stem alone: "screens/home.ryx" passes "home".
                const std::string target = self->folder_->next(*size, fs::path(screen).stem().string());
                // The folder of a size need not exist before its first picture, so it is made
                // ahead of the write.
                if (auto made = base::ensureDirectory(fs::path(target).parent_path()); !made.ok())
                    throw base::Exception(made.error().message);
                if (auto written = base::writeFileAtomic(target, finished.asString()); !written.ok())
                    throw base::Exception(written.error().message);
                // Counted only once the file is written. If the third of 12 shots fails, the
                // footer shows the error together with "2 made".
                self->setState([&] { self->made_++; });
            }
        }
    } catch (const std::exception& error) {
        // The first failure ends the run, and pictures already written stay. The text is kept in a
        // local variable because `self` may be gone; it is stored only after the check below.
        failure = std::string("A screenshot could not be made (") + error.what() + ").";
    }
    if (shown.expired()) co_return;
    // One update ends the run for the whole tab: clearing `shot_` unlocks the controls and brings
    // back the gallery, and the new revision renews its images. After a success `failure` is
    // empty, so no error is shown.
    self->setState([&] {
        self->error_ = std::move(failure);
        self->shot_.reset();
        self->revision_++;
    });
}

// Builds the left column. While a run is on, each control gets an empty callback and `enabled`
// false, so the picks cannot drift from what is being shot.
WidgetPtr StoreShotsTabState::controls() {
    const bool busy = shooting();
    toolkit::WidgetList list;
    list.push_back(SectionLabel::make({.text = "Sizes"}));
    for (const StoreShotSize& size : StoreShotSize::all()) {
        const std::string id(size.id);
        // For a required size of 1000 by 2000 with three pictures this builds "1000×2000 ·
        // required · 3 made".
        std::string subtitle = std::to_string(size.width) + "×" + std::to_string(size.height);
        if (size.required) subtitle += " · required";
        subtitle += " · " + std::to_string(madeIn(size)) + " made";
        list.push_back(toolkit::CheckboxListTile::make({
            .key = toolkit::makeKey("store-shots-size-" + id),
            .value = sizes_.contains(id),
            .onChanged = busy ? std::function<void(std::optional<bool>)>()
                              : [this, id](std::optional<bool> on) {
                                    // The checkbox reports an optional value; an empty one counts
                                    // as off. `id` is captured by copy because the loop's variable
                                    // is gone by the time of the click.
                                    setState([&] {
                                        if (on.value_or(false)) sizes_.insert(id);
                                        else sizes_.erase(id);
                                    });
                                },
            // A size's whole name, on two lines in a narrow column.
            .tile = {.title = toolkit::Text::make(
                         {.text = storeTitle(size), .style = {.color = Talvo::text(), .fontSize = 13}, .maxLines = 2}),
                     .subtitle = muted(subtitle),
                     .dense = true,
                     .enabled = !busy},
        }));
    }
    list.push_back(kitGap(0, 8));
    list.push_back(SectionLabel::make({.text = "Screens"}));
    for (const std::string& screen : screens_) {
        list.push_back(toolkit::CheckboxListTile::make({
            .key = toolkit::makeKey("store-shots-screen-" + screen),
            .value = picked_.contains(screen),
            .onChanged = busy ? std::function<void(std::optional<bool>)>()
                              : [this, screen](std::optional<bool> on) {
                                    setState([&] {
                                        if (on.value_or(false)) picked_.insert(screen);
                                        else picked_.erase(screen);
                                    });
                                },
            .tile = {.title = toolkit::Text::make({.text = screen, .style = {.color = Talvo::text(), .fontSize = 13}}),
                     .dense = true,
                     .enabled = !busy},
        }));
    }
    list.push_back(toolkit::SwitchListTile::make({
        .key = toolkit::makeKey("store-shots-outline"),
        .value = outline_,
        .onChanged = busy ? std::function<void(bool)>() : [this](bool on) { setState([&] { outline_ = on; }); },
        .tile = {.title = toolkit::Text::make(
                     {.text = "In a plain device outline", .style = {.color = Talvo::text(), .fontSize = 13}}),
                 .dense = true,
                 .enabled = !busy},
    }));
    // The button and what the last run made stand below the list, always in view: at the end of
    // the list they sat below the fold, and the first run's "made" line went unseen.
    toolkit::WidgetList footer;
    footer.push_back(kitGap(0, 8));
    // The same conditions as the guard in `shoot`, applied here so that the button is visibly
    // disabled when a click would do nothing.
    const bool canShoot = !busy && !sizes_.empty() && !picked_.empty();
    // The number in the label counts finished pictures, so the first of 12 shots shows "Taking 0
    // of 12…".
    footer.push_back(toolkit::FilledButton::make({
        .key = toolkit::makeKey("store-shots-take"),
        .onPressed = canShoot ? std::function<void()>([this] { shoot(); }) : nullptr,
        .label = busy ? "Taking " + std::to_string(made_) + " of " + std::to_string(total_) + "…"
                      : std::string("Take the screenshots"),
    }));
    footer.push_back(kitGap(0, 6));
    footer.push_back(
        muted("Apple takes up to 10 per size; Google up to 8, and needs 2 phone screenshots. Taking a screen "
              "again replaces its picture."));
    if (error_) {
        footer.push_back(kitGap(0, 6));
        footer.push_back(toolkit::Text::make({.key = toolkit::makeKey("store-shots-error"),
                                              .text = *error_,
                                              .style = {.color = Talvo::danger(), .fontSize = 12.5}}));
    }
    // Hidden during a run, when the button already shows the count. It can stand together with the
    // error line.
    if (!busy && made_ > 0) {
        footer.push_back(kitGap(0, 6));
        footer.push_back(
            muted(std::to_string(made_) + " made, in store/screenshots/.", 12, toolkit::makeKey("store-shots-done")));
    }
    toolkit::WidgetList column;
    column.push_back(toolkit::Expanded::make({.child = toolkit::ListView::make({.children = std::move(list)})}));
    for (WidgetPtr& part : footer) column.push_back(std::move(part));
    return toolkit::Column::make(
        {.crossAxisAlignment = toolkit::CrossAxisAlignment::stretch, .children = std::move(column)});
}

// Requires `shot_` to be set; `build` calls it only while `shooting()`. The boundary lies inside
// the `FittedBox`, so the screen is laid out at its full logical size and only its display is
// scaled to the window. At 400 by 800 and a ratio of 3 the capture is therefore 1200 by 2400,
// however small the stage looks. The preview's key changes with size and screen, so no shot takes
// over the preview state of the one before.
WidgetPtr StoreShotsTabState::stage() {
    const Shot& shot = *shot_;
    const StoreShotSize& size = *shot.size;
    const DeviceSpec device = StoreShotsTab::device(size);
    WidgetPtr screen = toolkit::RepaintBoundary::make({
        .key = boundary_,
        .child = toolkit::SizedBox::make({
            .width = size.logicalWidth,
            .height = size.logicalHeight,
            .child = RyxPreview::make({.key = toolkit::makeKey(std::string(size.id) + "/" + shot.screen),
                                       .text = shot.text,
                                       .device = device,
                                       .filesFolder = widget().args.appFolder}),
        }),
    });
    return toolkit::Column::make({
        .crossAxisAlignment = toolkit::CrossAxisAlignment::start,
        .children = {muted(shot.screen + " · " + std::string(size.label), 12, toolkit::makeKey("store-shots-stage")),
                     kitGap(0, 6),
                     toolkit::Expanded::make(
                         {.child = toolkit::FittedBox::make({.fit = toolkit::BoxFit::contain,
                                                             .alignment = toolkit::Alignment::topLeft(),
                                                             .child = std::move(screen)})})},
    });
}

// Lists the files from disk at each build and keeps no copy, so it shows what is there now. Sizes
// that have no pictures, or whose folder cannot be listed, are left out, heading included.
WidgetPtr StoreShotsTabState::gallery() {
    toolkit::WidgetList list;
    for (const StoreShotSize& size : StoreShotSize::all()) {
        std::vector<std::string> files;
        try {
            files = folder_->list(size);
        } catch (const std::exception&) {
            continue;
        }
        if (files.empty()) continue;
        list.push_back(
            toolkit::Text::make({.text = storeTitle(size), .style = {.color = Talvo::text(), .fontSize = 13}}));
        list.push_back(kitGap(0, 4));
        toolkit::WidgetList strip;
        for (const std::string& file : files) {
            if (!strip.empty()) strip.push_back(kitGap(8));
            strip.push_back(toolkit::Stack::make({
                .children =
                    {toolkit::ImageWidget::file(
                         file, {.key = toolkit::makeKey(file + "#" + std::to_string(revision_)), .height = 150}),
                     toolkit::Positioned::make({.top = 0,
                                                .right = 0,
                                                .child = toolkit::IconButton::make({
                                                    .key = toolkit::makeKey("store-shots-remove-" +
                                                                            fs::path(file).filename().string()),
                                                    .icon = talvoIcon("close", 14, Talvo::textMuted()),
                                                    .onPressed =
                                                        [this, file] {
                                                            // A failed removal is not reported, but the rebuild
                                                            // lists the folder again, so a file that is still
                                                            // there stays in the strip. The same rebuild
                                                            // refreshes the "made" count beside the size.
                                                            std::error_code ignored;
                                                            fs::remove(file, ignored);
                                                            setState();
                                                        },
                                                    .tooltip = "Remove",
                                                })})},
            }));
        }
        // The strip scrolls sideways inside a list that scrolls down, so it is given a fixed
        // height, equal to that of the images.
        list.push_back(
            toolkit::SizedBox::make({.height = 150,
                                     .child = toolkit::ListView::make({.scrollDirection = toolkit::Axis::horizontal,
                                                                       .children = std::move(strip)})}));
        list.push_back(kitGap(0, 10));
    }
    return toolkit::ListView::make({.key = toolkit::makeKey("store-shots-made"), .children = std::move(list)});
}

WidgetPtr StoreShotsTabState::build(toolkit::BuildContext&) {
    if (screens_.empty())
        return toolkit::Padding::make(
            {.padding = toolkit::EdgeInsets::all(16),
             .child = muted("This app has no .ryx screens to photograph. A server app's screenshots come from its "
                            "running URL (not yet here).",
                            12, toolkit::makeKey("store-shots-none"))});
    return toolkit::Padding::make({
        .padding = toolkit::EdgeInsets::all(16),
        .child = toolkit::Row::make({
            .crossAxisAlignment = toolkit::CrossAxisAlignment::stretch,
            // Half the width for the choices: a size's name fits one line in the default window.
            .children = {toolkit::Expanded::make({.flex = 1, .child = controls()}), kitGap(16),
                         toolkit::Expanded::make({.flex = 1, .child = shooting() ? stage() : gallery()})},
        }),
    });
}

} // namespace

StoreShotsTab::~StoreShotsTab() = default;

std::unique_ptr<toolkit::State<>> StoreShotsTab::createState() const { return std::make_unique<StoreShotsTabState>(); }

// Sorting comes after the walk because directory order is unspecified. A `folder` that is missing
// or is no directory gives an empty list, which `build` answers with its "no screens" text.
std::vector<std::string> StoreShotsTab::screensIn(const std::string& folder, const std::string& entry) {
    std::vector<std::string> screens;
    std::error_code error;
    if (!fs::is_directory(folder, error)) return screens;
    collectScreens(folder, fs::path(), screens);
    std::sort(screens.begin(), screens.end());
    auto found = std::find(screens.begin(), screens.end(), entry);
    // Moves the entry to the front and keeps the others in order: with entry "c", the list a, b,
    // c, d becomes c, a, b, d. An entry that was not found leaves the list sorted as it is.
    if (found != screens.end()) std::rotate(screens.begin(), found, found + 1);
    return screens;
}

// The boundary must have been painted already, which is why `run` waits for frames first. The
// result has its own copy of the pixels, so the screen may change afterwards.
base::RgbaImage StoreShotsTab::capture(toolkit::RenderRepaintBoundary& boundary, double pixelRatio) {
    const toolkit::Image image = boundary.toImage(pixelRatio);
    if (image.isNull()) throw base::Exception("the screen was not drawn");
    return base::RgbaImage{image.width(), image.height(), image.toRgba()};
}

// The pixels travel as a byte string without any encoding, four bytes each: a 1200 by 2400 capture
// is 11,520,000 bytes. The width and height go along because the bytes alone do not tell the
// shape.
base::Value StoreShotsTab::finishMessage(const base::RgbaImage& screen, std::string_view size, bool outline) {
    return base::Value::map(
        {{"pixels", std::string(reinterpret_cast<const char*>(screen.pixels.data()), screen.pixels.size())},
         {"width", screen.width},
         {"height", screen.height},
         {"size", std::string(size)},
         {"outline", outline}});
}

// Rebuilds the image from the message of `finishMessage` and encodes it with `kShotPng`. It uses
// no widget state, so it can run on the worker's thread.
std::string StoreShotsTab::finish(const base::Value& message, const StoreShotSize& size) {
    const auto outline = message.get("outline").asBool() ? talvo_core::Outline::device : talvo_core::Outline::none;
    // Read in place: `get` would copy the pixels once more.
    const base::Value* pixels = message.isMap() ? message.asMap()->find("pixels") : nullptr;
    // Covers a message that is no map, one without the key, and one whose value is of another
    // type, before the bytes are read.
    if (!pixels || !pixels->isString()) throw base::Exception("the screen has no pixels");
    const std::string& bytes = pixels->asString();
    base::RgbaImage screen{
        static_cast<int>(message.get("width").asInt()), static_cast<int>(message.get("height").asInt()), {}};
    // The message is const, so the bytes are copied once into an image of its own, which can then
    // be moved into the finishing step.
    const auto* first = reinterpret_cast<const std::uint8_t*>(bytes.data());
    screen.pixels.assign(first, first + bytes.size());
    return talvo_core::StoreShots::finish(toolkit::PixbufImageCodec(kShotPng), std::move(screen), size, outline);
}

// Describes the size as a preview device with square corners and no cutout, so the captured
// picture is a full rectangle. The top and bottom insets are kept, so the screen is still laid out
// with the size's safe areas.
DeviceSpec StoreShotsTab::device(const StoreShotSize& size) {
    const std::string id(size.id);
    DeviceSpec device;
    device.name = id;
    // Chosen from the id's text: "ipad" or "tablet" anywhere in it, in small letters, gives a
    // tablet, and any other id a phone.
    device.kind = id.find("ipad") != std::string::npos || id.find("tablet") != std::string::npos ? DeviceKind::tablet
                                                                                                 : DeviceKind::phone;
    device.width = size.logicalWidth;
    device.height = size.logicalHeight;
    device.pixelRatio = size.pixelRatio;
    device.cornerRadius = 0;
    device.cutout = Cutout::none;
    device.safeTop = size.topInset;
    device.safeBottom = size.bottomInset;
    return device;
}

} // namespace corvane
