#pragma once

// EditGlow: which non-blank characters of the code were edited most recently, and when. It is fed
// every text of the code field; the glow layer draws the newest of them lit. All bookkeeping is
// by ink index (the rank of a character among the text's non-blank ones), so a glow stays on its
// character when text is typed or removed before it, and changes of blanks alone keep it as it
// was. The last text is kept shared, not copied: the owner hands over the text it shares with
// its other readers. Loop-thread only.

#include "base/clock.h"
#include "base/notifier.h"
#include "corvane/ui/editor/shared_text.h"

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
    /// Time since the glow was made.
    base::Duration now() const;

    const std::string& text() const { return text_.str(); }
    /// The length of `text()` in UTF-16 units.
    std::size_t textUnits() const { return units_; }
    /// The number of non-blank characters of `text()`.
    std::size_t inkCount() const { return front_.size() + back_.size(); }
    /// The glowing characters as (ink index, time written), in the order they were kept.
    const std::vector<std::pair<std::uint32_t, base::Duration>>& times() const { return times_; }

private:
    /// One non-blank character: where it starts (bytes and UTF-16 units) and what it is. In
    /// `front_` the places count from the text's start, in `back_` from its end.
    struct Ink {
        std::uint32_t byte = 0;
        std::uint32_t unit = 0;
        char32_t c = 0;
    };
    /// The k-th ink character, its places counted from the text's start.
    Ink inkAt(std::size_t k) const;
    /// Appends the ink of `text[from, to)` whose first character sits at UTF-16 `unit`.
    static void scanInk(std::string_view text, std::size_t from, std::size_t to, std::size_t unit,
                        std::vector<Ink>& out);

    base::TimePoint start_;
    SharedText text_;
    std::size_t units_ = 0;
    // The ink in two parts split where the last edit was: `front_` in text order, `back_` in
    // reverse text order. An edit moves only the ink between that place and its own, so typing
    // in one place costs nothing for the rest of the text.
    std::vector<Ink> front_;
    std::vector<Ink> back_;
    std::vector<std::pair<std::uint32_t, base::Duration>> times_;
};

} // namespace corvane
