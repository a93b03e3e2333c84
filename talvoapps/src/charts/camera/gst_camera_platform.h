#pragma once

// GstCameraPlatform: the camera platform over GStreamer. Each camera is a source element line: the
// video devices the device monitor finds (`v4l2src device=…`), or the sources a caller names
// (`videotestsrc`, or a still picture pushed through an `appsrc`). A controller runs
// "<source> ! videoconvert ! videoscale ! I420 at the preset's size ! appsink" and hands the
// newest frame to the loop thread, dropping frames the loop has not taken yet. A still is the
// newest frame written as a JPEG (gdk-pixbuf) into the run's private temporary folder.
//
// Presets: low 320 × 240, medium 640 × 480, high 1280 × 720, max 1920 × 1080.
//
// Loop thread only; GStreamer's streaming threads only post to the loop.

#include "talvoapps/src/charts/camera/camera_platform.h"

#include <optional>
#include <string>
#include <vector>

namespace talvoapps {

struct GstCameraSource {
    CameraDescription camera;
    /// The source part of the pipeline ("videotestsrc is-live=true"); unused with a still.
    std::string launch;
    /// A picture shown over and over, ten times a second, through an appsrc.
    std::optional<toolkit::Image> still;
};

class GstCameraPlatform final : public CameraPlatform {
public:
    /// The cameras found on the machine (none when GStreamer cannot start).
    GstCameraPlatform();
    /// Exactly these cameras.
    explicit GstCameraPlatform(std::vector<GstCameraSource> sources);
    ~GstCameraPlatform() override;

    base::Task<std::vector<CameraDescription>> availableCameras() override;
    CameraControllerPtr makeController(const CameraDescription& camera, CameraResolution preset,
                                       CameraOutput output) override;

    static toolkit::Size presetSize(CameraResolution preset);

private:
    std::optional<std::vector<GstCameraSource>> sources_;
    std::vector<GstCameraSource> found_;
};

} // namespace talvoapps
