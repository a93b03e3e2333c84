#pragma once

// The diff views of the history: `describeChange` (how many lines a diff inserts and deletes),
// `Redline` (a line diff whose long unchanged runs fold and whose replaced blocks show a word diff)
// and `FileDiffView` (one changed file of a version as a card). The blocks a `Redline` draws come
// from `redlineBlocks`, one pass over the lines.

#include "corvane/services/projects/project_history_changes.h"
#include "corvane/services/projects/text_diff.h"
#include "toolkit/foundation/edge_insets.h"
#include "toolkit/painting/text_style.h"
#include "toolkit/widgets/widget_of.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

/// "No changes", or "N insertion(s)" and "N deletion(s)" (each only when above 0) joined by " · ".
std::string describeChange(const std::vector<DiffLine>& lines);

/// One block of a `Redline`.
struct RedlineBlock {
    enum class Kind {
        text,    ///< unchanged lines, `pieces` one `same` piece per line
        fold,    ///< the marker of `folded` hidden unchanged lines
        changed, ///< a word diff (`words`) or the removed and added lines one per line
    };
    Kind kind = Kind::text;
    std::vector<DiffLine> pieces;
    std::size_t folded = 0;
    bool words = false; ///< `pieces` are the fragments of one word diff, not whole lines
    bool operator==(const RedlineBlock&) const = default;
};

/// The blocks of `lines`, runs of more than head + tail + 2 unchanged lines folded when `fold` is on
/// (head 3 unless the run starts the list, tail 3 unless it ends it). A replaced block is a word diff
/// unless a side passes `kWordDiffBytes`: then its removed and added lines are shown whole.
std::vector<RedlineBlock> redlineBlocks(const std::vector<DiffLine>& lines, bool fold);

/// "⋯ N unchanged line(s)".
std::string foldMarker(std::size_t hidden);

/// One drawn line of a Redline: its pieces (a word diff's fragments split at line feeds), or the
/// marker of `folded` hidden lines.
struct RedlineLine {
    std::vector<DiffLine> pieces;
    std::size_t folded = 0;
    bool changed = false; ///< part of a changed block
    bool operator==(const RedlineLine&) const = default;
};

/// The blocks' lines in order, as a lazy list draws them one at a time.
std::vector<RedlineLine> redlineLines(const std::vector<RedlineBlock>& blocks);

/// The largest side of a replaced block compared word by word.
inline constexpr std::size_t kWordDiffBytes = 256u << 10;

struct RedlineArgs {
    toolkit::KeyPtr key;
    std::vector<DiffLine> lines;
    std::optional<toolkit::TextStyle> style; ///< none: the code font at 13, line height 1.5
    bool fold = false;
    /// Set: the lines scroll in the space given, with this padding, in either form; none: a column as
    /// high as its lines (the lazy form a box `kLazyShownLines` high).
    std::optional<toolkit::EdgeInsets> scrollPadding;
};

/// The blocks as styled text. Past `kLazyLines` drawn lines it scrolls its lines and builds only
/// those in view, each on one line.
class Redline final : public toolkit::StatelessWidgetOf<Redline, RedlineArgs> {
public:
    static constexpr std::size_t kLazyLines = 400;
    static constexpr std::size_t kLazyShownLines = 24;

    using StatelessWidgetOf::StatelessWidgetOf;
    ~Redline() override;
    toolkit::WidgetPtr build(toolkit::BuildContext& context) const override;
};

struct FileDiffViewArgs {
    toolkit::KeyPtr key;
    FileChange change;
};

/// A card: the file's path and its pill ("New file", "Changed", "Deleted"), then its folded
/// `Redline`. A file that is not text says so in one line instead of a diff.
class FileDiffView final : public toolkit::StatelessWidgetOf<FileDiffView, FileDiffViewArgs> {
public:
    using StatelessWidgetOf::StatelessWidgetOf;
    ~FileDiffView() override;
    toolkit::WidgetPtr build(toolkit::BuildContext& context) const override;

    /// The pill of a kind of change.
    static std::string pillLabel(ChangeKind kind);
    /// Whether a text holds a NUL byte, as a binary file does.
    static bool looksBinary(const std::string& text);
    /// Whether the change's card says "binary" instead of a diff: git marked it, or a side looks so.
    static bool showsAsBinary(const FileChange& change);
};

} // namespace corvane
