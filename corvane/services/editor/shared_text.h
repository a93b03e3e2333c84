#pragma once

// SharedText: an immutable text held by pointer, so that handing it on (to the preview, to the
// edit glow) copies no characters. Made from a string it takes one copy; made from another
// SharedText it shares that one. `ends` compares two of them once for all who follow the same
// edit (the undo steps, the glow).
//
// The text is a toolkit::TextPieces: a long text made by `edited` or `ofPieces` (the code field's
// snapshot at each key) is held in pieces of a few kilobytes, those the edit did not touch shared
// with the text before, so that a key copies a piece rather than the file. Size, compares,
// `substr`, `byteAt` and `window` read the pieces where they lie; `str()` joins them into one
// string the first time it is asked for (once, also across threads) and keeps it while the text
// lives.
//
// A view into the text (`str()`, a `std::string_view` of it) holds only while the viewer holds
// the SharedText it came from: `recycled` writes a new text into a buffer nobody holds any more.

#include "toolkit/text_input/text_pieces.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace corvane {

class SharedText {
public:
    SharedText() = default;
    SharedText(std::string text) : body_(Body::of(toolkit::TextPieces::whole(std::move(text)))) {}
    SharedText(const char* text) : SharedText(std::string(text)) {}

    /// The whole text as one string (joined from its pieces on the first ask).
    const std::string& str() const { return body_ ? body_->joined() : none(); }
    operator const std::string&() const { return str(); }
    operator std::string_view() const { return str(); }
    bool empty() const { return size() == 0; }
    std::size_t size() const { return body_ ? body_->text.size() : 0; }
    bool starts_with(std::string_view start) const { return start.size() <= size() && equalAt(0, start); }
    std::size_t find(std::string_view what, std::size_t from = 0) const { return str().find(what, from); }
    /// Where byte `c` is first found from `from` on (npos for nowhere), looked for where the pieces
    /// lie, without joining them.
    std::size_t findByte(char c, std::size_t from = 0) const { return body_ ? body_->text.find(c, from) : npos(); }
    std::string substr(std::size_t from, std::size_t count = std::string::npos) const;
    /// The byte at `at` (below size()).
    char byteAt(std::size_t at) const { return pieced() ? body_->text.byteAt(at) : str()[at]; }
    /// Bytes [from, from + count) (clamped to the text): a view into the text where they lie in one
    /// piece, else a copy in `scratch`. The view holds while the text and `scratch` do.
    std::string_view window(std::size_t from, std::size_t count, std::string& scratch) const {
        return body_ ? body_->text.window(from, count, scratch) : std::string_view();
    }
    /// Whether the text is held in more than one piece (so that `str()` would join them).
    bool pieced() const { return body_ && body_->text.pieces().size() > 1; }
    /// Whether both hold the very same text object (equal texts made apart do not).
    bool shares(const SharedText& other) const { return body_ == other.body_; }
    /// Equal texts; the same object answers without a compare.
    friend bool operator==(const SharedText& a, const SharedText& b);
    friend bool operator==(const SharedText& a, std::string_view b) { return a.size() == b.size() && a.equalAt(0, b); }
    friend bool operator==(const SharedText& a, const std::string& b) { return a == std::string_view(b); }
    friend bool operator==(const SharedText& a, const char* b) { return a == std::string_view(b); }

    /// How many bytes two texts share at their start, and at their end behind that (the two
    /// never overlap).
    struct Ends {
        std::size_t prefix = 0;
        std::size_t suffix = 0;
    };
    /// The ends `before` and `after` share. The answer for the last pair asked (on this thread) is
    /// kept: a pair of texts never changes, and the followers of one edit ask about the same pair.
    /// Pieces the two share are stepped over without a compare.
    static Ends ends(const SharedText& before, const SharedText& after);
    /// A copy of `text`, written into the buffer of `spare` when nothing else holds that one, so
    /// that a large text taken at every key needs no fresh memory (and no fresh pages) each time.
    /// `spare` is empty afterwards either way.
    static SharedText recycled(SharedText& spare, std::string_view text);
    /// `after`, which is `before` with the bytes between its first `ends.prefix` and last
    /// `ends.suffix` replaced: a long text shares the pieces of `before` outside the change and
    /// copies only the pieces the change touched; a short one is one string, in `spare`'s buffer
    /// as `recycled` writes it. The pair's ends are known to `ends` afterwards.
    static SharedText edited(const SharedText& before, std::string_view after, Ends ends, SharedText& spare);
    /// The text of `pieces`, shared with whoever else holds them (the code field's own pieces):
    /// nothing is copied.
    static SharedText ofPieces(const toolkit::TextPieces& pieces) {
        SharedText out;
        out.body_ = Body::of(pieces);
        return out;
    }
    /// Tells `ends` the answer for a pair whose ends are known already (the text field's own
    /// compare of the same change), so that the first to ask compares nothing.
    static void knowEnds(const SharedText& before, const SharedText& after, Ends ends) {
        if (before.body_ && after.body_) lastAsked() = {before.body_, after.body_, ends};
    }

    /// About this many bytes a piece, and the shortest text held in pieces.
    static constexpr std::size_t kPieceBytes = toolkit::TextPieces::kPieceBytes;
    static constexpr std::size_t kPiecedFrom = toolkit::TextPieces::kPiecedFrom;

private:
    struct Body {
        toolkit::TextPieces text;
        // The pieces joined, made on the first ask. The string of a one-piece text is its piece.
        mutable std::once_flag joinOnce;
        mutable std::string join;

        static std::shared_ptr<const Body> of(toolkit::TextPieces text);
        const std::string& joined() const;
    };

    /// Whether bytes [at, at + what.size()) equal `what` (they lie within the text).
    bool equalAt(std::size_t at, std::string_view what) const { return what.empty() || body_->text.equalAt(at, what); }

    // The last pair asked for. Weak handles keep no text alive, and, held, keep its address from
    // being reused.
    struct Asked {
        std::weak_ptr<const Body> before;
        std::weak_ptr<const Body> after;
        Ends ends;
    };
    static Asked& lastAsked() {
        thread_local Asked last;
        return last;
    }
    static const std::string& none() {
        static const std::string text;
        return text;
    }
    static constexpr std::size_t npos() { return std::string::npos; }

    std::shared_ptr<const Body> body_;
};

} // namespace corvane
