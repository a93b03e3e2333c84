#pragma once

// Live checks of the open file: which files are checked, the check itself (on a worker thread of
// its own from 4000 characters on), the underline spans of a report, and `LiveChecks`, the
// scheduling of the quick and the full check after each edit.
//
// How the pane drives `LiveChecks` (it owns one for its life):
// - after every change of the code field's value, a bare caret move included, it calls
//   `checkSoon()`; when a file is loaded into the field and after a fix is applied it calls
//   `checkSoon(true)`;
// - `Hooks::target` answers with the open file as it stands (relative path, the field's current
//   text, the app folder, the app's template setting), or none without an open file;
// - `Hooks::tidying` is true while the tidy rewrites the text: that rewrite neither restarts nor
//   cancels a pending full check, and still gets its quick check;
// - 150 ms after the last change the quick check runs, 5 s after it (at once with `now`) the
//   full check. When a check's text is still the field's text and no later check started, its
//   report is shown and `Hooks::shownChanged` fires; the pane then rebuilds and reads
//   `shownReport` for the problems list and `marks` for `ProblemMarksLayer`. Every report that
//   answers for the field's text goes to `Hooks::offerToPreview`. A change keeps the shown report
//   (and `checkedText`, which the marks are painted over only while the field shows it) until a
//   check of the new text answers;
// - destroying it cancels both timers; results that arrive later are dropped.
//
// Every offset counts UTF-16 code units.

#include "base/clock.h"
#include "base/task.h"
#include "corvane/services/editor/shared_text.h"
#include "corvane/ui/code/field_overlay.h"
#include "talvo_core/src/checker/ryx_report.h"
#include "toolkit/painting/text_style.h"
#include "toolkit/widgets/widget.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace base {
class Listenable;
} // namespace base

namespace toolkit {
class Canvas;
class GlobalKeyBase;
} // namespace toolkit

namespace corvane {

/// What one check reads.
struct CheckRequest {
    std::string path; ///< relative to the app folder
    SharedText text;  ///< the field's snapshot, shared rather than copied
    std::optional<std::string> appFolder;
    std::optional<std::string> templateId; ///< the app's template setting
};

/// Texts of this many UTF-16 code units or more are checked on a worker thread.
inline constexpr std::size_t kWorkerCheckLength = 4000;

/// A ".ryx" file, or a host template by its name and the template setting.
bool isCheckedFile(std::string_view path, const std::optional<std::string>& templateId);

/// The check on the calling thread: with an app folder, with everything the folder provides;
/// without, of the text alone. None when the file is not checked.
std::optional<talvo_core::RyxReport> checkOpenFileNow(const CheckRequest& request);

/// `checkOpenFileNow`, on a worker thread started for this check when the text is long.
base::Task<std::optional<talvo_core::RyxReport>> checkOpenFile(CheckRequest request);

/// The checks of one field's long texts, one worker at a time: while one runs, the next waits,
/// and a newer one takes the waiting one's place (the replaced one answers none at once and lets
/// its text go), so that checks of texts typed past never pile up, each with its worker and its
/// checker's state. The running check hands its text to its worker and keeps no share of it. Short
/// texts and unchecked files answer as `checkOpenFile` does.
class CheckQueue {
public:
    CheckQueue() = default;
    CheckQueue(const CheckQueue&) = delete;
    CheckQueue& operator=(const CheckQueue&) = delete;

    static base::Task<std::optional<talvo_core::RyxReport>> check(std::shared_ptr<CheckQueue> queue,
                                                                  CheckRequest request);
    /// Whether a check waits for the running one.
    bool waiting() const { return waiting_.has_value(); }

private:
    struct Waiting {
        CheckRequest request;
        base::Completer<std::optional<talvo_core::RyxReport>> done;
    };
    /// The check on its worker now; the next waiting one starts when it answers.
    static base::Task<std::optional<talvo_core::RyxReport>> runNow(std::shared_ptr<CheckQueue> queue,
                                                                   CheckRequest request);
    static base::Task<void> serve(std::shared_ptr<CheckQueue> queue, Waiting waiting);
    /// Puts a check in the waiting place; the task answers when it has run.
    base::Task<std::optional<talvo_core::RyxReport>> wait(CheckRequest request);

    bool running_ = false;
    std::optional<Waiting> waiting_;
};

/// One underline.
struct ProblemMark {
    std::size_t start = 0;   ///< the first underlined code unit
    std::size_t end = 0;     ///< behind the last one
    bool isError = false;    ///< else a warning
    std::string message;     ///< the finding's message
    std::size_t lineEnd = 0; ///< the line break that ends the line of `start`, or the text's length

    bool operator==(const ProblemMark&) const = default;
};

/// The underlines of the report's errors and warnings, errors first: the tag name behind "<" or
/// "</", or the word the finding stands on. None for the empty text.
std::vector<ProblemMark> problemMarks(const talvo_core::RyxReport& report, std::string_view text);

class LiveChecks {
public:
    using CheckFn = std::function<base::Task<std::optional<talvo_core::RyxReport>>(CheckRequest)>;
    struct Hooks {
        std::function<std::optional<CheckRequest>()> target;
        /// The target's path and template setting without its text, for scheduling at each key;
        /// when empty, `target` is asked.
        std::function<std::optional<CheckRequest>()> targetFile;
        std::function<bool()> tidying;
        std::function<void()> shownChanged;
        std::function<void(const std::string& path, const std::string& text, const talvo_core::RyxReport&)>
            offerToPreview;
    };

    static constexpr base::Duration kQuickDelay = std::chrono::milliseconds(150);
    static constexpr base::Duration kFullDelay = std::chrono::seconds(5);

    /// `check` is `checkOpenFile` through a `CheckQueue` of its own unless a test gives its own.
    explicit LiveChecks(Hooks hooks, base::Clock& clock = base::Clock::current(), CheckFn check = {});
    ~LiveChecks();
    LiveChecks(const LiveChecks&) = delete;
    LiveChecks& operator=(const LiveChecks&) = delete;

    void checkSoon(bool now = false);

    /// The findings of the last check that answered; `checkedText` is the text they belong to.
    const std::optional<talvo_core::RyxReport>& shownReport() const { return shown_; }
    /// The text the shown report belongs to.
    const std::optional<SharedText>& checkedText() const { return checkedText_; }
    /// The underlines of the shown report, over `checkedText`.
    std::vector<ProblemMark> marks() const;
    bool fullCheckPending() const { return fullTimer_ != 0; }

private:
    void cancelTimers();
    void clearShown();
    void startCheck();
    base::Task<void> run(CheckRequest request, std::uint64_t generation);

    Hooks hooks_;
    base::Clock& clock_;
    CheckFn check_;
    base::Clock::TimerId quickTimer_ = 0;
    base::Clock::TimerId fullTimer_ = 0;
    std::uint64_t generation_ = 0;
    std::optional<talvo_core::RyxReport> shown_;
    std::optional<SharedText> checkedText_;
    // The text of the newest check started: only its answer can be shown, so the older ones,
    // in flight, keep no share of theirs.
    SharedText checking_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    std::weak_ptr<void> clockAlive_;
};

/// The zigzag under a mark: from (left, y), 2 px steps to the right, never beyond `right`,
/// alternately 1.5 px up and back on the line, the first step going up.
std::vector<toolkit::Offset> wavePoints(double left, double right, double y);
/// `wavePoints` stroked 1.2 px wide.
void wave(toolkit::Canvas& canvas, toolkit::Color color, double left, double right, double y);

struct ProblemMarksLayerArgs {
    toolkit::KeyPtr key;
    std::shared_ptr<toolkit::GlobalKeyBase> fieldKey; ///< the code field's key
    std::optional<talvo_core::RyxReport> report;
    std::optional<std::vector<ProblemMark>> marks; ///< ready marks; they take precedence over the report
    SharedText text;                               ///< the text the marks belong to
    toolkit::TextStyle codeStyle;                  ///< the field's monospace style at the current zoom
    std::shared_ptr<base::Listenable> repaint;     ///< the field's controller and scroll positions
};

/// Wavy underlines over the code field, and the message of each line's first mark written faintly
/// 24 px behind the line's end. Paints nothing unless the field shows exactly `text`.
class ProblemMarksLayer final : public FieldOverlayLayer<ProblemMarksLayer, ProblemMarksLayerArgs> {
public:
    using FieldOverlayLayer::FieldOverlayLayer;
    ~ProblemMarksLayer() override;
    void updateRenderObject(toolkit::BuildContext& context, toolkit::RenderObject& renderObject) const override;

protected:
    std::unique_ptr<toolkit::RenderObject> createBox() const override;
};

} // namespace corvane
