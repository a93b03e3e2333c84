#pragma once

// CameraPlatform: what the camera and scanner elements need of a camera: the list of cameras with
// their lens directions, and a controller for one camera that initialises, sets its flash mode,
// locks its capture orientation, takes a JPEG still into a file, streams frames (YUV 4:2:0 or BGRA),
// shows a preview picture, and is disposed.
//
// The platform in force is GStreamer's (`GstCameraPlatform`) unless `ScopedCameraPlatform` puts
// another in place; `PlatformSupport` still lists the camera as missing on Linux, so the elements
// show their placeholders unless that scope (or a probe) also says the camera is there. Markup
// never reaches either.
//
// Errors are `CameraException`s with a code and a description, as the error classification of the
// elements reads them ("CameraAccessDenied", "NoCamera", …).
//
// Loop thread only; frames arrive on the loop thread.

#include "base/notifier.h"
#include "base/task.h"
#include "toolkit/painting/image.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace talvoapps {

enum class CameraLens { front, back, external };
enum class CameraResolution { low, medium, high, max };
enum class CameraFlash { off, autoFlash, always, torch };
/// The stills a controller takes (JPEG) or the frames it streams (YUV 4:2:0).
enum class CameraOutput { jpegStills, yuvFrames };
enum class CameraFrameFormat { yuv420, bgra8888 };

struct CameraDescription {
    std::string name;
    CameraLens lens = CameraLens::back;
};

struct CameraPlane {
    std::shared_ptr<const std::string> bytes;
    int bytesPerRow = 0;
};

struct CameraFrame {
    CameraFrameFormat format = CameraFrameFormat::yuv420;
    int width = 0;
    int height = 0;
    std::vector<CameraPlane> planes;
};

/// A failure of the camera platform: a code ("CameraAccessDenied") and a description.
class CameraException : public std::runtime_error {
public:
    CameraException(std::string code, std::string description);
    ~CameraException() override;
    const std::string& code() const { return code_; }
    const std::string& description() const { return description_; }

private:
    std::string code_;
    std::string description_;
};

struct CapturedPicture {
    std::string path;
    /// The file's length in bytes; none when it cannot be read.
    std::optional<std::uint64_t> length() const;
};

class CameraController {
public:
    using FrameListener = std::function<void(const CameraFrame&)>;

    virtual ~CameraController();

    virtual base::Task<void> initialize() = 0;
    virtual base::Task<void> setFlashMode(CameraFlash mode) = 0;
    virtual base::Task<void> lockCaptureOrientation() = 0;
    virtual base::Task<CapturedPicture> takePicture() = 0;
    virtual base::Task<void> startImageStream(FrameListener listener) = 0;
    virtual base::Task<void> stopImageStream() = 0;
    virtual base::Task<void> dispose() = 0;

    virtual bool isInitialized() const = 0;
    virtual bool isStreaming() const = 0;
    /// The camera's own (landscape) preview size in pixels; none while unknown.
    virtual std::optional<toolkit::Size> previewSize() const = 0;
    /// The latest preview picture; null before the first.
    virtual toolkit::Image previewImage() const = 0;
    /// Notified on the loop thread with each new preview picture.
    base::ChangeNotifier& previewChanged() { return previewChanged_; }

private:
    base::ChangeNotifier previewChanged_;
};

using CameraControllerPtr = std::shared_ptr<CameraController>;

class CameraPlatform {
public:
    virtual ~CameraPlatform();
    virtual base::Task<std::vector<CameraDescription>> availableCameras() = 0;
    virtual CameraControllerPtr makeController(const CameraDescription& camera, CameraResolution preset,
                                               CameraOutput output) = 0;

    /// The platform in force: the scoped one, else GStreamer's.
    static CameraPlatform& current();
};

/// Puts a platform in force, and makes `PlatformSupport` report the camera as present, for the
/// scope's life (tests, or a host that found a camera). Scopes nest.
class ScopedCameraPlatform {
public:
    explicit ScopedCameraPlatform(std::shared_ptr<CameraPlatform> platform);
    ~ScopedCameraPlatform();
    ScopedCameraPlatform(const ScopedCameraPlatform&) = delete;
    ScopedCameraPlatform& operator=(const ScopedCameraPlatform&) = delete;

private:
    std::shared_ptr<CameraPlatform> previous_;
    std::optional<bool> previousCamera_;
};

} // namespace talvoapps
