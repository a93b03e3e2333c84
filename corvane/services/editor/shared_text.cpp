#include "corvane/services/editor/shared_text.h"

#include "base/utf16.h"

#include <algorithm>
#include <atomic>
#include <vector>

namespace corvane {

std::shared_ptr<const SharedText::Body> SharedText::Body::of(toolkit::TextPieces text) {
    auto body = std::make_shared<Body>();
    body->text = std::move(text);
    return body;
}

const std::string& SharedText::Body::joined() const {
    const std::vector<toolkit::TextPieces::Piece>& pieces = text.pieces();
    if (pieces.empty()) return none();
    if (pieces.size() == 1) return *pieces.front();
    std::call_once(joinOnce, [this] { text.joinInto(join); });
    return join;
}

std::string SharedText::substr(std::size_t from, std::size_t count) const {
    if (!pieced()) return str().substr(from, count);
    std::string out;
    body_->text.appendTo(out, from, count);
    return out;
}

bool operator==(const SharedText& a, const SharedText& b) {
    if (a.shares(b)) return true;
    if (a.size() != b.size()) return false;
    return SharedText::ends(a, b).prefix == a.size();
}

namespace {

using Piece = toolkit::TextPieces::Piece;

/// Walks a text's pieces from its start: a piece and a place in it.
struct PieceCursor {
    const std::vector<Piece>* pieces;
    std::size_t piece = 0;
    std::size_t at = 0; ///< bytes into the piece

    const std::string& text() const { return *(*pieces)[piece]; }
    std::size_t left() const { return text().size() - at; }
    void advance(std::size_t count) {
        at += count;
        if (at == text().size()) {
            ++piece;
            at = 0;
        }
    }
};

const std::vector<Piece>& noPieces() {
    static const std::vector<Piece> none;
    return none;
}

} // namespace

SharedText::Ends SharedText::ends(const SharedText& before, const SharedText& after) {
    Asked& last = lastAsked();
    auto same = [](const std::weak_ptr<const Body>& kept, const std::shared_ptr<const Body>& body) {
        return body && !kept.expired() && !kept.owner_before(body) && !body.owner_before(kept);
    };
    if (same(last.before, before.body_) && same(last.after, after.body_)) return last.ends;
    Ends found;
    if (!before.pieced() && !after.pieced()) {
        const std::string& a = before.str();
        const std::string& b = after.str();
        found.prefix = base::commonPrefixLength(a, b);
        found.suffix = base::commonSuffixLength(a, b, std::min(a.size(), b.size()) - found.prefix);
    } else {
        // Pieces that are the same object are stepped over whole.
        const std::vector<Piece>& a = before.body_ ? before.body_->text.pieces() : noPieces();
        const std::vector<Piece>& b = after.body_ ? after.body_->text.pieces() : noPieces();
        const std::size_t most = std::min(before.size(), after.size());
        // From the start.
        PieceCursor x{&a}, y{&b};
        while (found.prefix < most) {
            if (x.at == 0 && y.at == 0 && a[x.piece] == b[y.piece]) {
                found.prefix += a[x.piece]->size();
                ++x.piece;
                ++y.piece;
                continue;
            }
            const std::size_t count = std::min(x.left(), y.left());
            const std::size_t equal = base::commonPrefixLength(std::string_view(x.text()).substr(x.at, count),
                                                               std::string_view(y.text()).substr(y.at, count));
            found.prefix += equal;
            if (equal < count) break;
            x.advance(count);
            y.advance(count);
        }
        found.prefix = std::min(found.prefix, most);
        // From the end, over what the prefix left.
        const std::size_t limit = most - found.prefix;
        auto backwards = [](const std::vector<Piece>& pieces, std::size_t index) -> const std::string& {
            return *pieces[pieces.size() - 1 - index];
        };
        std::size_t xp = 0, xa = 0, yp = 0, ya = 0;
        while (found.suffix < limit && xp < a.size() && yp < b.size()) {
            if (xa == 0 && ya == 0 && a[a.size() - 1 - xp] == b[b.size() - 1 - yp] &&
                found.suffix + a[a.size() - 1 - xp]->size() <= limit) {
                found.suffix += a[a.size() - 1 - xp]->size();
                ++xp;
                ++yp;
                continue;
            }
            const std::string& s = backwards(a, xp);
            const std::string& t = backwards(b, yp);
            const std::size_t count = std::min({s.size() - xa, t.size() - ya, limit - found.suffix});
            std::size_t equal = 0;
            while (equal < count && s[s.size() - 1 - xa - equal] == t[t.size() - 1 - ya - equal]) ++equal;
            found.suffix += equal;
            if (equal < count) break;
            xa += count;
            ya += count;
            if (xa == s.size()) {
                ++xp;
                xa = 0;
            }
            if (ya == t.size()) {
                ++yp;
                ya = 0;
            }
        }
    }
    if (before.body_ && after.body_) last = {before.body_, after.body_, found};
    return found;
}

SharedText SharedText::recycled(SharedText& spare, std::string_view text) {
    std::shared_ptr<const Body> body = std::move(spare.body_);
    if (!body || body.use_count() != 1) {
        toolkit::TextPieces fresh;
        fresh.overwrite(text);
        SharedText out;
        out.body_ = Body::of(std::move(fresh));
        return out;
    }
    // The answer kept for a pair with the old text no longer holds for the buffer.
    Asked& last = lastAsked();
    auto names = [&body](const std::weak_ptr<const Body>& held) {
        return !held.owner_before(body) && !body.owner_before(held);
    };
    if (names(last.before) || names(last.after)) last = {};
    // The last holder may have let go on another thread: what it read comes before this write.
    std::atomic_thread_fence(std::memory_order_acquire);
    // Nobody else holds the text: its one piece is written over where it has room. A one-piece
    // text reads no joined string, so the one it may have had goes.
    auto& writable = const_cast<Body&>(*body);
    writable.text.overwrite(text);
    std::string().swap(writable.join);
    SharedText out;
    out.body_ = std::move(body);
    return out;
}

SharedText SharedText::edited(const SharedText& before, std::string_view after, Ends ends, SharedText& spare) {
    if (after.size() < kPiecedFrom || !before.body_ || before.body_->text.empty()) {
        SharedText out = recycled(spare, after);
        knowEnds(before, out, ends);
        return out;
    }
    spare = SharedText();
    const toolkit::TextPieces& old = before.body_->text;
    toolkit::TextPieces pieces;
    if (old.pieces().size() == 1) {
        // A text not yet in pieces (just loaded) is cut into them once, from the new text.
        pieces.assign(after);
    } else {
        // The pieces outside the change are shared with the text before; those it touched are
        // made anew.
        pieces = old;
        const std::size_t changed = old.size() - ends.prefix - ends.suffix;
        pieces.replace(ends.prefix, changed, after.substr(ends.prefix, after.size() - ends.prefix - ends.suffix));
    }
    SharedText out;
    out.body_ = Body::of(std::move(pieces));
    knowEnds(before, out, ends);
    return out;
}

} // namespace corvane
