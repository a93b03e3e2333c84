#pragma once

// MediaPicker: what the `file-picker` element asks of the platform: the photo and video picker,
// the file selector, the image cropper and the sheet asking between camera and library. The
// desktop's picker serves every kind of pick through the file chooser a hook gives (the GTK
// chooser in the IDE), filtered to pictures or videos; it has no camera (a camera pick fails
// "no_available_camera") and no cropper. Tests put a fake in its place. Loop thread only.

#include "base/task.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace toolkit {
class BuildContext;
}

namespace talvoapps {

/// A failure of the platform's picker: its code ("no_available_camera") and its message.
class PickerError : public std::runtime_error {
public:
    PickerError(std::string code, std::string message)
        : std::runtime_error(message.empty() ? code : code + " " + message), code_(std::move(code)) {}
    const std::string& code() const { return code_; }

private:
    std::string code_;
};

struct PickedFile {
    std::string path;
    std::string name; ///< the name the picker reports
    std::int64_t size = 0;
};

struct PickRequest {
    enum class Kind { image, video, media, file };
    Kind kind = Kind::image;
    bool several = false;
    bool camera = false;
    bool frontCamera = false;
    std::optional<double> maxWidth;
    std::optional<double> maxHeight;
    int quality = 80;
    std::vector<std::string> extensions; ///< for files; empty allows any file
};

struct CropRequest {
    std::string path;
    std::optional<double> ratio; ///< width / height; none crops freely
    int quality = 80;
    bool circle = false;
};

class MediaPicker {
public:
    virtual ~MediaPicker();
    /// The picked files; empty when nothing was chosen. Throws on failure.
    virtual base::Task<std::vector<PickedFile>> pick(PickRequest request) = 0;
    /// The cropped file, or none when the crop was cancelled. Throws on failure.
    virtual base::Task<std::optional<std::string>> crop(CropRequest request) = 0;
    /// "camera", "gallery", or none when the sheet was dismissed.
    virtual base::Task<std::optional<std::string>> askSource(toolkit::BuildContext& context) = 0;

    /// The picker in force: the desktop's unless one was set.
    static MediaPicker& current();
    /// Replaces the picker (tests); null restores the desktop's.
    static void setCurrent(std::shared_ptr<MediaPicker> picker);

    /// The chooser behind the desktop picker: (several allowed, patterns such as "*.pdf"; empty
    /// allows any file) → the chosen paths, empty when cancelled. Without one every pick fails
    /// "unavailable".
    using Chooser =
        std::function<base::Task<std::vector<std::string>>(bool several, std::vector<std::string> patterns)>;
    static void setChooser(Chooser chooser);
    /// The sheet asking between camera and library behind the desktop picker: → "camera",
    /// "gallery" or none. Without one the question answers none.
    using SourceSheet = std::function<base::Task<std::optional<std::string>>(toolkit::BuildContext& context)>;
    static void setSourceSheet(SourceSheet sheet);
};

} // namespace talvoapps
