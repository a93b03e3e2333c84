/*
 * Runs picks on the desktop by turning a request into file name patterns, awaiting the chooser and
 * describing each returned path by name and size. Pictures that come back from a bounded request
 * then pass through a scaling step, which may swap the entry for a JPEG copy. The chooser, the
 * source sheet and a replacement picker sit in function-local statics that the static setters
 * fill, and each is read again whenever a pick, a question or `current()` needs it.
 */
#include "talvoapps/src/media/media_picker.h"

#include "talvoapps/src/controls/device/media_store.h"
#include "talvoapps/src/media/picture_decode.h"

#include <cctype>
#include <filesystem>
#include <thread>
#include <utility>

namespace talvoapps {

using toolkit::BuildContext;

namespace {

// Both letter cases are listed for choosers that match case exactly; a mixed name such as "a.Jpg"
// matches none of these as written, though `isPicture` accepts it.
const std::vector<std::string> kImagePatterns = {"*.jpg", "*.jpeg", "*.png", "*.gif", "*.webp", "*.bmp",
                                                 "*.JPG", "*.JPEG", "*.PNG", "*.GIF", "*.WEBP", "*.BMP"};
const std::vector<std::string> kVideoPatterns = {"*.mp4", "*.mov", "*.webm", "*.mkv", "*.m4v",
                                                 "*.MP4", "*.MOV", "*.WEBM", "*.MKV", "*.M4V"};

MediaPicker::Chooser& chooserSlot() {
    static MediaPicker::Chooser chooser;
    return chooser;
}

MediaPicker::SourceSheet& sourceSheetSlot() {
    static MediaPicker::SourceSheet sheet;
    return sheet;
}

// An extension comes without its dot: "pdf" becomes "*.pdf". A file request with no extensions
// gives an empty list, which the chooser takes as any file.
std::vector<std::string> patternsFor(const PickRequest& request) {
    std::vector<std::string> patterns;
    switch (request.kind) {
    case PickRequest::Kind::image: return kImagePatterns;
    case PickRequest::Kind::video: return kVideoPatterns;
    case PickRequest::Kind::media:
        patterns = kImagePatterns;
        patterns.insert(patterns.end(), kVideoPatterns.begin(), kVideoPatterns.end());
        return patterns;
    case PickRequest::Kind::file:
        for (const std::string& extension : request.extensions) patterns.push_back("*." + extension);
        return patterns;
    }
    return patterns;
}

// Judges by name alone, not content: "a.JPG" yields ".jpg", which equals "*.jpg" without its star.
// In a media pick this keeps videos out of the scaling.
bool isPicture(const std::string& path) {
    std::string extension = std::filesystem::path(path).extension().string();
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const std::string& pattern : kImagePatterns)
        if (pattern.substr(1) == extension) return true;
    return false;
}

/// A picture larger than the request's bounds is replaced by a scaled JPEG in the run's private
/// folder; the picked file itself is left as it is. The work runs off the loop thread.
base::Task<void> fitPicture(PickedFile& file, const PickRequest& request) {
    if (!isPicture(file.path)) co_return;
    std::optional<std::string> folder = MediaStore::privateTempDir();
    if (!folder) throw PickerError("failed", "No private folder for scaled pictures could be made.");
    base::Completer<base::Result<std::optional<std::string>>> done;
    // The detached thread owns copies of all it uses, so it never touches `file` or `request`,
    // which belong to the awaiting coroutine.
    std::thread([done, path = file.path, request, folder = *folder] {
        done.complete(PictureDecode::fitJpeg(path, request.maxWidth, request.maxHeight, request.quality, folder));
    }).detach();
    base::Result<std::optional<std::string>> fitted = co_await done.task();
    if (!fitted)
        throw PickerError("failed", "Cannot scale the picked picture " + file.path + ": " + fitted.error().message);
    // No value means there is no scaled copy to use, so the entry keeps its original path, name
    // and size.
    if (!fitted.value()) co_return;
    std::error_code error;
    const auto size = std::filesystem::file_size(*fitted.value(), error);
    file.path = *fitted.value();
    // The shown name keeps the picked stem but follows the new format: "trip.png" becomes
    // "trip.jpg".
    file.name = std::filesystem::path(file.name).stem().string() + ".jpg";
    // An unreadable size becomes 0 here, whereas in `pick` it fails the whole pick.
    file.size = error ? 0 : static_cast<std::int64_t>(size);
}

// The desktop's picker: every pick goes through the chooser.
class DesktopPicker final : public MediaPicker {
public:
    base::Task<std::vector<PickedFile>> pick(PickRequest request) override {
        if (request.camera) throw PickerError("no_available_camera", "No camera is available on this computer.");
        // A local copy keeps the callable alive across the wait, even if `setChooser` replaces it
        // meanwhile.
        MediaPicker::Chooser chooser = chooserSlot();
        if (!chooser) throw PickerError("unavailable", "No file chooser is available.");
        std::vector<std::string> paths = co_await chooser(request.several, patternsFor(request));
        std::vector<PickedFile> files;
        for (std::string& path : paths) {
            std::error_code error;
            const auto size = std::filesystem::file_size(path, error);
            if (error) throw PickerError("failed", "Cannot read the picked file " + path + ": " + error.message());
            // The name must be taken before `path` is moved into the entry below.
            std::string name = std::filesystem::path(path).filename().string();
            files.push_back(
                {.path = std::move(path), .name = std::move(name), .size = static_cast<std::int64_t>(size)});
        }
        // One bound is enough to start scaling. Pictures are fitted one after another, and a
        // failure in one discards the whole pick.
        if ((request.maxWidth || request.maxHeight) && request.kind != PickRequest::Kind::file)
            for (PickedFile& file : files) co_await fitPicture(file, request);
        co_return files;
    }

    base::Task<std::optional<std::string>> crop(CropRequest) override {
        throw PickerError("unavailable", "No image cropper is available on this computer.");
        // Never reached, but it makes this function a coroutine, so the error travels through the
        // task instead of leaving the call directly.
        co_return std::nullopt;
    }

    base::Task<std::optional<std::string>> askSource(BuildContext& context) override {
        MediaPicker::SourceSheet sheet = sourceSheetSlot();
        if (!sheet) co_return std::nullopt;
        std::optional<std::string> answer = co_await sheet(context);
        co_return answer;
    }
};

std::shared_ptr<MediaPicker>& pickerSlot() {
    static std::shared_ptr<MediaPicker> picker;
    return picker;
}

} // namespace

MediaPicker::~MediaPicker() = default;

MediaPicker& MediaPicker::current() {
    static DesktopPicker desktop;
    return pickerSlot() ? *pickerSlot() : desktop;
}

// Drops the slot's share of the previous picker, so a reference obtained earlier from `current()`
// stays valid only while another owner holds that picker.
void MediaPicker::setCurrent(std::shared_ptr<MediaPicker> picker) { pickerSlot() = std::move(picker); }

void MediaPicker::setChooser(Chooser chooser) { chooserSlot() = std::move(chooser); }

void MediaPicker::setSourceSheet(SourceSheet sheet) { sourceSheetSlot() = std::move(sheet); }

} // namespace talvoapps
