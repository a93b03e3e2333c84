#pragma once

// EditSpark: where the spark of an edit starts in the code and where it lands in the preview.
// The code editor reports each user edit with `edited` (the text before it) and asks for the spark
// with `fire` (the text after a run of edits). `fire` finds the changed spot and the element
// around it; after the next frame it measures that element in the code field and publishes a
// `SparkShot`. The spark layer asks the shot, once, where it lands: where the preview now draws
// something new, changed or gone compared with what it drew before the first edit, else where
// the element's words show. Loop-thread only.

#include "base/notifier.h"
#include "corvane/services/editor/shared_text.h"
#include "corvane/ui/editor/edit_spark_screen.h"
#include "corvane/ui/editor/edit_spark_source.h"
#include "toolkit/foundation/geometry.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace toolkit {
class GlobalKeyBase;
}

namespace corvane {

/// One spark, in screen coordinates.
struct SparkShot {
    toolkit::Rect open;  ///< the element's opening tag in the code, or the line bar
    toolkit::Rect close; ///< its closing tag (the same as `open` when it has none)
    toolkit::Rect whole; ///< the whole element
    toolkit::Rect clip;  ///< the visible code
    /// Where it lands; called once, at the launch point.
    std::function<std::optional<SparkLanding>()> locate;
    int seed = 0; ///< the shot's serial number, seeding the drawing's random figures
    std::optional<toolkit::Rect> target;
    bool located = false;
};

class EditSpark final : public base::ChangeNotifier {
public:
    /// `codeKey`: the code field; `columnKey`: the code column's scroll view, whose box clips the
    /// code; `previewKey`: the preview's device screen.
    EditSpark(std::shared_ptr<toolkit::GlobalKeyBase> codeKey, std::shared_ptr<toolkit::GlobalKeyBase> columnKey,
              std::shared_ptr<toolkit::GlobalKeyBase> previewKey);
    ~EditSpark() override;

    /// The text before a user edit; only the first of a run of edits counts until `fire`. The
    /// text is held, shared, until then.
    void edited(const SharedText& before);
    /// The text after the run of edits: compares it with the text before the first and, after
    /// the next frame, publishes a shot (unless the animation level is off or no ink changed).
    void fire(const std::string& text);

    const std::shared_ptr<SparkShot>& shot() const { return shot_; }
    bool pending() const { return pending_.has_value(); }
    const std::shared_ptr<toolkit::GlobalKeyBase>& previewKey() const { return previewKey_; }

    /// Where a landing `rect` shows on the preview: the part of it on the preview widened by 3,
    /// else a strip 6 high along the preview's top or bottom edge. `rect` itself without a
    /// laid-out preview.
    static toolkit::Rect onScreen(const toolkit::Rect& rect, const toolkit::GlobalKeyBase* previewKey);

private:
    struct ChangedLine;
    struct Fired;
    void measure(const Fired& fired);

    std::shared_ptr<toolkit::GlobalKeyBase> codeKey_;
    std::shared_ptr<toolkit::GlobalKeyBase> columnKey_;
    std::shared_ptr<toolkit::GlobalKeyBase> previewKey_;
    std::optional<SharedText> pending_;
    std::vector<SparkDrawn> pendingScreen_;
    std::shared_ptr<SparkShot> shot_;
    int shots_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace corvane
