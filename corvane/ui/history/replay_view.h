#pragma once

// ReplayView (screen `replay`): a replay of the open app's history as it was typed: a row of the
// files the replay has touched, the active file's code with a caret that follows the typing, and a
// timeline (`_Timeline`): play or pause, start over, skip to the end, the version's title and
// number, the speed, and a scrub bar with one mark per version. The view shows the controller and
// calls it; the controller's owner disposes it.

#include "corvane/services/projects/replay.h"
#include "toolkit/widgets/widget_of.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace corvane {

struct ReplayViewArgs {
    toolkit::KeyPtr key;
    std::shared_ptr<ReplayController> controller;
    std::function<void()> onClose;                      ///< "Done"; none: not offered
    std::function<void(const HistoryEntry&)> onRestore; ///< "Go back to this"; none: not offered
    std::function<void(const HistoryEntry&)> onChanges; ///< "What this version changed"; none: not offered
};

class ReplayView final : public toolkit::StatefulWidgetOf<ReplayView, ReplayViewArgs> {
public:
    static constexpr double kCodeFontSize = 13;
    static constexpr double kCodeLineHeight = 1.45;
    /// The code box draws at most this many lines on each side of the caret's line.
    static constexpr std::size_t kLinesAround = 400;

    using StatefulWidgetOf::StatefulWidgetOf;
    ~ReplayView() override;
    std::unique_ptr<toolkit::State<>> createState() const override;

    /// Where each version starts along the bar, from 0 to 1, by work; all 0 when there is no work.
    static std::vector<double> startFractions(const std::vector<ReplayStep>& steps);
    /// The version a press at `x` (0 to 1 along the bar) seeks to: the last one starting at x or
    /// before, version 0 when none does.
    static std::size_t versionAt(const std::vector<double>& starts, double x);
    /// "Nothing to replay yet", the current version's message, or "Finished · " and it.
    static std::string title(const ReplayController& controller);
    /// "Version N of M"; empty without versions.
    static std::string subtitle(const ReplayController& controller);
    /// Whether "Go back to this" is offered (with a restore operation given).
    static bool offersRestore(const ReplayController& controller);
};

} // namespace corvane
