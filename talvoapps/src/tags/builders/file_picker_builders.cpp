// The `file-picker` element. A tap runs one pick from start to end while the element is busy (a
// second tap meanwhile is ignored): the source sheet when asked for, the platform's picker, the
// optional crop, keeping the files in the media folder, and the change handed to the wrapping
// element view. Every wait is followed by a check that the element is still mounted, so a
// disposed picker neither fires events nor rebuilds.

#include "talvoapps/src/tags/builders/file_picker_builders.h"

#include "talvoapps/src/controls/device/media_store.h"
#include "talvoapps/src/controls/device/platform_support.h"
#include "talvoapps/src/controls/element/tag_events.h"
#include "talvoapps/src/controls/language/talvo_change_scope.h"
#include "talvoapps/src/media/media_picker.h"
#include "talvoapps/src/styles/icon_manager.h"
#include "talvoapps/src/tags/builders/element_run_hooks.h"
#include "talvoapps/src/tags/builders/ryx_tap.h"
#include "talvoapps/src/tags/tag_registry.h"

#include "base/ascii.h"
#include "base/log.h"
#include "base/task.h"
#include "toolkit/overlay/dialogs.h"
#include "toolkit/overlay/navigator.h"
#include "toolkit/widgets/builders.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"
#include "toolkit/widgets/visibility.h"
#include "toolkit/widgets/widget_of.h"

#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace talvoapps {

using namespace toolkit;

namespace {

constexpr Color kFaceGrey{0xFF9E9E9E};
constexpr Color kFaceFill{0xFFF5F5F5};
constexpr Color kFaceBorder{0xFFE0E0E0};

/// A whole text that reads as a finite real number.
std::optional<double> realNumber(std::string_view text) {
    // strtod needs a terminated string, hence the copy. It must consume the whole text, so "12px"
    // is refused, and the finite test drops "nan", "inf" and an overflow such as "1e999".
    const std::string owned(base::trimAscii(text));
    if (owned.empty()) return std::nullopt;
    char* end = nullptr;
    const double value = std::strtod(owned.c_str(), &end);
    if (end != owned.c_str() + owned.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

// "media/a.jpg" gives "a.jpg"; a path without a slash comes back whole, and one that ends in a
// slash gives an empty text.
std::string lastSegment(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string joined(const std::vector<PickedFile>& files) {
    std::string value;
    for (const PickedFile& file : files) {
        if (!value.empty()) value += ',';
        value += file.path;
    }
    return value;
}

/// What one pick gave.
struct PickResult {
    std::optional<std::string> value;
    std::optional<std::string> filename;
    std::optional<std::int64_t> size;
    std::optional<std::string> type;
    int count = 1;
};

/// The attributes as one pick reads them.
struct PickSettings {
    std::string type;
    std::string source;
    bool multiple = false;
    PickRequest request;
    std::optional<std::string> crop;
    bool keep = true;
};

// The result is a snapshot: `runPick` takes it once at its start, so an attribute changed during a
// pick does not alter that pick.
PickSettings readSettings(const TagAttributes& attributes) {
    PickSettings settings;
    settings.type = attributes.get("type", "image");
    settings.source = attributes.get("source", "gallery");
    // Only the exact text "true" turns this on, whereas `keep` below stays on unless its text is
    // exactly "false".
    settings.multiple = attributes.get("multiple") == "true";
    if (auto text = attributes.text("max-width")) settings.request.maxWidth = realNumber(*text);
    if (auto text = attributes.text("max-height")) settings.request.maxHeight = realNumber(*text);
    if (auto text = attributes.text("quality")) {
        // A fraction such as "85.5" leaves the quality unset, while "150" becomes 100 and "-5"
        // becomes 0. Clamping comes before the cast because converting a double outside the range
        // of int is undefined.
        if (auto quality = realNumber(*text); quality && *quality == std::trunc(*quality))
            settings.request.quality = static_cast<int>(std::clamp(*quality, 0.0, 100.0));
    }
    settings.request.frontCamera = attributes.get("camera-facing") == "front";
    const std::string extensions = attributes.get("extensions");
    // " pdf, ,doc" gives "pdf" and "doc": blanks are trimmed and empty pieces dropped, so an empty
    // attribute adds no extension.
    for (std::string_view item : base::splitAt(extensions, ',')) {
        std::string_view trimmed = base::trimAscii(item);
        if (!trimmed.empty()) settings.request.extensions.emplace_back(trimmed);
    }
    if (auto crop = attributes.text("crop"); crop && *crop != "false") settings.crop = *crop;
    settings.keep = attributes.get("keep") != "false";
    return settings;
}

/// The element's side of a pick, shared with the running pick so that it outlives a disposal.
struct PickerCore {
    // Also passed along with events by `fire`, so unlike the settings of a running pick these
    // follow widget updates.
    TagAttributes attributes;
    std::string lastValue;
    bool busy = false;
    /// Null once the element is disposed.
    std::function<BuildContext&()> context;
    std::function<void(const std::function<void()>&)> rebuild;

    bool mounted() const { return static_cast<bool>(context); }
    // After a disposal the flag is still written, but without a rebuild, since `rebuild` is then
    // empty and calling it would throw.
    void setBusy(bool value) {
        if (mounted()) rebuild([&] { busy = value; });
        else busy = value;
    }
    // `context()` goes through the view's state, so the mounted test has to come first; an event
    // after disposal is dropped.
    void fire(const std::string& event, const base::ValueMap* data = nullptr) {
        if (!mounted()) return;
        if (data) TagEvents::fire(context(), event, attributes, data);
        else ElementRunHooks::fireEvent(context(), event, attributes);
    }
};

// The settings are taken by value so that the coroutine has its own copy, and the reference `type`
// stays valid across each wait. An unknown type matches no branch and returns the empty result,
// which `runPick` ends as "cancel".
base::Task<PickResult> pickFiles(PickSettings settings) {
    PickResult result;
    MediaPicker& picker = MediaPicker::current();
    const std::string& type = settings.type;
    PickRequest request = settings.request;
    request.camera = settings.source == "camera";
    if (type == "image" || type == "media") {
        request.kind = type == "image" ? PickRequest::Kind::image : PickRequest::Kind::media;
        request.several = settings.multiple;
        // Picking several, or a mix of photos and videos, turns the camera off even when the
        // source says "camera".
        if (request.several) request.camera = false;
        if (type == "media") request.camera = false;
        std::vector<PickedFile> files = co_await picker.pick(request);
        if (files.empty()) co_return result;
        result.value = joined(files);
        // A single "media" pick reports the name the picker gave; the others here take the last
        // part of the path. With several files, name and size are those of the first one.
        result.filename = type == "media" && !request.several ? files.front().name : lastSegment(files.front().path);
        result.size = files.front().size;
        // Set from the kind of pick and not read from the file; a "media" pick leaves it unset.
        if (type == "image") result.type = "image/jpeg";
        result.count = static_cast<int>(files.size());
    } else if (type == "video") {
        // `multiple` is not consulted for videos: just the first file is used and `count` keeps
        // its default of 1.
        request.kind = PickRequest::Kind::video;
        std::vector<PickedFile> files = co_await picker.pick(request);
        if (files.empty()) co_return result;
        result.value = files.front().path;
        result.filename = lastSegment(files.front().path);
        result.size = files.front().size;
        result.type = "video/mp4";
    } else if (type == "file") {
        request.kind = PickRequest::Kind::file;
        request.several = settings.multiple;
        request.camera = false;
        std::vector<PickedFile> files = co_await picker.pick(request);
        if (files.empty()) co_return result;
        // Keeps to one file even if the picker returned more, so that the value and `count` agree
        // with the request.
        if (!settings.multiple) files.resize(1);
        result.value = joined(files);
        result.filename = files.front().name;
        result.size = files.front().size;
        // "report.pdf" gives "application/pdf"; a name without a dot is used whole, so "notes"
        // gives "application/notes".
        const std::size_t dot = files.front().name.rfind('.');
        result.type =
            "application/" + (dot == std::string::npos ? files.front().name : files.front().name.substr(dot + 1));
        result.count = static_cast<int>(files.size());
    }
    co_return result;
}

/// Notes each piece that stayed a path as produced by this run, so a form may send it as a file.
void noteProducedPaths(std::string_view value) {
    for (std::string_view piece : base::splitAt(value, ',')) {
        std::string_view trimmed = base::trimAscii(piece);
        if (!trimmed.empty() && !trimmed.starts_with("media:")) MediaStore::noteProduced(std::string(trimmed));
    }
}

// The coroutine takes the shared pointer by value, so the core lives until the run ends even if
// the element goes first. Every way out has to clear `busy`: the early returns do it themselves,
// while the normal path and the error path meet at the last line.
base::Task<void> runPick(std::shared_ptr<PickerCore> core) {
    try {
        PickSettings settings = readSettings(core->attributes);
        // The question is put only for a single image or video. With "both" and any other pick the
        // source stays "both", which is not "camera", so the camera is not used.
        const bool askable = (settings.type == "image" || settings.type == "video") && !settings.multiple;
        if (settings.source == "both" && askable) {
            if (!core->mounted()) throw PickerError("failed", "The picker was closed.");
            std::optional<std::string> answer = co_await MediaPicker::current().askSource(core->context());
            if (!answer) {
                core->fire("cancel");
                core->setBusy(false);
                co_return;
            }
            settings.source = *answer;
        }
        PickResult result = co_await pickFiles(settings);
        // Several paths are joined by commas, so a value without one is taken as a single file,
        // the only case that is cropped.
        const bool one = result.value && result.value->find(',') == std::string::npos;
        // `PlatformSupport::require` stands last in the condition, so it is asked only when a crop
        // would otherwise take place.
        if (settings.crop && one && settings.type != "file" &&
            PlatformSupport::require(RyxFeature::imageCropper, "the picked image is used uncropped")) {
            const std::string lowered = base::toLowerAscii(*settings.crop);
            CropRequest crop;
            crop.path = *result.value;
            crop.ratio = FilePickerBuilders::parseCropRatio(*settings.crop);
            crop.quality = settings.request.quality;
            crop.circle = lowered == "circle";
            std::optional<std::string> cropped = co_await MediaPicker::current().crop(std::move(crop));
            // Leaving the crop without a result cancels the whole pick; the uncropped image is not
            // used in its place.
            if (!cropped) {
                core->fire("cancel");
                core->setBusy(false);
                co_return;
            }
            result.value = *cropped;
            result.filename = lastSegment(*cropped);
        }
        if (!result.value || result.value->empty()) {
            core->fire("cancel");
            core->setBusy(false);
            co_return;
        }
        std::string value = *result.value;
        if (settings.keep) value = co_await MediaStore::keepAll(value);
        // Runs after the keeping step, because only then is it settled which pieces are "media:"
        // references and which are still paths.
        noteProducedPaths(value);
        // The pick may have outlived the element, and `context()` below needs it mounted.
        // `lastValue` moves on only here, so a cancelled pick leaves the previous value standing.
        if (!value.empty() && core->mounted()) {
            std::string previous = std::exchange(core->lastValue, value);
            if (const TalvoChangeScope* scope = TalvoChangeScope::of(core->context())) {
                base::ValueMap extras;
                if (result.filename) extras.set("filename", base::Value(*result.filename));
                if (result.size) extras.set("size", base::Value(*result.size));
                if (result.type) extras.set("type", base::Value(*result.type));
                extras.set("count", base::Value(result.count));
                scope->notifyChange(value, base::Value(std::move(previous)),
                                    base::Value(std::make_shared<base::ValueMap>(std::move(extras))));
            }
        }
    } catch (...) {
        const std::string error = base::exceptionMessage(std::current_exception());
        base::logLine("[FilePicker] Error: " + error);
        base::ValueMap data;
        data.set("error", base::Value(FilePickerErrors::reason(error)));
        data.set("detail", base::Value(error));
        core->fire("error", &data);
    }
    core->setBusy(false);
}

WidgetPtr sourceRow(const std::string& icon, const std::string& label, const std::string& answer) {
    // The Builder supplies a context from within the sheet, so the navigator is looked up from the
    // row's own place in the tree.
    return Builder::make({.builder = [icon, label, answer](BuildContext& inner) -> WidgetPtr {
        return RyxTap::make({
            .onTap =
                [&inner, answer] {
                    if (NavigatorState* navigator = Navigator::of(inner)) navigator->pop(answer);
                },
            .child = Container::make({
                .key = makeKey("file-picker-source:" + answer),
                .padding = EdgeInsets::symmetric(14, 20),
                .child =
                    Row::make({.children = {IconManager::getIcon(icon, {.size = 24}), SizedBox::make({.width = 16}),
                                            Text::make({.text = label, .style = {.fontSize = 16}})}}),
            }),
            .behavior = HitTestBehavior::opaque,
        });
    }});
}

/// Shows the sheet; its answer completes `answer`. Null when there is no navigator.
RoutePtr showSourceSheet(BuildContext& context, base::Completer<std::optional<std::string>> answer) {
    // The callback owns a copy of the completer while `askSourceSheet` waits on its original, so
    // the copies have to share one result.
    return showModalBottomSheet<std::string>(
        context, {.builder = [](BuildContext&) -> WidgetPtr {
            return Column::make({.mainAxisSize = MainAxisSize::min,
                                 .children = {sourceRow("photo_camera", "Take a photo", "camera"),
                                              sourceRow("photo_library", "Choose from library", "gallery"),
                                              SizedBox::make({.height = 12})}});
        }},
        [answer](std::optional<std::string> result) { answer.complete(std::move(result)); });
}

base::Task<std::optional<std::string>> askSourceSheet(BuildContext& context) {
    base::Completer<std::optional<std::string>> answer;
    // Without a sheet the callback would never complete the answer and the wait would not end, so
    // this gives none at once, which `runPick` treats as a cancel. `context` is not used after the
    // wait.
    if (!showSourceSheet(context, answer)) co_return std::nullopt;
    std::optional<std::string> result = co_await answer.task();
    co_return result;
}

// A type other than the three tested here gets the image face, in line with the default type
// "image".
WidgetPtr defaultFace(const std::string& type) {
    std::string icon = "photo_library";
    std::string label = "Select Image";
    if (type == "video") icon = "videocam", label = "Select Video";
    else if (type == "media") icon = "perm_media", label = "Select Media";
    else if (type == "file") icon = "attach_file", label = "Select File";
    return Container::make({
        .padding = EdgeInsets::all(16),
        .decoration = BoxDecoration{.color = kFaceFill,
                                    .border = Border::all(kFaceBorder),
                                    .borderRadius = BorderRadius::circular(8)},
        .width = kInfinity,
        .child = Column::make(
            {.mainAxisSize = MainAxisSize::min,
             .children = {IconManager::getIcon(icon, {.color = kFaceGrey, .size = 32}), SizedBox::make({.height = 8}),
                          Text::make({.key = makeKey("file-picker-label"),
                                      .text = label,
                                      .style = {.color = kFaceGrey, .fontSize = 14}})}}),
    });
}

struct FilePickerViewArgs {
    KeyPtr key;
    TagAttributes attributes;
    std::vector<WidgetPtr> children;
};

class FilePickerViewState;

class FilePickerView final : public StatefulWidgetOf<FilePickerView, FilePickerViewArgs, FilePickerViewState> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~FilePickerView() override;
    std::string debugName() const override { return "FilePickerView"; }
};

FilePickerView::~FilePickerView() = default;

class FilePickerViewState final : public State<FilePickerView> {
public:
    // Both closures capture `this`, while a running pick may hold the core longer than the state
    // lives; that is why `dispose` has to empty them.
    void initState() override {
        core_->attributes = widget().args.attributes;
        core_->context = [this]() -> BuildContext& { return context(); };
        core_->rebuild = [this](const std::function<void()>& change) { setState(change); };
    }
    void didUpdateWidget(const Widget&) override { core_->attributes = widget().args.attributes; }
    void dispose() override {
        core_->context = nullptr;
        core_->rebuild = nullptr;
        State::dispose();
    }

    WidgetPtr build(BuildContext&) override {
        const std::vector<WidgetPtr>& children = widget().args.children;
        // Only the first child is shown. IgnorePointer keeps it from taking the tap, which is
        // meant for the `RyxTap` around it.
        WidgetPtr face = children.empty() ? defaultFace(core_->attributes.get("type", "image"))
                                          : IgnorePointer::make({.child = children.front()});
        std::function<void()> onTap;
        if (!core_->busy)
            onTap = [core = core_] {
                // A closure from an earlier build may still be called before the rebuild removes
                // it, so the flag is tested again.
                if (core->busy) return;
                // Busy is set before the run starts; the other way round, a run that ended without
                // waiting would clear the flag first and leave it set for good.
                core->setBusy(true);
                base::spawn(runPick(core), "file picker pick");
            };
        return RyxTap::make({.onTap = std::move(onTap), .child = std::move(face), .behavior = HitTestBehavior::opaque});
    }

private:
    std::shared_ptr<PickerCore> core_ = std::make_shared<PickerCore>();
};

} // namespace

// "16:9" gives about 1.78 and "square" gives 1.0. "true", a text without exactly one colon, and a
// side that is zero, negative or not a number give none.
std::optional<double> FilePickerBuilders::parseCropRatio(std::string_view text) {
    const std::string lowered = base::toLowerAscii(text);
    if (lowered == "true") return std::nullopt;
    if (lowered == "circle" || lowered == "square" || lowered == "1:1") return 1.0;
    const std::vector<std::string_view> parts = base::splitAt(lowered, ':');
    if (parts.size() != 2) return std::nullopt;
    std::optional<double> width = realNumber(parts[0]);
    std::optional<double> height = realNumber(parts[1]);
    if (!width || !height || *width <= 0 || *height <= 0) return std::nullopt;
    return *width / *height;
}

std::string FilePickerErrors::reason(std::string_view errorText) {
    const std::string lowered = base::toLowerAscii(errorText);
    auto has = [&](std::string_view word) { return lowered.find(word) != std::string::npos; };
    // Denial is tested first, so "Camera permission unavailable" is "denied" and not
    // "unavailable". Lowering the case beforehand lets "PERMISSION" match too.
    if (has("access_denied") || has("accessdenied") || has("permission")) return "denied";
    if (has("no_available_camera") || has("not available") || has("unavailable") || has("missingplugin"))
        return "unavailable";
    return "failed";
}

BuiltBuilder FilePickerBuilders::buildFilePicker(const TagDataPtr& record, int, int, const ChildRenderer&) {
    TagAttributes attributes = record->attributes;
    return [attributes = std::move(attributes)](std::vector<WidgetPtr> children) -> WidgetPtr {
        return FilePickerView::make({.attributes = attributes, .children = std::move(children)});
    };
}

void FilePickerBuilders::install() {
    MediaPicker::setSourceSheet(&askSourceSheet);
    TagRegistry::rebindBuilder("FilePickerBuilders::buildFilePicker", &buildFilePicker);
}

} // namespace talvoapps
