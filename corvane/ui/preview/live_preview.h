#pragma once

// LivePreview: the editor pane's preview column and what goes with it. It keeps the pane's preview
// state (the chosen device and finish, which source shows, full screen, the restart count that
// every preview view carries in its key, the pending opening, the develop URL's last report) and
// builds the column: a header with the app's title, the source toggle with its problems badge, the
// device, finish and backdrop menus, restart and full screen; the device frame with the screen the
// six screen rules choose and the notes and opening over it; the run area's slot below. The
// full-screen form shows the same screen alone, so switching keeps the app's state. The backdrop
// under the whole pane and the develop-URL dialog are here too.
//
// The views that render the app come in through `LivePreviewParts`, each with a plain default: the
// markup preview, the develop-URL preview and the run area.

#include "base/clock.h"
#include "base/hook.h"
#include "base/task.h"
#include "corvane/ui/preview/devices.h"
#include "corvane/ui/preview/editor_services.h"
#include "corvane/ui/preview/screen_linked_text.h"
#include "talvo_core/src/checker/ryx_report.h"
#include "talvo_core/src/preview/preview_run.h"
#include "toolkit/widgets/global_key.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane {

struct BackdropPreset;
struct RyxApp;

/// What a markup preview shows: the text (links already made ".ryx" links), on the device, run
/// from a files folder or, without one, from the text alone.
struct MarkupPreviewRequest {
    SharedText text; ///< the editor's snapshot itself where no link needed rewriting
    const DeviceSpec* device = nullptr;
    std::optional<std::string> filesFolder;
    std::optional<std::string> scopeFolder; ///< the app's own folder, which names where it stores
};

/// What a develop-URL preview shows, how often it loads again, and where its checker report goes.
struct UrlPreviewRequest {
    std::string url;
    const DeviceSpec* device = nullptr;
    base::Duration reloadEvery = std::chrono::milliseconds(1500);
    std::function<void(std::optional<talvo_core::RyxReport>)> onReport;
};

/// What the preview's files side has planned: the run, the files folder and the entry's text.
struct PreviewPlan {
    std::optional<talvo_core::PreviewRun> run;
    std::optional<std::string> filesFolder;
    std::optional<std::string> entryText;
    /// A page shown in place of the entry while it is the open file (one an AI request made or
    /// changed), with its text as taken.
    std::optional<std::string> page;
    std::optional<std::string> pageText;
};

struct LivePreviewParts {
    /// The markup preview; none: the page background alone.
    std::function<toolkit::WidgetPtr(const MarkupPreviewRequest&)> markup;
    /// The develop-URL preview; none: a note naming the address.
    std::function<toolkit::WidgetPtr(const UrlPreviewRequest&)> url;
    /// The run area under the device; none: nothing.
    std::function<toolkit::WidgetPtr()> runArea;
    /// A picture chosen in the file chooser; none: the platform's chooser.
    std::function<base::Task<std::optional<std::string>>()> chooseImage;
    /// The system's desktop pictures as (name, path); none: the platform's list.
    std::function<std::vector<std::pair<std::string, std::string>>()> desktopPictures;
    /// Converts a picture to a JPEG file; none: the platform's converter.
    std::function<base::Task<bool>(std::string source, std::string target)> toJpeg;
};

class LivePreview final : public EditorPreview, public std::enable_shared_from_this<LivePreview> {
public:
    static constexpr double kHeaderHeight = 36;
    static constexpr double kStrip = 44; ///< the least height of the header and of the run strip
    /// The least scale the run strip is drawn at: its 12-point texts at the readable 11.
    static constexpr double kLeastStripScale = 11.0 / 12;
    static constexpr const char* kSingleFileNote = "This file is a screen of an app: open the app's folder to run it.";
    static constexpr const char* kNotConverted = "That picture could not be converted.";

    /// The parts a preview made without them takes; the program gives the engine's previews
    /// here at start, and until then the plain stand-ins serve.
    static base::Hook<LivePreviewParts>& defaultParts();

    explicit LivePreview(LivePreviewParts parts = {});
    ~LivePreview() override;

    double fitWidth(double height) const override;
    void attach(PreviewHost host) override;
    bool fullScreen() const override { return fullScreen_; }
    void toggleFullScreen() override { fullScreen_ ? shrinkPreview() : expandPreview(); }
    toolkit::WidgetPtr fullScreenView(const PreviewInputs& inputs) override;
    toolkit::WidgetPtr backdrop(const PreviewInputs& inputs) override;
    toolkit::WidgetPtr column(const PreviewInputs& inputs) override;

    /// The files side's plan; the column follows with the next build. Once preview files are
    /// attached, the plan and the sync note follow theirs at each of their changes.
    void setPlan(PreviewPlan plan);
    const PreviewPlan& plan() const { return plan_; }
    /// The note over the app about its database sync; none hides it.
    void setSyncNote(std::optional<std::string> note);
    /// Gives every preview but a tag draft's a fresh state (the app's sync identity changed).
    void raiseRestartCount();

    /// The chosen device and finish, read from the app record the first time.
    const DeviceSpec& device(const RyxApp* app);
    const DeviceFinish& finish(const RyxApp* app);
    int restartCount() const { return restartCount_; }
    bool openingPending() const { return openingPending_; }
    const std::optional<talvo_core::RyxReport>& urlReport() const { return urlReport_; }

    /// The develop URL's state of the pane's app, trimmed; "" without one.
    static std::string devUrlOf(const PreviewInputs& inputs);
    bool showingUrl(const PreviewInputs& inputs);
    /// The trimmed text when it is an http or https address with a host; none otherwise.
    static std::optional<std::string> validUrl(std::string_view text);

    /// Clears the remembered bottom-bar tab, raises the restart count and plays the opening again.
    void restartPreview() override;
    /// Also false while the develop URL shows.
    bool runsFiles(const PreviewInputs& inputs) override;
    void expandPreview();
    void shrinkPreview();
    /// The files side: the app starts again from its files.
    void useFiles();
    /// The develop URL's side, asking for an address first when the app has none.
    base::Task<void> useUrl(PreviewInputs inputs);
    /// The develop-URL dialog's answer, or none when it was cancelled.
    base::Task<std::optional<std::string>> askDevelopUrl();

    void chooseDevice(const PreviewInputs& inputs, const DeviceSpec& device);
    void chooseFinish(const PreviewInputs& inputs, const DeviceFinish& finish);
    base::Task<void> usePreset(PreviewInputs inputs, const BackdropPreset* preset);
    base::Task<void> clearBackdrop(PreviewInputs inputs);
    base::Task<void> chooseBackdrop(PreviewInputs inputs);
    base::Task<void> chooseDesktopPicture(PreviewInputs inputs);
    base::Task<void> useBackdrop(PreviewInputs inputs, std::string path);

protected:
    void filesAttached() override;

private:
    /// Takes the attached files' run, files folder, entry text and sync note.
    void followFiles();
    bool shown() const;
    void changed();
    toolkit::BuildContext* context() const;
    void showSnack(const std::string& message);

    bool fromUrl(const PreviewInputs& inputs);
    bool awaitsFiles(const PreviewInputs& inputs);

    toolkit::WidgetPtr header(const PreviewInputs& inputs);
    toolkit::WidgetPtr title(const PreviewInputs& inputs);
    toolkit::WidgetPtr sourceToggle(const PreviewInputs& inputs);
    toolkit::WidgetPtr restartButton();
    toolkit::WidgetPtr devicePicker(const PreviewInputs& inputs);
    toolkit::WidgetPtr finishPicker(const PreviewInputs& inputs);
    toolkit::WidgetPtr backdropPicker(const PreviewInputs& inputs);
    toolkit::WidgetPtr frame(const PreviewInputs& inputs, std::function<void()> onEdge);
    /// `screen` under the engine's navigator, so the pages the app opens show in `device`.
    toolkit::WidgetPtr enginePages(toolkit::WidgetPtr screen, const DeviceSpec& device);
    toolkit::WidgetPtr screen(const PreviewInputs& inputs);
    toolkit::WidgetPtr markupView(const SharedText& text, const DeviceSpec& device,
                                  std::optional<std::string> filesFolder) const;
    void spawn(base::Task<void> task, const char* name);

    LivePreviewParts parts_;
    PreviewHost host_;
    PreviewPlan plan_;
    const DeviceSpec* device_ = nullptr;
    const DeviceFinish* finish_ = nullptr;
    std::optional<bool> fromUrl_;
    bool fullScreen_ = false;
    int restartCount_ = 0;
    int pagesRestart_ = 0; ///< the restart the engine's pages were opened in
    bool openingPending_ = true;
    std::optional<talvo_core::RyxReport> urlReport_;
    std::optional<std::string> syncNote_;
    std::shared_ptr<toolkit::GlobalKey<toolkit::State<>>> screenKey_;
    mutable ScreenLinkedText linked_; ///< the shown text's links rewritten, kept while it stands
    base::ListenerHandle filesListener_;
};

} // namespace corvane
