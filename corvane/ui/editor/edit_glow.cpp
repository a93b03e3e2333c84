#include "corvane/ui/editor/edit_glow.h"

#include "base/utf16.h"
#include "corvane/ui/editor/ink_cursor.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace corvane {

namespace {

bool isBlank(char32_t c) { return c == 9 || c == 10 || c == 13 || c == 32; }

std::size_t unitsOf(char32_t c) { return c >= 0x10000 ? 2 : 1; }

/// A character of a text: its code point, its length in bytes, and whether it is ink.
struct Read {
    char32_t c = 0;
    std::size_t length = 1;
    bool ink = false;
};

/// The character at byte `at` of `text` (a byte that is not UTF-8 is one character).
Read readAt(std::string_view text, std::size_t at) {
    const unsigned char byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x80) return {byte, 1, !isBlank(byte)};
    const base::DecodedCodePoint point = base::decodeUtf8(text, at);
    return {point.value, std::max<std::size_t>(point.length, 1), true};
}

// Newest first; for equal times the later character first.
bool newer(const std::pair<std::uint32_t, base::Duration>& a, const std::pair<std::uint32_t, base::Duration>& b) {
    if (a.second != b.second) return a.second > b.second;
    return a.first > b.first;
}

} // namespace

EditGlow::EditGlow() : start_(base::Clock::current().now()) {}

base::Duration EditGlow::now() const { return base::Clock::current().now() - start_; }

std::pair<EditGlow::Mark, EditGlow::Mark> EditGlow::markStretches(std::string_view text, std::size_t origin, Mark start,
                                                                  std::size_t to, std::size_t head,
                                                                  std::size_t tailStart) {
    Mark at = start, atHead = start, atTail = start;
    std::size_t stretch = start.byte;
    while (true) {
        if (at.byte == head) atHead = at;
        if (at.byte == tailStart) atTail = at;
        if (at.byte >= to) break;
        const Read read = readAt(text, at.byte - origin);
        if (at.byte + read.length - stretch > kStretch && at.byte > stretch) {
            front_.push_back(at);
            stretch = at.byte;
        }
        at.byte += std::uint32_t(read.length);
        at.unit += std::uint32_t(unitsOf(read.c));
        if (read.ink) ++at.ink;
    }
    if (at.byte > stretch) front_.push_back(at);
    return {atHead, atTail};
}

EditGlow::Mark EditGlow::stretchHolding(std::uint32_t Mark::*count, std::size_t at) const {
    if (at < frontEnd().*count) {
        auto it = std::upper_bound(front_.begin(), front_.end(), at,
                                   [count](std::size_t value, const Mark& mark) { return value < mark.*count; });
        return it == front_.begin() ? Mark{} : *(it - 1);
    }
    // Counted from the end: the first stretch start at least as far from it.
    const std::size_t total = count == &Mark::ink ? inkCount() : count == &Mark::unit ? units_ : text_.size();
    auto it = std::lower_bound(back_.begin(), back_.end(), total - at,
                               [count](const Mark& mark, std::size_t value) { return mark.*count < value; });
    const Mark& far = *it;
    return {std::uint32_t(text_.size() - far.byte), std::uint32_t(units_ - far.unit),
            std::uint32_t(inkCount() - far.ink)};
}

/// The ink of a window of the text read on from a character to later ones. A character a few on
/// is reached by reading on; one further away, or past the window, from its own stretch.
class EditGlow::InkReader {
public:
    explicit InkReader(const EditGlow& glow) : glow_(glow) {}

    /// The k-th ink character; k no lower than the last one asked for.
    Ink at(std::size_t k) {
        if (!cursor_ || k - index_ > kNear || !readOn(k)) start(k);
        return {std::uint32_t(origin_ + cursor_->byte()), std::uint32_t(unit_), cursor_->c()};
    }

private:
    /// Past this many characters on, finding the stretch is quicker than reading on.
    static constexpr std::size_t kNear = 32;

    // At the k-th ink character, read from the start of its stretch: a stretch and a character past
    // it lie in the window.
    void start(std::size_t k) {
        const Mark from = glow_.stretchHolding(&Mark::ink, k);
        // Read where it lies in the text (which may be in pieces); offsets into it are counted
        // from the stretch's start.
        text_ = glow_.text_.window(from.byte, 2 * kStretch + 8, scratch_);
        origin_ = from.byte;
        whole_ = origin_ + text_.size() >= glow_.text_.size();
        InkCursor cursor = InkCursor::at(text_, 0);
        unit_ = from.unit + base::utf16Length(text_.substr(0, cursor.byte()));
        for (std::size_t index = from.ink; index < k; ++index) step(cursor);
        cursor_ = cursor;
        index_ = k;
    }
    // To the k-th ink character from the last one, within the window; false, moving nowhere, when
    // the read comes near its end (a character there may run past it).
    bool readOn(std::size_t k) {
        InkCursor cursor = *cursor_;
        const std::size_t unit = unit_;
        for (std::size_t index = index_; index < k; ++index) {
            step(cursor);
            if (!whole_ && cursor.byte() + 4 >= text_.size()) {
                unit_ = unit;
                return false;
            }
        }
        cursor_ = cursor;
        index_ = k;
        return true;
    }
    void step(InkCursor& cursor) {
        const std::size_t before = cursor.byte();
        cursor.next();
        unit_ += base::utf16Length(text_.substr(before, cursor.byte() - before));
    }

    const EditGlow& glow_;
    std::string scratch_;
    std::string_view text_;
    std::size_t origin_ = 0;
    bool whole_ = false; ///< the window reaches the text's end
    std::optional<InkCursor> cursor_;
    std::size_t index_ = 0; ///< the ink index at the cursor
    std::size_t unit_ = 0;  ///< the UTF-16 offset at the cursor
};

void EditGlow::place(std::vector<Ranked>& ranked) const {
    std::vector<std::uint32_t> order(ranked.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = std::uint32_t(i);
    std::sort(order.begin(), order.end(), [&ranked](std::uint32_t a, std::uint32_t b) {
        return ranked[a].recent.offset < ranked[b].recent.offset;
    });
    InkReader reader(*this);
    for (const std::uint32_t i : order) {
        Recent& recent = ranked[i].recent;
        const Ink ink = reader.at(std::size_t(recent.offset));
        recent.offset = int(ink.unit);
        recent.character = ink.c;
    }
}

// The new ink is found without decoding the whole text: the bytes the two texts share at their
// ends keep their ink, and only the middle is read. The glow's own comparison then runs on the
// ink, from those shared ends on.
void EditGlow::track(SharedText text, bool reset) {
    // The texts are read only around the change, where they lie (either may be in pieces).
    const SharedText& before = text_;
    const SharedText& after = text;
    auto continues = [](const SharedText& in, std::size_t at) {
        return at < in.size() && (static_cast<unsigned char>(in.byteAt(at)) & 0xC0) == 0x80;
    };
    const SharedText::Ends ends = SharedText::ends(text_, text);
    std::size_t head = ends.prefix;
    if (head == before.size() && head == after.size()) return;
    while (head > 0 && (continues(before, head) || continues(after, head))) --head;
    // The shared end as far as the (maybe earlier) head allows: it grows past the one found only
    // when that one stopped at the first head.
    const std::size_t most = std::min(before.size(), after.size()) - head;
    std::size_t tail = ends.suffix;
    if (tail == std::min(before.size(), after.size()) - ends.prefix)
        while (tail < most && before.byteAt(before.size() - 1 - tail) == after.byteAt(after.size() - 1 - tail)) ++tail;
    while (tail > 0 && continues(after, after.size() - tail)) --tail;

    // Move the split to the change: the marks within the head stay in `front_`, those within the
    // tail in `back_`, and the stretches around the change are read again from the new text.
    const std::size_t oldCount = inkCount();
    const std::size_t oldUnits = units_;
    auto fromEnd = [&](const Mark& mark) {
        return Mark{std::uint32_t(before.size() - mark.byte), std::uint32_t(oldUnits - mark.unit),
                    std::uint32_t(oldCount - mark.ink)};
    };
    while (!front_.empty() && front_.back().byte > head) {
        const Mark mark = fromEnd(front_.back());
        front_.pop_back();
        if (mark.byte <= tail && mark.byte > backEnd().byte) back_.push_back(mark);
    }
    while (!back_.empty() && back_.back().byte > tail) {
        const Mark mark = fromEnd(back_.back()); // counted from the start again
        back_.pop_back();
        if (mark.byte <= head && mark.byte > frontEnd().byte) front_.push_back(mark);
    }
    const Mark kept = backEnd();
    std::string scratch;
    const std::size_t origin = frontEnd().byte;
    const std::size_t to = after.size() - kept.byte;
    // A character may run a few bytes past `to`.
    const std::string_view middle = after.window(origin, to - origin + 8, scratch);
    const auto [atHead, atTail] = markStretches(middle, origin, frontEnd(), to, head, after.size() - tail);
    units_ = frontEnd().unit + kept.unit;
    const std::size_t keptHead = atHead.ink;
    const std::size_t keptTail = kept.ink + (frontEnd().ink - atTail.ink);

    if (reset) {
        times_.clear();
    } else {
        const std::size_t newCount = inkCount();
        // The old and the new ink around the change, read on from the shared ends; the shared parts
        // are the same in both.
        // Each read in a window of the two texts, widened while the compare runs into its edge.
        std::size_t prefix = keptHead;
        for (std::size_t span = 256;; span *= 8) {
            std::string sa, sb;
            const std::string_view wa = before.window(head, span, sa), wb = after.window(head, span, sb);
            auto edge = [](const InkCursor& c, std::string_view w, bool whole) {
                return !whole && c.byte() + 4 >= w.size();
            };
            const bool wholeA = head + wa.size() >= before.size(), wholeB = head + wb.size() >= after.size();
            bool cut = false;
            prefix = keptHead;
            for (InkCursor a = InkCursor::at(wa, 0), b = InkCursor::at(wb, 0); prefix < oldCount && prefix < newCount;
                 a.next(), b.next()) {
                // Both within the shared tail, as far from their ends: the rest of the ink is the
                // same (a change of blanks alone gets here just behind it, not at the text's end).
                if (head + a.byte() >= before.size() - tail && before.size() - a.byte() == after.size() - b.byte()) {
                    prefix = std::min(oldCount, newCount);
                    break;
                }
                if (edge(a, wa, wholeA) || edge(b, wb, wholeB)) {
                    cut = true;
                    break;
                }
                if (a.c() != b.c()) break;
                ++prefix;
            }
            if (!cut) break;
        }
        const std::size_t room = std::min(oldCount - prefix, newCount - prefix);
        std::size_t suffix = std::min(keptTail, room);
        for (std::size_t span = 256; suffix < room; span *= 8) {
            std::string sa, sb;
            const std::size_t endA = before.size() - tail, endB = after.size() - tail;
            const std::size_t fromA = endA > span ? endA - span : 0, fromB = endB > span ? endB - span : 0;
            const std::string_view wa = before.window(fromA, endA - fromA, sa),
                                   wb = after.window(fromB, endB - fromB, sb);
            auto edge = [](const InkCursor& c, std::size_t from) { return from > 0 && c.byte() < 4; };
            std::size_t found = std::min(keptTail, room);
            bool cut = false;
            InkCursor a = InkCursor::end(wa), b = InkCursor::end(wb);
            while (found < room) {
                const bool movedA = a.previous(), movedB = b.previous();
                if ((movedA && edge(a, fromA)) || (movedB && edge(b, fromB)) || (!movedA && fromA > 0) ||
                    (!movedB && fromB > 0)) {
                    cut = true;
                    break;
                }
                if (!movedA || !movedB || a.c() != b.c()) break;
                ++found;
            }
            if (!cut) {
                suffix = found;
                break;
            }
        }

        const std::ptrdiff_t shift = std::ptrdiff_t(newCount) - std::ptrdiff_t(oldCount);
        std::vector<std::pair<std::uint32_t, base::Duration>> next;
        next.reserve(times_.size() + std::min(newCount - suffix - prefix, kKept));
        for (const auto& [index, at] : times_) {
            if (index < prefix) {
                next.emplace_back(index, at);
            } else if (index >= oldCount - suffix) {
                next.emplace_back(std::uint32_t(std::ptrdiff_t(index) + shift), at);
            }
        }
        // Of a long paste only its last characters can stay among the newest.
        const base::Duration stamp = now();
        const std::size_t lit = newCount - suffix;
        for (std::size_t index = std::max(prefix, lit > kKept ? lit - kKept : 0); index < lit; ++index)
            next.emplace_back(std::uint32_t(index), stamp);
        if (next.size() > kKept) {
            std::sort(next.begin(), next.end(), newer);
            next.resize(kKept);
        }
        times_ = std::move(next);
    }
    text_ = std::move(text);
    ++version_;
    notifyListeners();
}

std::size_t EditGlow::inkBefore(std::size_t unit) const {
    if (unit >= units_) return inkCount();
    // The stretch holding it, then its characters read from the stretch's start.
    const Mark from = stretchHolding(&Mark::unit, unit);
    std::string scratch;
    const std::string_view text = text_.window(from.byte, 2 * kStretch + 8, scratch);
    std::size_t ink = from.ink;
    for (std::size_t at = 0, units = from.unit; units < unit && at < text.size();) {
        const Read read = readAt(text, at);
        if (read.ink) ++ink;
        at += read.length;
        units += unitsOf(read.c);
    }
    return ink;
}

std::vector<std::pair<std::uint32_t, base::Duration>> EditGlow::live() const {
    std::vector<std::pair<std::uint32_t, base::Duration>> live;
    live.reserve(times_.size());
    for (const auto& entry : times_) {
        if (entry.first < inkCount()) live.push_back(entry);
    }
    std::sort(live.begin(), live.end(), newer);
    return live;
}

std::vector<EditGlow::Recent> EditGlow::recent() const {
    std::vector<Ranked> ranked = recentWithin(0, units_);
    // Past the text's end there is no ink: every live character is in it.
    std::vector<Recent> out;
    out.reserve(ranked.size());
    for (const Ranked& entry : ranked) out.push_back(entry.recent);
    return out;
}

std::vector<EditGlow::Ranked> EditGlow::recentWithin(std::size_t from, std::size_t to) const {
    const std::size_t inkFrom = inkBefore(from), inkTo = inkBefore(std::max(from, to));
    const base::Duration at = now();
    std::vector<Ranked> out;
    int rank = 0;
    for (const auto& [index, written] : live()) {
        // The ink index stands in the offset until `place` finds the character.
        if (index >= inkFrom && index < inkTo) out.push_back({rank, {at - written, int(index), 0}});
        ++rank;
    }
    place(out);
    return out;
}

} // namespace corvane
