/*
 * Stores a text as a list of shared strings plus a running total of where each one ends. Reads
 * turn a byte offset into a piece by binary search on those totals, then walk forward or backward
 * piece by piece. Edits either write into a string that has no other holder or build new strings
 * and swap them in, so a copy taken earlier keeps its content. Each change to the list must be
 * followed by a recount of the ends, and no empty piece may stay in it.
 */
#include "toolkit/text_input/text_pieces.h"

#include "base/utf16.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstring>

namespace toolkit {

TextPieces TextPieces::whole(std::string text) {
    TextPieces out;
    if (!text.empty()) out.pieces_.push_back(std::make_shared<std::string>(std::move(text)));
    out.recountEnds(0);
    return out;
}

char TextPieces::byteAt(std::size_t at) const {
    assert(at < size_ && "TextPieces::byteAt: past the text's end");
    const std::size_t piece = pieceAt(at);
    return (*pieces_[piece])[at - startOf(piece)];
}

std::string_view TextPieces::window(std::size_t from, std::size_t count, std::string& scratch) const {
    // The start is clamped first so that the subtraction below cannot wrap. A count of npos then
    // simply means the rest of the text.
    from = std::min(from, size_);
    count = std::min(count, size_ - from);
    if (count == 0) return {};
    const std::size_t piece = pieceAt(from);
    // A range that ends exactly at the piece's end still counts as lying within it and needs no
    // copy.
    if (from + count <= ends_[piece]) return std::string_view(*pieces_[piece]).substr(from - startOf(piece), count);
    scratch.clear();
    appendTo(scratch, from, count);
    return scratch;
}

bool TextPieces::equalAt(std::size_t at, std::string_view what) const {
    // Just the first piece needs a search. From the second piece on, `from` comes out as 0, since
    // the compare has reached exactly that piece's start.
    for (std::size_t piece = what.empty() ? 0 : pieceAt(at), done = 0; done < what.size(); ++piece) {
        const std::string& text = *pieces_[piece];
        const std::size_t from = at + done - startOf(piece);
        const std::size_t count = std::min(text.size() - from, what.size() - done);
        if (std::memcmp(text.data() + from, what.data() + done, count) != 0) return false;
        done += count;
    }
    return true;
}

std::size_t TextPieces::find(char c, std::size_t from) const {
    for (std::size_t piece = from < size_ ? pieceAt(from) : 0; from < size_; ++piece) {
        const std::size_t at = pieces_[piece]->find(c, from - startOf(piece));
        if (at != std::string::npos) return startOf(piece) + at;
        // The end of this piece is the start of the next, so the search there begins at its first
        // byte.
        from = ends_[piece];
    }
    return std::string::npos;
}

void TextPieces::appendTo(std::string& out, std::size_t from, std::size_t count) const {
    from = std::min(from, size_);
    count = std::min(count, size_ - from);
    if (count == 0) return;
    out.reserve(out.size() + count);
    for (std::size_t piece = pieceAt(from); count > 0; ++piece) {
        const std::string& text = *pieces_[piece];
        const std::size_t at = from - startOf(piece);
        const std::size_t take = std::min(count, text.size() - at);
        out.append(text, at, take);
        from += take;
        count -= take;
    }
}

void TextPieces::joinInto(std::string& out) const {
    out.clear();
    appendTo(out);
}

std::size_t TextPieces::commonPrefix(std::string_view other) const {
    // Piece by piece, each compared a block at a time.
    std::size_t same = 0;
    // Stopping relies on pieces being non-empty: once `other` is used up, the next compare finds 0
    // bytes, fewer than the piece holds. Pieces "abcd" and "ef" against "abcdxx" give 4, then 0,
    // so 4.
    for (const Piece& piece : pieces_) {
        const std::size_t found = base::commonPrefixLength(*piece, other.substr(same));
        same += found;
        if (found < piece->size()) break;
    }
    return same;
}

std::size_t TextPieces::commonSuffix(std::string_view other, std::size_t limit) const {
    // Clamping to both sizes keeps `other.size() - same` and `limit - same` from wrapping as the
    // loop walks back from the last piece.
    limit = std::min({limit, size_, other.size()});
    std::size_t same = 0;
    for (std::size_t piece = pieces_.size(); piece-- > 0 && same < limit;) {
        const std::string& text = *pieces_[piece];
        const std::size_t found = base::commonSuffixLength(text, other.substr(0, other.size() - same), limit - same);
        same += found;
        if (found < text.size()) break;
    }
    return same;
}

void TextPieces::assign(std::string_view text) {
    pieces_.clear();
    // The threshold is 8 * 8192 = 65536 bytes; a text of 65535 stays in one piece.
    if (text.size() >= kPiecedFrom) {
        cut(text, pieces_);
    } else if (!text.empty()) {
        pieces_.push_back(std::make_shared<std::string>(text));
    }
    ends_.clear();
    recountEnds(0);
}

void TextPieces::replace(std::size_t from, std::size_t count, std::string_view replacement) {
    from = std::min(from, size_);
    count = std::min(count, size_ - from);
    if (count == 0 && replacement.empty()) return;
    const std::size_t newSize = size_ - count + replacement.size();
    if (pieces_.empty()) return assign(replacement);
    // The pieces holding the changed bytes, or the insertion point.
    std::size_t first = pieceAt(from);
    // Looks up the last byte changed, not the one after it, so a range ending on a piece boundary
    // does not pull in the next piece.
    std::size_t last = count == 0 ? first : pieceAt(from + count - 1);
    const bool onePiece = newSize < kPiecedFrom;
    // Editing in place must leave a layout that suits the new size: a short text has to be a
    // single piece already, and in a long one the edited piece may not grow past 16384 bytes. A
    // longer piece, such as one from whole(), falls through and is cut below.
    if (first == last &&
        (onePiece ? pieces_.size() == 1 : pieces_[first]->size() - count + replacement.size() <= 2 * kPieceBytes) &&
        pieces_[first].use_count() == 1) {
        // Nobody else holds the piece: it is edited where it lies. The fence orders this edit after
        // the reads of a holder that let it go on another thread.
        std::atomic_thread_fence(std::memory_order_acquire);
        // Casting const away is valid because the strings are created non-const by make_shared;
        // the const in Piece only guards shared readers.
        auto& text = const_cast<std::string&>(*pieces_[first]);
        text.replace(from - startOf(first), count, replacement);
        if (text.empty()) pieces_.erase(pieces_.begin() + std::ptrdiff_t(first));
        recountEnds(first);
        return;
    }
    if (onePiece) {
        // A short text is one piece, written into the spare buffer when nobody holds that one any
        // more: a text whose piece is taken at every key takes turns in two buffers.
        Piece& spare = spare_.piece;
        // The spare must also fit without being far too large. For 1000 bytes, roomFor gives 1000
        // + 3 + 64 = 1067, so capacities from 1000 to 2134 are accepted.
        const bool reuse = spare && spare.use_count() == 1 && fits(spare->capacity(), newSize);
        if (reuse) std::atomic_thread_fence(std::memory_order_acquire);
        Piece out = reuse ? std::move(spare) : std::make_shared<std::string>();
        auto& text = const_cast<std::string&>(*out);
        text.clear();
        if (!reuse) text.reserve(roomFor(newSize));
        // These copies read the old pieces through the old ends, so neither may be touched until
        // the new text is complete.
        appendTo(text, 0, from);
        text.append(replacement);
        appendTo(text, from + count);
        // The outgoing piece becomes the spare even if a snapshot still holds it; the use count is
        // checked again before it is written over.
        spare = pieces_.size() == 1 ? std::move(pieces_.front()) : nullptr;
        pieces_.clear();
        if (!text.empty()) pieces_.push_back(std::move(out));
        recountEnds(0);
        return;
    }
    // A small remainder joins the next piece, so that deletions leave no crumbs.
    const std::size_t made = ends_[last] - startOf(first) - count + replacement.size();
    // With 8192-byte pieces, deleting 15000 bytes from offset 1000 leaves 1384 of the first two.
    // That is under 2048, so the third joins in and one piece of 9576 results.
    if (made < kPieceBytes / 4 && last + 1 < pieces_.size()) ++last;
    std::string text;
    text.reserve(ends_[last] - startOf(first) - count + replacement.size());
    appendTo(text, startOf(first), from - startOf(first));
    text.append(replacement);
    appendTo(text, from + count, ends_[last] - from - count);
    std::vector<Piece> fresh;
    if (text.size() > 2 * kPieceBytes) {
        cut(text, fresh);
    } else if (!text.empty()) {
        fresh.push_back(std::make_shared<std::string>(std::move(text)));
    }
    const auto at = pieces_.erase(pieces_.begin() + std::ptrdiff_t(first), pieces_.begin() + std::ptrdiff_t(last + 1));
    pieces_.insert(at, std::make_move_iterator(fresh.begin()), std::make_move_iterator(fresh.end()));
    // Ends before `first` are still right, as nothing ahead of the edit moved.
    recountEnds(first);
}

void TextPieces::overwrite(std::string_view text) {
    // A shared piece, a list of several, or a buffer of unfit capacity leads to a fresh string,
    // which leaves other holders' text unchanged.
    const bool reuse =
        pieces_.size() == 1 && pieces_.front().use_count() == 1 && fits(pieces_.front()->capacity(), text.size());
    if (reuse) {
        // The last holder may have let go on another thread: what it read comes before this write.
        std::atomic_thread_fence(std::memory_order_acquire);
        const_cast<std::string&>(*pieces_.front()).assign(text);
    } else {
        auto fresh = std::make_shared<std::string>();
        fresh->reserve(roomFor(text.size()));
        fresh->assign(text);
        pieces_.assign(1, std::move(fresh));
    }
    // Both branches leave one piece even for empty text, so it is removed here to keep empty
    // pieces out.
    if (text.empty()) pieces_.clear();
    recountEnds(0);
}

std::size_t TextPieces::pieceAt(std::size_t at) const {
    // Finds the first end greater than `at`. With ends 10 and 15, offset 10 gives piece 1, and
    // offset 15 is past both and is clamped to piece 1. Callers make sure there is at least one
    // piece.
    const auto after = std::upper_bound(ends_.begin(), ends_.end(), at);
    return std::min(std::size_t(after - ends_.begin()), pieces_.size() - 1);
}

void TextPieces::cut(std::string_view text, std::vector<Piece>& out) {
    // Rounds to the nearest number of pieces: 20000 bytes give (20000 + 4096) / 8192 = 2, so two
    // pieces of 10000.
    const std::size_t count = std::max<std::size_t>(1, (text.size() + kPieceBytes / 2) / kPieceBytes);
    for (std::size_t i = 0; i < count; ++i) {
        // Neighbours share a bound, so no byte is lost or repeated, and lengths differ by at most
        // one. Cuts fall at byte offsets and may split a multi-byte character.
        const std::size_t a = text.size() * i / count, b = text.size() * (i + 1) / count;
        if (b > a) out.push_back(std::make_shared<std::string>(text.substr(a, b - a)));
    }
}

// Entries before `from` must already be correct, because the count continues from the last of
// them. `from` may equal the number of pieces, as after the last one is erased.
void TextPieces::recountEnds(std::size_t from) {
    ends_.resize(pieces_.size());
    std::size_t end = startOf(std::min(from, pieces_.size()));
    for (std::size_t i = from; i < pieces_.size(); ++i) ends_[i] = end += pieces_[i]->size();
    size_ = pieces_.empty() ? 0 : ends_.back();
}

} // namespace toolkit
