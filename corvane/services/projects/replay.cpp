/*
 * Turns project snapshots into small editing operations and plays them back as if someone were
 * typing. buildReplay makes one step per history entry from its file changes through opsFor, which
 * diffs each text and hands the insertions to expandInsert. ReplayController then holds the files
 * as UTF-16 text, one caret, and a position made of step, operation and units done inside that
 * operation. While it plays, each tick performs a piece of the current operation and schedules the
 * next tick; seek instead applies whole operations from an empty set of files. Both paths must
 * leave the same files and caret for the same operations.
 */
#include "corvane/services/projects/replay.h"

#include "base/regex.h"
#include "base/utf16.h"
#include "corvane/services/projects/text_diff.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <unordered_map>

namespace corvane {

namespace {

// Gathers the call operators of several lambdas in one object, so that std::visit picks the lambda
// that fits the alternative held.
template <typename... Fs>
struct Overloaded : Fs... {
    using Fs::operator()...;
};
template <typename... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

// ---- Operations of a snapshot ----

/// One element of a text, as byte offsets: its open tag and its matching close tag.
struct Element {
    // Half-open ranges: for a 3-byte open tag, one letter and a 4-byte close tag they are 0, 3, 4
    // and 8.
    std::size_t openStart, openEnd, closeStart, closeEnd;
};

/// Open tags without a partner passed over before the text counts as having no element: each
/// searched the rest of the text.
constexpr int kMostUnpartnered = 64;

/// The first element of `text` whose open tag has a close tag; self-closed tags and open tags
/// without their partner are passed over.
std::optional<Element> firstElement(std::string_view text) {
    int unpartnered = 0;
    static const base::Regex kOpenTag = base::Regex::compile(R"(<([A-Za-z][\w-]*)(?:\s[^<>]*?)?>)").value();
    // One open tag at a time: the first with a partner is near the start, and listing every tag
    // of a long text for each element would cost the square of its length.
    for (std::size_t at = 0; auto found = kOpenTag.search(text, at);) {
        const base::RegexMatch& open = *found;
        at = std::max(open.end(), open.start() + 1);
        // A slash with no space after the name never gets this far, as kOpenTag wants white space
        // before anything that follows the name.
        if (open.text(text).ends_with("/>")) continue;
        std::string name(open.text(text, 1));
        // The lookahead ends the name, so that a search for b does not stop at body. Group 1 is
        // the slash of a close tag, group 2 that of a self-closed one.
        auto sameName = base::Regex::compile("<(/?)" + base::Regex::escape(name) + R"((?=[\s>/])[^<>]*?(/?)>)");
        if (!sameName.ok()) continue;
        // Counts nested tags of the same name, so that the outer open tag gets the outer close
        // tag: two b tags opened and then closed take depth through 1, 2, 1 and 0.
        int depth = 1;
        std::size_t from = open.end();
        while (auto tag = sameName->search(text, from)) {
            from = std::max(tag->end(), tag->start() + 1);
            if (tag->text(text, 2) == "/") continue; // a self-closed tag of that name
            depth += tag->text(text, 1) == "/" ? -1 : 1;
            if (depth == 0) return Element{open.start(), open.end(), tag->start(), tag->end()};
        }
        if (++unpartnered == kMostUnpartnered) return std::nullopt;
    }
    return std::nullopt;
}

// Drops empty text, since even an empty Type operation would cost a tick and its opening pause
// when played.
void addType(std::vector<ReplayOp>& ops, std::string_view text) {
    if (!text.empty()) ops.push_back(ReplayOp::Type{std::string(text)});
}

/// A text past this is typed as it stands: finding the elements of a huge text, each open tag
/// searching on for its partner, would cost far more than the replay shows.
constexpr std::size_t kStructuredBytes = 256u << 10;

/// The operations that insert `text` at UTF-16 offset `base`, an element's close tag typed before
/// its content where the content ends with a line break. The elements one after another are a
/// loop, nesting alone recurses.
void expandInsert(std::string_view text, std::size_t base, std::vector<ReplayOp>& ops) {
    if (text.size() > kStructuredBytes) {
        addType(ops, text);
        return;
    }
    // Each pass deals with the text up to the end of one element and goes on with the rest. The
    // caret must stand at base when a pass starts.
    for (;;) {
        std::optional<Element> element = firstElement(text);
        if (!element) {
            addType(ops, text);
            return;
        }
        std::string_view before = text.substr(0, element->openStart);
        std::string_view open = text.substr(element->openStart, element->openEnd - element->openStart);
        std::string_view inner = text.substr(element->openEnd, element->closeStart - element->openEnd);
        std::string_view close = text.substr(element->closeStart, element->closeEnd - element->closeStart);
        std::string_view after = text.substr(element->closeEnd);
        // The pattern can match nothing at the very end, so the search always finds something and
        // value() holds. The leftmost match begins the whole run of trailing white space.
        static const base::Regex kTrailingSpace = base::Regex::compile(R"(\s*\z)").value();
        std::size_t tailStart = kTrailingSpace.search(inner).value().start();
        std::string_view core = inner.substr(0, tailStart), tail = inner.substr(tailStart);
        // Where the caret must be after the element in either branch. The tags are found by byte,
        // but carets count UTF-16 units, hence the conversion.
        const std::size_t afterClose = base + base::utf16Length(text.substr(0, element->closeEnd));

        addType(ops, before);
        addType(ops, open);
        // With base 0, a p element holding a line break, two spaces, "hi" and a line break is
        // typed as open tag, last line break and close tag; the caret goes back to 3, the
        // remaining 5 units are typed, and the caret moves on to 13. Content that is all white
        // space has an empty core and is typed straight through.
        if (!core.empty() && tail.find('\n') != std::string_view::npos) {
            addType(ops, tail);
            addType(ops, close);
            const std::size_t inside = base + base::utf16Length(before) + base::utf16Length(open);
            ops.push_back(ReplayOp::MoveCaret{inside});
            expandInsert(core, inside, ops);
            ops.push_back(ReplayOp::MoveCaret{afterClose});
        } else {
            addType(ops, inner);
            addType(ops, close);
        }
        // Text and base advance together; if one moved alone, later MoveCaret offsets would point
        // at the wrong place.
        text = after;
        base = afterClose;
    }
}

// Joins neighbouring pieces with the same operation, so that expandInsert sees an inserted element
// whole even when the diff returned it in several pieces.
std::vector<DiffLine> merged(std::vector<DiffLine> lines) {
    std::vector<DiffLine> runs;
    for (DiffLine& line : lines) {
        if (!runs.empty() && runs.back().op == line.op) runs.back().text += line.text;
        else runs.push_back(std::move(line));
    }
    return runs;
}

// ---- Playing ----

/// The code point of `text` at UTF-16 offset `at` and its length in units (0 at the end).
std::pair<char32_t, std::size_t> codePointAt(std::u16string_view text, std::size_t at) {
    if (at >= text.size()) return {0, 0};
    char16_t unit = text[at];
    // A surrogate pair counts as one character of two units: D83D followed by DE00 gives 1F600. A
    // surrogate without its partner is returned as it is, with length 1.
    if (unit >= 0xD800 && unit < 0xDC00 && at + 1 < text.size() && text[at + 1] >= 0xDC00 && text[at + 1] < 0xE000)
        return {0x10000 + ((unit - 0xD800) << 10) + (text[at + 1] - 0xDC00), 2};
    return {unit, 1};
}

// Draws from 0 to n - 1, or 0 when n is below 1. The engine is shared, so copies of the function
// continue one sequence instead of repeating it.
ReplayController::Random freshRandom() {
    auto engine = std::make_shared<std::mt19937>(std::random_device{}());
    return [engine](int n) { return std::uniform_int_distribution<int>(0, std::max(n, 1) - 1)(*engine); };
}

} // namespace

// Counts in the same UTF-16 units as charIndex_, which lets progress add a half-done operation to
// the finished ones.
std::size_t ReplayOp::work() const {
    return std::visit(Overloaded{[](const Type& op) { return base::utf16Length(op.text); },
                                 [](const Delete& op) { return op.count; }, [](const auto&) { return std::size_t{1}; }},
                      kind);
}

std::size_t ReplayStep::work() const {
    std::size_t total = 0;
    for (const ReplayOp& op : ops) total += op.work();
    return total;
}

std::vector<ReplayOp> opsFor(const std::vector<FileChange>& changes) {
    std::vector<ReplayOp> ops;
    for (const FileChange& change : changes) {
        // A binary file has no text to type.
        if (change.binary) continue;
        // Also comes before a removal, so the file is the active one when it goes. For an added
        // file with empty text this switch is what creates it.
        ops.push_back(ReplayOp::SwitchFile{change.path});
        if (change.kind == ChangeKind::removed) {
            ops.push_back(ReplayOp::RemoveFile{change.path});
            continue;
        }
        std::vector<DiffLine> diff = change.kind == ChangeKind::added
                                         ? std::vector<DiffLine>{{DiffOp::add, change.after}}
                                         : TextDiff::wordDiff(change.before, change.after);
        ops.push_back(ReplayOp::MoveCaret{0});
        // The caret's place in the text as edited so far. Runs of same 3, remove 1 and add 2 give
        // a move to 3, a deletion of 1 and typing at 3, ending at 5; a removal leaves the offset
        // alone because Delete erases forward from the caret.
        std::size_t offset = 0;
        for (const DiffLine& run : merged(std::move(diff))) {
            const std::size_t length = base::utf16Length(run.text);
            switch (run.op) {
            case DiffOp::same:
                offset += length;
                ops.push_back(ReplayOp::MoveCaret{offset});
                break;
            case DiffOp::add:
                expandInsert(run.text, offset, ops);
                offset += length;
                break;
            case DiffOp::remove: ops.push_back(ReplayOp::Delete{length}); break;
            }
        }
    }
    return ops;
}

// Walks the entries from last to first, so the steps come out in reverse order. The arguments are
// taken by value because the coroutine still needs them after it suspends.
base::Task<std::vector<ReplayStep>> buildReplay(std::vector<HistoryEntry> entries, ChangesOf changesOf,
                                                std::vector<ReplayStep> known) {
    std::unordered_map<std::string, std::size_t> knownAt;
    for (std::size_t i = 0; i < known.size(); ++i) knownAt.emplace(known[i].entry.hash, i);
    std::vector<ReplayStep> steps;
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
        // A commit never changes: its operations built before serve again, with the entry as it is now.
        if (auto found = knownAt.find(entry->hash); found != knownAt.end()) {
            // The operations are moved out of known, so each known step can serve one entry.
            steps.push_back(ReplayStep{*entry, std::move(known[found->second].ops)});
            continue;
        }
        std::vector<FileChange> changes = co_await changesOf(*entry);
        steps.push_back(ReplayStep{*entry, opsFor(changes)});
    }
    co_return steps;
}

ReplayController::ReplayController(std::vector<ReplayStep> steps, Random random)
    : steps_(std::move(steps)), random_(random ? std::move(random) : freshRandom()) {
    typed_.reserve(steps_.size());
    stepWork_.reserve(steps_.size());
    for (const ReplayStep& step : steps_) {
        stepWork_.push_back(step.work());
        totalWork_ += stepWork_.back();
        // Keeps one text per operation, empty for those that type nothing, so that typed_ has the
        // same indexes as steps_ and a tick need not convert the text again.
        std::vector<std::u16string>& texts = typed_.emplace_back();
        for (const ReplayOp& op : step.ops) {
            const auto* type = std::get_if<ReplayOp::Type>(&op.kind);
            texts.push_back(type ? base::toUtf16(type->text) : std::u16string());
        }
    }
}

ReplayController::~ReplayController() = default;

// The wait in milliseconds at speed 1, given the character typed before, if any. With draws from 0
// to n - 1 a plain letter gives 18 to 39 and a line break 158 to 268; about one call in 28 adds a
// further 120 to 279.
int ReplayController::humanDelayMs(std::optional<char32_t> c, const Random& random) {
    int delay = 18 + random(22);
    if (c == U'\n') delay += 140 + random(90);
    if (c == U' ') delay += 20;
    if (c == U'>' || c == U'"' || c == U';') delay += 40;
    if (random(28) == 0) delay += 120 + random(160);
    return delay;
}

// The active file is kept as a path and looked up each time, so adding or removing files cannot
// leave a stale pointer behind. Don't hold the result across a change to files_.
const ReplayController::File* ReplayController::active() const {
    if (!activePath_) return nullptr;
    for (const File& file : files_) {
        if (file.path == *activePath_) return &file;
    }
    return nullptr;
}

ReplayController::File* ReplayController::active() {
    return const_cast<File*>(static_cast<const ReplayController*>(this)->active());
}

std::string ReplayController::activeText() const {
    const File* file = active();
    return file ? base::fromUtf16(file->text) : std::string();
}

std::vector<std::pair<std::string, std::string>> ReplayController::files() const {
    std::vector<std::pair<std::string, std::string>> copy;
    for (const File& file : files_) copy.emplace_back(file.path, base::fromUtf16(file.text));
    return copy;
}

std::vector<std::string> ReplayController::paths() const {
    std::vector<std::string> paths;
    paths.reserve(files_.size());
    for (const File& file : files_) paths.push_back(file.path);
    return paths;
}

const HistoryEntry* ReplayController::currentEntry() const {
    if (steps_.empty()) return nullptr;
    // Past the last step the index is clamped, so the last entry stays current at the end.
    return &steps_[std::min(stepIndex_, steps_.size() - 1)].entry;
}

const HistoryEntry* ReplayController::shownEntry() const {
    if (steps_.empty()) return nullptr;
    if (done()) return &steps_.back().entry;
    // At the start of a step nothing of it has been applied, so the files still show the step
    // before; ahead of the first step there is none.
    if (opIndex_ == 0 && charIndex_ == 0) return stepIndex_ == 0 ? nullptr : &steps_[stepIndex_ - 1].entry;
    return &steps_[stepIndex_].entry;
}

// With steps of work 10 and 30, standing 3 units into the second step's next operation after one
// of work 5 gives 18 of 40, or 0.45. A replay with no work at all jumps from 0 to 1 when done,
// which avoids dividing by zero.
double ReplayController::progress() const {
    const std::size_t total = totalWork_;
    std::size_t worked = 0;
    for (std::size_t s = 0; s < stepIndex_ && s < stepWork_.size(); ++s) worked += stepWork_[s];
    if (total == 0) return done() ? 1.0 : 0.0;
    if (!done()) {
        const std::vector<ReplayOp>& ops = steps_[stepIndex_].ops;
        for (std::size_t o = 0; o < opIndex_ && o < ops.size(); ++o) worked += ops[o].work();
        worked += charIndex_;
    }
    return std::clamp(static_cast<double>(worked) / static_cast<double>(total), 0.0, 1.0);
}

// Performs an operation whole. Seek uses it for everything, performCurrent for operations that are
// not typed or erased bit by bit, so a change to Type or Delete here must be matched there.
void ReplayController::apply(const ReplayOp& op) {
    File* file = active();
    std::visit(Overloaded{[&](const ReplayOp::RemoveFile& remove) {
                              std::erase_if(files_, [&](const File& f) { return f.path == remove.path; });
                              // Removing a file in the background leaves the active file and caret
                              // alone; otherwise the first file left, if any, becomes active.
                              if (activePath_ != remove.path) return;
                              activePath_ = files_.empty() ? std::nullopt : std::optional(files_.front().path);
                              caret_ = 0;
                          },
                          [&](const ReplayOp::Type& type) {
                              if (!file) return;
                              std::u16string text = base::toUtf16(type.text);
                              caret_ = std::min(caret_, file->text.size());
                              file->text.insert(caret_, text);
                              caret_ += text.size();
                          },
                          [&](const ReplayOp::Delete& remove) {
                              if (!file) return;
                              caret_ = std::min(caret_, file->text.size());
                              file->text.erase(caret_, std::min(remove.count, file->text.size() - caret_));
                          },
                          [&](const ReplayOp::MoveCaret& move) {
                              caret_ = file ? std::min(move.offset, file->text.size()) : 0;
                          },
                          [&](const ReplayOp::SwitchFile& to) {
                              activePath_ = to.path;
                              // The lookup must follow the assignment above, as it tests whether
                              // the new path already has a file.
                              if (!active()) files_.push_back(File{to.path, {}});
                              caret_ = 0;
                          }},
               op.kind);
}

void ReplayController::takePreview() { previewText_ = activeText(); }

void ReplayController::schedule(int ms) {
    // Speed divides the wait: 110 ms at speed 2 becomes 55.
    const auto wait = std::chrono::milliseconds(std::lround(ms / speed_));
    timer_ = base::Timer::once(wait, [this] { tick(); });
}

// Performs one character of typing or deleting, or one whole operation of another kind, and
// returns the wait before the next tick. The caller must make sure that opIndex_ is inside the
// step.
int ReplayController::performCurrent(const ReplayStep& step) {
    const ReplayOp& op = step.ops[opIndex_];
    auto nextOp = [this] {
        ++opIndex_;
        charIndex_ = 0;
    };
    if (const auto* type = std::get_if<ReplayOp::Type>(&op.kind)) {
        (void)type;
        const std::u16string& text = typed_[stepIndex_][opIndex_];
        int wait = charIndex_ == 0 ? 110 + draw(120) : 0;
        if (charIndex_ < text.size()) {
            auto [c, units] = codePointAt(text, charIndex_);
            if (File* file = active()) {
                caret_ = std::min(caret_, file->text.size());
                file->text.insert(caret_, text.substr(charIndex_, units));
                caret_ += units;
            }
            charIndex_ += units;
            ++sincePreview_;
            // Uses lastChar_ before it is replaced below, so a line break lengthens the wait of
            // the character after it.
            wait += humanDelayMs(lastChar_, random_);
            lastChar_ = c;
            // Lifts the count past the limit of 11 in tick, so the preview is refreshed at each
            // line break.
            if (c == U'\n') sincePreview_ = 99;
        }
        if (charIndex_ >= text.size()) nextOp();
        return wait;
    }
    if (const auto* remove = std::get_if<ReplayOp::Delete>(&op.kind)) {
        int wait = 0;
        if (charIndex_ < remove->count) {
            // Counts a unit even when there is nothing left to erase, or the operation would never
            // end. A surrogate pair goes in one piece and counts as 2.
            std::size_t units = 1;
            if (File* file = active(); file && caret_ < file->text.size()) {
                units = std::max<std::size_t>(codePointAt(file->text, caret_).second, 1);
                file->text.erase(caret_, units);
            }
            charIndex_ += units;
            ++sincePreview_;
            wait = 12 + draw(10);
        }
        if (charIndex_ >= remove->count) {
            nextOp();
            wait = 90;
        }
        return wait;
    }
    if (const auto* to = std::get_if<ReplayOp::SwitchFile>(&op.kind)) {
        // Must be read before apply changes activePath_. Opening the first file or staying in the
        // same one needs a short pause, a real change of file a longer one.
        const bool calm = !activePath_ || *activePath_ == to->path;
        apply(op);
        nextOp();
        return calm ? 80 : 520;
    }
    const bool removal = std::holds_alternative<ReplayOp::RemoveFile>(op.kind);
    apply(op);
    nextOp();
    return removal ? 400 : 0;
}

void ReplayController::tick() {
    // A listener may pause during a tick, which then still schedules another; that late tick stops
    // here.
    if (!playing_) return;
    if (done()) {
        playing_ = false;
        takePreview();
        notifyListeners();
        return;
    }
    const ReplayStep& step = steps_[stepIndex_];
    // The step's operations are used up, or it had none, as when it touched binary files alone.
    // Moving on takes a tick of its own, with 700 ms before the next step starts.
    if (opIndex_ >= step.ops.size()) {
        ++stepIndex_;
        opIndex_ = 0;
        charIndex_ = 0;
        takePreview();
        if (done()) playing_ = false;
        notifyListeners();
        if (!done()) schedule(700);
        return;
    }
    const int wait = performCurrent(step);
    // The preview copies the whole text, so it is refreshed after a dozen characters rather than
    // at each one, and at the end of a step so that the pause shows the finished text.
    if (sincePreview_ > 11 || opIndex_ >= step.ops.size()) {
        takePreview();
        sincePreview_ = 0;
    }
    notifyListeners();
    schedule(wait);
}

void ReplayController::play() {
    // Playing from the end starts over. Elsewhere play resumes at the exact character where pause
    // left off.
    if (done()) seek(0);
    playing_ = true;
    notifyListeners();
    schedule(0);
}

void ReplayController::pause() {
    playing_ = false;
    timer_.cancel();
    notifyListeners();
}

void ReplayController::toggle() { playing_ ? pause() : play(); }

// Shows the files after the first count steps: seek(2) applies steps 0 and 1 and stands at the
// start of step 2. Operations cannot be undone, so going back also rebuilds from nothing. Playback
// goes on from there if it was running.
void ReplayController::seek(std::size_t count) {
    timer_.cancel();
    files_.clear(); // the files before the first step: none, so the first step builds every file
    activePath_.reset();
    caret_ = 0;
    lastChar_.reset();
    stepIndex_ = opIndex_ = charIndex_ = 0;
    count = std::min(count, steps_.size());
    for (std::size_t s = 0; s < count; ++s) {
        for (const ReplayOp& op : steps_[s].ops) apply(op);
    }
    stepIndex_ = count;
    takePreview();
    sincePreview_ = 0;
    notifyListeners();
    if (playing_) schedule(0);
}

void ReplayController::setSpeed(double factor) {
    // The negated comparison also turns away NaN. A wait already scheduled keeps its length; the
    // new speed counts from the next one.
    if (!(factor > 0) || !std::isfinite(factor)) return; // a wait must stay a finite number of milliseconds
    speed_ = factor;
    notifyListeners();
}

void ReplayController::finish() {
    // Pausing first keeps seek from scheduling another tick.
    pause();
    seek(steps_.size());
}

void ReplayController::dispose() {
    // The timer's callback holds this, so it must not fire once the controller is disposed.
    timer_.cancel();
    ChangeNotifier::dispose();
}

// The returned function keeps the bare pointer, so history must not be null and must outlive it.
ChangesOf changesReader(const ProjectHistory* history) {
    return [history](const HistoryEntry& entry) { return ProjectHistoryChanges::changes(*history, entry.hash); };
}

} // namespace corvane
