/*
 * Plays a device camera from a `Script` and records what the element asks of it. The element gets
 * its camera list and controllers from the platform, and each controller writes its starts, flash
 * modes, photos and releases back into the platform's public members, where a test reads them.
 * Controllers own the platform while the platform only watches them, so neither keeps the other
 * alive in a circle. None of the operations waits for anything, so delays between recorded starts
 * come from the caller.
 */
#pragma once

// A scripted camera platform for the camera and scanner tests: a list of cameras (or a failure to
// list them), starts that fail a number of times with a given code, flash modes recorded, photos
// written as small JPEG files of the run, and frames pushed by the test to the streaming listener.

#include "talvoapps/src/charts/camera/camera_frames.h"
#include "talvoapps/src/charts/camera/camera_platform.h"
#include "talvoapps/src/controls/device/media_store.h"

#include "base/clock.h"
#include "base/files.h"

#include <memory>
#include <string>
#include <vector>

namespace talvoapps::testing {

class FakeCameraPlatform final : public CameraPlatform, public std::enable_shared_from_this<FakeCameraPlatform> {
public:
    // The defaults describe a camera that works: one back camera, no failing start, photos that
    // succeed. A test names only what should differ.
    struct Script {
        std::vector<CameraDescription> cameras{{"Back camera", CameraLens::back}};
        int failingStarts = 0;
        std::string startFailure = "CameraFailed";
        bool failPicture = false;
    };

    class Controller final : public CameraController {
    public:
        Controller(std::shared_ptr<FakeCameraPlatform> platform, CameraDescription camera, CameraResolution preset)
            : platform_(std::move(platform)), camera_(std::move(camera)), preset_(preset) {}
        ~Controller() override = default;

        base::Task<void> initialize() override {
            // Time and name are noted before the start can fail, so failed attempts appear in both
            // lists.
            platform_->startTimes.push_back(base::Clock::current().nowMs());
            platform_->opened.push_back(camera_.name);
            // Counts this start too, over all controllers of the platform, so a retry with a new
            // controller goes on counting. With 3 failing starts, the first three throw and the
            // fourth, 4 <= 3 being false, succeeds.
            if (int(platform_->startTimes.size()) <= platform_->script.failingStarts)
                throw CameraException(platform_->script.startFailure, "the camera would not start");
            initialized_ = true;
            co_return;
        }
        base::Task<void> setFlashMode(CameraFlash mode) override {
            platform_->flashModes.push_back(mode);
            co_return;
        }
        base::Task<void> lockCaptureOrientation() override { co_return; }
        base::Task<CapturedPicture> takePicture() override {
            // Thrown before the number is taken, so a failed photo leaves no gap in the file
            // names.
            if (platform_->script.failPicture) throw CameraException("CaptureFailed", "the shutter jammed");
            const std::string path =
                *MediaStore::privateTempDir() + "/fake_" + std::to_string(++platform_->pictures) + ".JPG";
            base::Status written = base::writeFileAtomic(path, std::string("\xFF\xD8\xFF\xD9", 4));
            if (!written.ok()) throw CameraException("CaptureFailed", "could not write");
            // Reached only when the file has been written, so no path is noted for a file that
            // doesn't exist.
            MediaStore::noteProduced(path);
            co_return CapturedPicture{path};
        }
        base::Task<void> startImageStream(FrameListener listener) override {
            listener_ = std::move(listener);
            co_return;
        }
        base::Task<void> stopImageStream() override {
            listener_ = nullptr;
            co_return;
        }
        base::Task<void> dispose() override {
            // Counted on every call, even a repeated one, so releasing a controller twice shows up
            // in a test's count.
            ++platform_->disposed;
            initialized_ = false;
            listener_ = nullptr;
            co_return;
        }
        bool isInitialized() const override { return initialized_; }
        // The listener itself is the streaming state; stopping and disposing both clear it, and
        // frames pushed afterwards are dropped.
        bool isStreaming() const override { return bool(listener_); }
        std::optional<toolkit::Size> previewSize() const override { return toolkit::Size{640, 480}; }
        toolkit::Image previewImage() const override { return {}; }

        void push(const CameraFrame& frame) {
            if (listener_) listener_(frame);
        }

    private:
        std::shared_ptr<FakeCameraPlatform> platform_; // kept while an element still holds the controller
        CameraDescription camera_;
        CameraResolution preset_;
        bool initialized_ = false;
        FrameListener listener_;
    };

    FakeCameraPlatform();
    explicit FakeCameraPlatform(Script s) : script(std::move(s)) {}

    base::Task<std::vector<CameraDescription>> availableCameras() override { co_return script.cameras; }
    CameraControllerPtr makeController(const CameraDescription& camera, CameraResolution preset,
                                       CameraOutput) override {
        // `shared_from_this` needs a platform already owned by a `shared_ptr`; on one made on the
        // stack it throws.
        auto made = std::make_shared<Controller>(shared_from_this(), camera, preset);
        controllers.push_back(made);
        return made;
    }

    /// Hands a frame to every streaming controller.
    void push(const CameraFrame& frame) {
        // Entries stay in the list after their controller is gone; locking skips those.
        for (const std::weak_ptr<Controller>& weak : controllers)
            if (auto controller = weak.lock()) controller->push(frame);
    }

    Script script;
    std::vector<std::int64_t> startTimes; // virtual ms of each start
    std::vector<std::string> opened;
    std::vector<CameraFlash> flashModes;
    std::vector<std::weak_ptr<Controller>> controllers;
    int pictures = 0;
    int disposed = 0;
};

// Defaulted after the class because the default values inside `Script` are complete only once the
// enclosing class ends; `inline` lets several test files include the header.
inline FakeCameraPlatform::FakeCameraPlatform() = default;

} // namespace talvoapps::testing
