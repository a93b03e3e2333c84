#include "corvane/services/editor/shared_text.h"

#include <cstring>

namespace corvane {

std::shared_ptr<const SharedText::Body> SharedText::Body::of(std::string text) {
    std::vector<Piece> pieces;
    if (!text.empty()) pieces.push_back(std::make_shared<const std::string>(std::move(text)));
    return of(std::move(pieces));
}

std::shared_ptr<const SharedText::Body> SharedText::Body::of(std::vector<Piece> pieces) {
    auto body = std::make_shared<Body>();
    body->ends.reserve(pieces.size());
    for (const Piece& piece : pieces) body->ends.push_back(body->size += piece->size());
    body->pieces = std::move(pieces);
    return body;
}

const std::string& SharedText::Body::joined() const {
    if (pieces.empty()) return none();
    if (pieces.size() == 1) return *pieces.front();
    std::call_once(joinOnce, [this] {
        join.reserve(size);
        for (const Piece& piece : pieces) join.append(*piece);
    });
    return join;
}

std::size_t SharedText::Body::pieceAt(std::size_t at) const {
    const auto after = std::upper_bound(ends.begin(), ends.end(), at);
    return std::min(std::size_t(after - ends.begin()), pieces.size() - 1);
}

bool SharedText::equalAt(std::size_t at, std::string_view what) const {
    if (what.empty()) return true;
    if (!pieced()) return std::string_view(str()).substr(at, what.size()) == what;
    for (std::size_t p = body_->pieceAt(at), done = 0; done < what.size(); ++p) {
        const std::string& piece = *body_->pieces[p];
        const std::size_t from = at + done - body_->startOf(p);
        const std::size_t count = std::min(piece.size() - from, what.size() - done);
        if (std::memcmp(piece.data() + from, what.data() + done, count) != 0) return false;
        done += count;
    }
    return true;
}

std::string SharedText::substr(std::size_t from, std::size_t count) const {
    if (!pieced()) return str().substr(from, count);
    from = std::min(from, size());
    count = std::min(count, size() - from);
    std::string out;
    out.reserve(count);
    for (std::size_t p = body_->pieceAt(from); out.size() < count; ++p) {
        const std::string& piece = *body_->pieces[p];
        const std::size_t at = from + out.size() - body_->startOf(p);
        out.append(piece, at, std::min(piece.size() - at, count - out.size()));
    }
    return out;
}

std::size_t SharedText::findByte(char c, std::size_t from) const {
    if (!pieced()) return str().find(c, from);
    for (std::size_t p = body_->pieceAt(from); from < size(); ++p) {
        const std::string& piece = *body_->pieces[p];
        const std::size_t at = piece.find(c, from - body_->startOf(p));
        if (at != std::string::npos) return body_->startOf(p) + at;
        from = body_->ends[p];
    }
    return std::string::npos;
}

char SharedText::byteAt(std::size_t at) const {
    if (!pieced()) return str()[at];
    const std::size_t p = body_->pieceAt(at);
    return (*body_->pieces[p])[at - body_->startOf(p)];
}

std::string_view SharedText::window(std::size_t from, std::size_t count, std::string& scratch) const {
    from = std::min(from, size());
    count = std::min(count, size() - from);
    if (!pieced()) return std::string_view(str()).substr(from, count);
    const std::size_t p = body_->pieceAt(from);
    if (from + count <= body_->ends[p])
        return std::string_view(*body_->pieces[p]).substr(from - body_->startOf(p), count);
    scratch = substr(from, count);
    return scratch;
}

bool operator==(const SharedText& a, const SharedText& b) {
    if (a.shares(b)) return true;
    if (a.size() != b.size()) return false;
    return SharedText::ends(a, b).prefix == a.size();
}

namespace {

/// Walks a text's pieces from either end: a piece and a place in it.
struct PieceCursor {
    const std::vector<std::shared_ptr<const std::string>>* pieces;
    std::size_t piece = 0;
    std::size_t at = 0; ///< bytes into the piece (from its start forwards, from its end backwards)

    bool done() const { return piece >= pieces->size(); }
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
        // One-piece texts walk as one piece; pieces that are the same object are stepped over whole.
        const std::vector<Piece> ownA = before.pieced() || !before.body_ ? std::vector<Piece>{} : before.body_->pieces;
        const std::vector<Piece> ownB = after.pieced() || !after.body_ ? std::vector<Piece>{} : after.body_->pieces;
        const std::vector<Piece>& a = before.pieced() ? before.body_->pieces : ownA;
        const std::vector<Piece>& b = after.pieced() ? after.body_->pieces : ownB;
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
    // A little room past the text lets the next few keys' texts fit the same buffer.
    const std::size_t room = text.size() + text.size() / 256 + 64;
    const std::string* kept = body && body->pieces.size() == 1 ? body->pieces.front().get() : nullptr;
    if (!kept || body.use_count() != 1 || body->pieces.front().use_count() != 1 || kept->capacity() < text.size() ||
        kept->capacity() > 2 * room) {
        std::string fresh;
        fresh.reserve(room);
        fresh.assign(text);
        return SharedText(std::move(fresh));
    }
    // The answer kept for a pair with the old text no longer holds for the buffer.
    Asked& last = lastAsked();
    auto names = [&body](const std::weak_ptr<const Body>& held) {
        return !held.owner_before(body) && !body.owner_before(held);
    };
    if (names(last.before) || names(last.after)) last = {};
    // The last holder may have let go on another thread: what it read comes before this write.
    std::atomic_thread_fence(std::memory_order_acquire);
    auto& writable = const_cast<Body&>(*body);
    const_cast<std::string&>(*kept).assign(text);
    writable.size = text.size();
    writable.ends = {text.size()};
    if (text.empty()) {
        writable.pieces.clear();
        writable.ends.clear();
    }
    SharedText out;
    out.body_ = std::move(body);
    return out;
}

SharedText SharedText::edited(const SharedText& before, std::string_view after, Ends ends, SharedText& spare) {
    if (after.size() < kPiecedFrom || !before.body_ || before.body_->pieces.empty()) {
        SharedText out = recycled(spare, after);
        knowEnds(before, out, ends);
        return out;
    }
    spare = SharedText();
    const Body& old = *before.body_;
    // A text not yet in pieces (just loaded) is cut into them once, from the new text.
    std::vector<Piece> pieces;
    auto cut = [&pieces, after](std::size_t from, std::size_t to) {
        const std::size_t length = to - from;
        const std::size_t count = std::max<std::size_t>(1, (length + kPieceBytes / 2) / kPieceBytes);
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t a = from + length * i / count, b = from + length * (i + 1) / count;
            if (b > a) pieces.push_back(std::make_shared<const std::string>(after.substr(a, b - a)));
        }
    };
    if (old.pieces.size() == 1) {
        cut(0, after.size());
    } else {
        // The old pieces that hold the changed bytes [prefix, old.size − suffix), or the insertion
        // point, and a neighbour when they are small, are made anew from `after`.
        const std::size_t changedEnd = old.size - ends.suffix;
        std::size_t first = old.pieceAt(ends.prefix);
        if (first > 0 && ends.prefix == old.startOf(first) && changedEnd == ends.prefix) --first;
        std::size_t last = std::max(first, changedEnd > ends.prefix ? old.pieceAt(changedEnd - 1) : first);
        if (old.ends[last] - old.startOf(first) < kPieceBytes / 2) {
            if (last + 1 < old.pieces.size()) {
                ++last;
            } else if (first > 0) {
                --first;
            }
        }
        const std::size_t from = old.startOf(first);
        const std::size_t to = old.ends[last] + after.size() - old.size;
        pieces.reserve(old.pieces.size() + 2);
        pieces.insert(pieces.end(), old.pieces.begin(), old.pieces.begin() + std::ptrdiff_t(first));
        cut(from, to);
        pieces.insert(pieces.end(), old.pieces.begin() + std::ptrdiff_t(last + 1), old.pieces.end());
    }
    SharedText out;
    out.body_ = Body::of(std::move(pieces));
    knowEnds(before, out, ends);
    return out;
}

} // namespace corvane
