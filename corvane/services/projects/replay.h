#pragma once

// The replay of a project's history: each snapshot becomes editing operations (`opsFor`), played
// back by `ReplayController` as if a person typed them, file by file, with a caret, human-like
// pauses, tags closed before their content is typed, and a preview text that follows the typing.
//
// Offsets, counts and amounts of work count UTF-16 code units, as the editor's do; typing and
// deleting go one code point per tick. Timers run on `base::Clock`; main thread only.

#include "base/clock.h"
#include "base/notifier.h"
#include "base/task.h"
#include "corvane/services/projects/project_history.h"
#include "corvane/services/projects/project_history_changes.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace corvane {

struct ReplayOp {
    /// Insert the text at the caret, one character per tick.
    struct Type {
        std::string text;
        bool operator==(const Type&) const = default;
    };
    /// Delete that many UTF-16 units after the caret, one character per tick.
    struct Delete {
        std::size_t count = 0;
        bool operator==(const Delete&) const = default;
    };
    /// Put the caret at a UTF-16 offset of the active file.
    struct MoveCaret {
        std::size_t offset = 0;
        bool operator==(const MoveCaret&) const = default;
    };
    /// Make a file active, created empty when new.
    struct SwitchFile {
        std::string path;
        bool operator==(const SwitchFile&) const = default;
    };
    struct RemoveFile {
        std::string path;
        bool operator==(const RemoveFile&) const = default;
    };

    std::variant<Type, Delete, MoveCaret, SwitchFile, RemoveFile> kind;

    template <typename Kind>
    ReplayOp(Kind op) : kind(std::move(op)) {}
    bool operator==(const ReplayOp&) const = default;

    /// The text's length for `Type`, the count for `Delete`, 1 for the others.
    std::size_t work() const;
};

struct ReplayStep {
    HistoryEntry entry;
    std::vector<ReplayOp> ops;

    std::size_t work() const;
};

/// The operations that replay one snapshot's changes; a binary file is left out.
std::vector<ReplayOp> opsFor(const std::vector<FileChange>& changes);

/// The steps of `entries` (newest first, as the timeline gives them), oldest first; the snapshots
/// are read one after the other. The operations of a commit among `known` (steps built before)
/// are taken from there, unread.
using ChangesOf = std::function<base::Task<std::vector<FileChange>>(const HistoryEntry&)>;
base::Task<std::vector<ReplayStep>> buildReplay(std::vector<HistoryEntry> entries, ChangesOf changesOf,
                                                std::vector<ReplayStep> known = {});
/// Reads an entry's changes from `history`, which must outlive the reads.
ChangesOf changesReader(const ProjectHistory* history);

class ReplayController final : public base::ChangeNotifier {
public:
    /// A uniform integer from 0 to n - 1.
    using Random = std::function<int(int n)>;

    /// `random` none: a source of its own, freshly seeded.
    explicit ReplayController(std::vector<ReplayStep> steps, Random random = {});
    ~ReplayController() override;

    /// A pause in milliseconds after typing `c` (none: nothing typed before).
    static int humanDelayMs(std::optional<char32_t> c, const Random& random);

    const std::vector<ReplayStep>& steps() const { return steps_; }
    std::string activeText() const;
    const std::optional<std::string>& activePath() const { return activePath_; }
    /// The current files, path to text, in the order they were made.
    std::vector<std::pair<std::string, std::string>> files() const;
    /// Their paths alone, without copying the texts.
    std::vector<std::string> paths() const;
    std::size_t caret() const { return caret_; }
    std::size_t stepIndex() const { return stepIndex_; }
    std::size_t opIndex() const { return opIndex_; }
    std::size_t charIndex() const { return charIndex_; }
    bool playing() const { return playing_; }
    double speed() const { return speed_; }
    /// What the preview shows: it follows the active text every 12 characters, at once after a line
    /// feed, and at the end of each step.
    const std::string& previewText() const { return previewText_; }
    bool done() const { return stepIndex_ >= steps_.size(); }
    const HistoryEntry* currentEntry() const;
    /// The snapshot whose state the files show.
    const HistoryEntry* shownEntry() const;
    /// From 0 to 1, by work done.
    double progress() const;
    /// Each step's work (`ReplayStep::work`), counted once.
    const std::vector<std::size_t>& stepWork() const { return stepWork_; }

    void play();
    void pause();
    void toggle();
    /// Shows the state after the first `steps` steps; keeps playing when playing.
    void seek(std::size_t steps);
    /// Scales every later wait; the pending one is kept. A factor that is not positive is ignored.
    void setSpeed(double factor);
    void finish();
    /// Cancels the timer and drops the listeners.
    void dispose();

private:
    struct File {
        std::string path;
        std::u16string text;
    };

    void tick();
    void schedule(int ms);
    void apply(const ReplayOp& op);
    int performCurrent(const ReplayStep& step);
    File* active();
    const File* active() const;
    void takePreview();
    int draw(int n) const { return random_(n); }

    std::vector<ReplayStep> steps_;
    std::vector<std::vector<std::u16string>> typed_; // the UTF-16 text of each `Type`, per step and operation
    std::vector<std::size_t> stepWork_;              // each step's work
    std::size_t totalWork_ = 0;
    std::vector<File> files_;
    std::optional<std::string> activePath_;
    std::size_t caret_ = 0; // UTF-16 units
    std::size_t stepIndex_ = 0;
    std::size_t opIndex_ = 0;   // within the step
    std::size_t charIndex_ = 0; // UTF-16 units of the current operation already typed or deleted
    bool playing_ = false;
    double speed_ = 1.0;
    std::optional<char32_t> lastChar_;
    std::string previewText_;
    int sincePreview_ = 0; // characters typed or deleted since the preview was taken
    Random random_;
    base::Timer timer_;
};

} // namespace corvane
