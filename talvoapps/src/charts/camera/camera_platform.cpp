/*
 * Keeps the one platform slot that decides which camera platform is in force. A scope swaps its
 * platform into the slot and puts the former one back at its end; current() reads the slot on each
 * call.
 */
#include "talvoapps/src/charts/camera/camera_platform.h"

#include "talvoapps/src/charts/camera/gst_camera_platform.h"
#include "talvoapps/src/controls/device/platform_support.h"

#include "base/hook.h"

#include <filesystem>

namespace talvoapps {

// The base class is built before the members, so both strings are still whole when they are
// joined; only then are they moved.
CameraException::CameraException(std::string code, std::string description)
    : std::runtime_error(code + ": " + description), code_(std::move(code)), description_(std::move(description)) {}

CameraException::~CameraException() = default;

std::optional<std::uint64_t> CapturedPicture::length() const {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error) return std::nullopt;
    return std::uint64_t(size);
}

CameraController::~CameraController() = default;

CameraPlatform::~CameraPlatform() = default;

namespace {

std::shared_ptr<CameraPlatform>& scoped() {
    static std::shared_ptr<CameraPlatform> platform;
    static const std::uint64_t joined = base::ResettableState::join("CameraPlatform scope", [] { scoped().reset(); });
    (void)joined;
    return platform;
}

} // namespace

CameraPlatform& CameraPlatform::current() {
    if (scoped()) return *scoped();
    static GstCameraPlatform gstreamer;
    return gstreamer;
}

// Each scope restores what it found, so nested scopes must end in reverse order. A null platform
// leaves GStreamer's in force.
ScopedCameraPlatform::ScopedCameraPlatform(std::shared_ptr<CameraPlatform> platform)
    : previous_(std::exchange(scoped(), std::move(platform))),
      previousCamera_(PlatformSupport::overrideFeature(RyxFeature::camera, true)) {}

ScopedCameraPlatform::~ScopedCameraPlatform() {
    scoped() = std::move(previous_);
    PlatformSupport::overrideFeature(RyxFeature::camera, previousCamera_);
}

} // namespace talvoapps
