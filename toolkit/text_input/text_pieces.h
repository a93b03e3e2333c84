#pragma once

// TextPieces: a text held in pieces of a few kilobytes, each an immutable string behind a shared
// pointer, with where each piece ends. An edit makes anew only the pieces holding the bytes it
// changes (a piece nobody else holds is edited in place), so its cost follows the edit rather than
// the text; handing the pieces on (a snapshot for other readers) copies pointers, not characters.
// A short text is one piece. Reads go where the bytes lie: a byte, a window of bytes (a view where
// they lie in one piece, else a copy), a search for a byte, a compare, or the whole text joined
// into a string. A copy holds the same pieces (a snapshot that the next edit of either leaves
// alone).

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace toolkit {

class TextPieces {
public:
    using Piece = std::shared_ptr<const std::string>;

    TextPieces() = default;
    explicit TextPieces(std::string_view text) { assign(text); }
    /// `text` held as one piece whatever its length (moved in, not copied); an edit cuts it into
    /// pieces when it is long.
    static TextPieces whole(std::string text);

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    /// The pieces in order, none of them empty (none at all for the empty text).
    const std::vector<Piece>& pieces() const { return pieces_; }

    /// The byte at `at` (below size()).
    char byteAt(std::size_t at) const;
    /// Bytes [from, from + count) (clamped to the text): a view into a piece where they lie in one,
    /// else a copy in `scratch`. The view holds until the next edit and while `scratch` does.
    std::string_view window(std::size_t from, std::size_t count, std::string& scratch) const;
    /// Whether bytes [at, at + what.size()) equal `what` (they lie within the text).
    bool equalAt(std::size_t at, std::string_view what) const;
    /// Where byte `c` is first found from `from` on (npos for nowhere).
    std::size_t find(char c, std::size_t from = 0) const;
    /// Bytes [from, from + count) (clamped) appended to `out`.
    void appendTo(std::string& out, std::size_t from = 0, std::size_t count = std::string::npos) const;
    /// The whole text written over `out` (whose buffer is reused).
    void joinInto(std::string& out) const;
    /// How many bytes the text and `other` share at their start.
    std::size_t commonPrefix(std::string_view other) const;
    /// How many bytes they share at their end, counting no more than `limit`.
    std::size_t commonSuffix(std::string_view other, std::size_t limit) const;

    /// The text anew (cut into pieces when long).
    void assign(std::string_view text);
    /// Bytes [from, from + count) (clamped) replaced with `replacement`.
    void replace(std::size_t from, std::size_t count, std::string_view replacement);
    /// The text anew as one piece whatever its length, written into the buffer of its own one
    /// piece when nobody else holds that and it has room, so that a text taken whole at every key
    /// needs no fresh memory (and no fresh pages) each time.
    void overwrite(std::string_view text);

    /// About this many bytes a piece, and the shortest text held in more than one.
    static constexpr std::size_t kPieceBytes = 8192;
    static constexpr std::size_t kPiecedFrom = 8 * kPieceBytes;

private:
    /// The piece a short text had before its last edit: a copy of the text does not take it.
    struct Spare {
        Piece piece;
        Spare() = default;
        Spare(const Spare&) {}
        Spare(Spare&&) = default;
        Spare& operator=(const Spare&) { return *this; }
        Spare& operator=(Spare&&) = default;
    };

    /// The piece holding byte `at` (the last piece for the end).
    std::size_t pieceAt(std::size_t at) const;
    std::size_t startOf(std::size_t piece) const { return piece == 0 ? 0 : ends_[piece - 1]; }
    /// Whether a piece of `capacity` bytes is fit to be written over with a text of `size`, and
    /// the room a fresh one is given: a little more than the text, so that the next few keys'
    /// texts fit the same buffer.
    static std::size_t roomFor(std::size_t size) { return size + size / 256 + 64; }
    static bool fits(std::size_t capacity, std::size_t size) {
        return capacity >= size && capacity <= 2 * roomFor(size);
    }
    /// Pieces of about kPieceBytes cut from `text`, appended to `out`.
    static void cut(std::string_view text, std::vector<Piece>& out);
    void recountEnds(std::size_t from);

    std::vector<Piece> pieces_;
    Spare spare_;                   ///< written over when nobody holds it any more
    std::vector<std::size_t> ends_; ///< bytes, where each piece ends in the text
    std::size_t size_ = 0;          ///< bytes
};

} // namespace toolkit
