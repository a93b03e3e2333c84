#pragma once

// SharedText: an immutable text held by pointer, so that handing it on (to the preview, to the
// edit glow) copies no characters. Made from a string it takes one copy; made from another
// SharedText it shares that one. `ends` compares two of them once for all who follow the same
// edit (the undo steps, the glow).
//
// A view into the text (`str()`, a `std::string_view` of it) holds only while the viewer holds
// the SharedText it came from: `recycled` writes a new text into a buffer nobody holds any more.

#include "base/utf16.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace corvane {

class SharedText {
public:
    SharedText() = default;
    // The string itself is not const, so that `recycled` may write a spare one that nobody holds.
    SharedText(std::string text) : text_(std::make_shared<std::string>(std::move(text))) {}
    SharedText(const char* text) : SharedText(std::string(text)) {}

    const std::string& str() const { return text_ ? *text_ : none(); }
    operator const std::string&() const { return str(); }
    operator std::string_view() const { return str(); }
    bool empty() const { return str().empty(); }
    std::size_t size() const { return str().size(); }
    bool starts_with(std::string_view start) const { return str().starts_with(start); }
    std::size_t find(std::string_view what, std::size_t from = 0) const { return str().find(what, from); }
    std::string substr(std::size_t from, std::size_t count = std::string::npos) const {
        return str().substr(from, count);
    }
    /// Whether both hold the very same text object (equal texts made apart do not).
    bool shares(const SharedText& other) const { return text_ == other.text_; }
    /// Equal texts; the same object answers without a compare.
    friend bool operator==(const SharedText& a, const SharedText& b) { return a.shares(b) || a.str() == b.str(); }
    friend bool operator==(const SharedText& a, std::string_view b) { return a.str() == b; }
    friend bool operator==(const SharedText& a, const std::string& b) { return a.str() == b; }
    friend bool operator==(const SharedText& a, const char* b) { return a.str() == b; }

    /// How many bytes two texts share at their start, and at their end behind that (the two
    /// never overlap).
    struct Ends {
        std::size_t prefix = 0;
        std::size_t suffix = 0;
    };
    /// The ends `before` and `after` share. The answer for the last pair asked (on this thread) is
    /// kept: a pair of texts never changes, and the followers of one edit ask about the same pair.
    static Ends ends(const SharedText& before, const SharedText& after) {
        Asked& last = lastAsked();
        auto same = [](const std::weak_ptr<const std::string>& kept, const std::shared_ptr<const std::string>& text) {
            return text && !kept.expired() && !kept.owner_before(text) && !text.owner_before(kept);
        };
        if (same(last.before, before.text_) && same(last.after, after.text_)) return last.ends;
        const std::string& a = before.str();
        const std::string& b = after.str();
        Ends found;
        found.prefix = base::commonPrefixLength(a, b);
        found.suffix = base::commonSuffixLength(a, b, std::min(a.size(), b.size()) - found.prefix);
        if (before.text_ && after.text_) last = {before.text_, after.text_, found};
        return found;
    }
    /// A copy of `text`, written into the buffer of `spare` when nothing else holds that one, so
    /// that a large text taken at every key needs no fresh memory (and no fresh pages) each time.
    /// `spare` is empty afterwards either way.
    static SharedText recycled(SharedText& spare, std::string_view text) {
        std::shared_ptr<const std::string> kept = std::move(spare.text_);
        // A little room past the text lets the next few keys' texts fit the same buffer.
        const std::size_t room = text.size() + text.size() / 256 + 64;
        if (!kept || kept.use_count() != 1 || kept->capacity() < text.size() || kept->capacity() > 2 * room) {
            std::string fresh;
            fresh.reserve(room);
            fresh.assign(text);
            return SharedText(std::move(fresh));
        }
        // The answer kept for a pair with the old text no longer holds for the buffer.
        Asked& last = lastAsked();
        auto names = [&kept](const std::weak_ptr<const std::string>& held) {
            return !held.owner_before(kept) && !kept.owner_before(held);
        };
        if (names(last.before) || names(last.after)) last = {};
        // The last holder may have let go on another thread: what it read comes before this write.
        std::atomic_thread_fence(std::memory_order_acquire);
        const_cast<std::string&>(*kept).assign(text);
        SharedText out;
        out.text_ = std::move(kept);
        return out;
    }
    /// Tells `ends` the answer for a pair whose ends are known already (the text field's own
    /// compare of the same change), so that the first to ask compares nothing.
    static void knowEnds(const SharedText& before, const SharedText& after, Ends ends) {
        if (before.text_ && after.text_) lastAsked() = {before.text_, after.text_, ends};
    }

private:
    // The last pair asked for. Weak handles keep no text alive, and, held, keep its address from
    // being reused.
    struct Asked {
        std::weak_ptr<const std::string> before;
        std::weak_ptr<const std::string> after;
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

    std::shared_ptr<const std::string> text_;
};

} // namespace corvane
