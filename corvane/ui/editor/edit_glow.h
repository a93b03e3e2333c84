#pragma once

// EditGlow: which non-blank characters of the code were edited most recently, and when. It is fed
// every text of the code field; the glow layer draws the newest of them lit. All bookkeeping is
// by ink index (the rank of a character among the text's non-blank ones), so a glow stays on its
// character when text is typed or removed before it, and changes of blanks alone keep it as it
// was. The last text is kept shared, not copied: the owner hands over the text it shares with
// its other readers. Loop-thread only.

#include "base/clock.h"
#include "base/notifier.h"
#include "corvane/services/editor/shared_text.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace corvane {

class EditGlow final : public base::ChangeNotifier {
public:
    /// How many glowing characters are remembered.
    static constexpr std::size_t kKept = 400;

    /// One glowing character: how long ago it was written and where it is now.
    struct Recent {
        base::Duration age;
        int offset = 0;         ///< UTF-16 offset into `text()`
        char32_t character = 0; ///< the character there
        friend bool operator==(const Recent&, const Recent&) = default;
    };

    /// The clock starts now.
    EditGlow();

    /// Takes the code field's text. With `reset` (a file's text loaded into the field) nothing
    /// glows afterwards; otherwise the characters between the unchanged head and tail of the ink
    /// glow as written now. Notifies when the text differs from the last one, else does nothing.
    void track(SharedText text, bool reset);
    /// The glowing characters, newest first (for equal times the later character first).
    std::vector<Recent> recent() const;
    /// A glowing character and its rank among all of them in `recent()` order (0 the newest).
    struct Ranked {
        int rank = 0;
        Recent recent;
    };
    /// The glowing characters that start at UTF-16 offsets in [from, to), in `recent()` order;
    /// the others are passed over by their ink index, without finding where they are.
    std::vector<Ranked> recentWithin(std::size_t from, std::size_t to) const;
    /// Time since the glow was made.
    base::Duration now() const;

    const std::string& text() const { return text_.str(); }
    /// The length of `text()` in UTF-16 units.
    std::size_t textUnits() const { return units_; }
    /// The number of non-blank characters of `text()`.
    std::size_t inkCount() const { return frontEnd().ink + backEnd().ink; }
    /// The glowing characters as (ink index, time written), in the order they were kept.
    const std::vector<std::pair<std::uint32_t, base::Duration>>& times() const { return times_; }
    /// Counts the changes: every notifying `track` adds one, so that what was worked out from the
    /// glow holds while this stays the same.
    std::uint64_t version() const { return version_; }

private:
    /// Where a stretch of the text ends: its bytes, UTF-16 units and non-blank characters counted
    /// from the text's start (in `front_`) or from its end (in `back_`).
    struct Mark {
        std::uint32_t byte = 0;
        std::uint32_t unit = 0;
        std::uint32_t ink = 0;
    };
    /// One non-blank character: where it starts (bytes and UTF-16 units from the text's start).
    struct Ink {
        std::uint32_t byte = 0;
        std::uint32_t unit = 0;
        char32_t c = 0;
    };
    /// Stretches hold at most this many bytes: a character is found by reading one of them.
    static constexpr std::size_t kStretch = 64;

    /// The start of the stretch holding the character whose `count` (ink or UTF-16 units) from the
    /// text's start is `at`: the last stretch start at or before it (`at` within the text).
    Mark stretchHolding(std::uint32_t Mark::*count, std::size_t at) const;
    /// Reads ink characters of `text()` in text order (in the .cpp).
    class InkReader;
    /// Where each of `ranked` is (in text order, one read running on from a character to the next
    /// while that lies a few characters on): its `recent.offset` holds its ink index on entry, its
    /// UTF-16 offset on return, and its `recent.character` is set.
    void place(std::vector<Ranked>& ranked) const;
    /// How many ink characters of `text()` start before UTF-16 offset `unit`.
    std::size_t inkBefore(std::size_t unit) const;
    /// The glowing characters as (ink index, time written), newest first.
    std::vector<std::pair<std::uint32_t, base::Duration>> live() const;
    /// Marks the stretches of the text's bytes [from, to), `from` standing at `start`, at the end of
    /// `front_`; `text` holds those bytes, its first at byte `origin` of the text. Answers the marks
    /// at `head` and at `tailStart`, both character starts in that range.
    std::pair<Mark, Mark> markStretches(std::string_view text, std::size_t origin, Mark start, std::size_t to,
                                        std::size_t head, std::size_t tailStart);
    Mark frontEnd() const { return front_.empty() ? Mark{} : front_.back(); }
    Mark backEnd() const { return back_.empty() ? Mark{} : back_.back(); }

    base::TimePoint start_;
    SharedText text_;
    std::size_t units_ = 0;
    // The text's stretches in two parts split where the last edit was: `front_` in text order, its
    // marks counted from the start, `back_` in reverse order, counted from the end. An edit moves
    // only the marks between that place and its own, so typing in one place costs nothing for the
    // rest of the text, and the text costs some 12 bytes per 64 rather than per character.
    std::vector<Mark> front_;
    std::vector<Mark> back_;
    std::vector<std::pair<std::uint32_t, base::Duration>> times_;
    std::uint64_t version_ = 0;
};

} // namespace corvane
