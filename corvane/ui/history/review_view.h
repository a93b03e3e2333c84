#pragma once

// ReviewView: what the code area shows while a version is under review: "Looking at “…”" with
// how much the version changed in the open file, "Go back to this" and "Back to now", and below
// the file's diff at that version (a spinner while it loads). The keyed screen `review`.

#include "corvane/services/projects/project_history.h"
#include "corvane/services/projects/text_diff.h"
#include "toolkit/widgets/widget_of.h"

#include <functional>
#include <optional>
#include <vector>

namespace corvane {

struct ReviewViewArgs {
    toolkit::KeyPtr key;
    HistoryEntry entry;
    std::function<void()> onRestore;
    std::function<void()> onDone;
    std::optional<std::vector<DiffLine>> lines; ///< none while loading
};

class ReviewView final : public toolkit::StatelessWidgetOf<ReviewView, ReviewViewArgs> {
public:
    using StatelessWidgetOf::StatelessWidgetOf;
    ~ReviewView() override;
    toolkit::WidgetPtr build(toolkit::BuildContext& context) const override;
};

} // namespace corvane
