#include "corvane/ui/editor/edit_glow.h"

#include "base/utf16.h"

#include <algorithm>
#include <cstring>

namespace corvane {

namespace {

bool isBlank(char32_t c) { return c == 9 || c == 10 || c == 13 || c == 32; }

bool isContinuation(std::string_view text, std::size_t at) {
    return at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;
}

std::size_t unitsOf(char32_t c) { return c >= 0x10000 ? 2 : 1; }

// Newest first; for equal times the later character first.
bool newer(const std::pair<std::uint32_t, base::Duration>& a, const std::pair<std::uint32_t, base::Duration>& b) {
    if (a.second != b.second) return a.second > b.second;
    return a.first > b.first;
}

} // namespace

EditGlow::EditGlow() : start_(base::Clock::current().now()) {}

base::Duration EditGlow::now() const { return base::Clock::current().now() - start_; }

void EditGlow::scanInk(std::string_view text, std::size_t from, std::size_t to, std::size_t unit,
                       std::vector<Ink>& out) {
    std::size_t at = from;
    while (at < to) {
        const unsigned char byte = static_cast<unsigned char>(text[at]);
        if (byte < 0x80) {
            if (!isBlank(byte)) out.push_back({std::uint32_t(at), std::uint32_t(unit), char32_t(byte)});
            ++at;
            ++unit;
            continue;
        }
        const base::DecodedCodePoint point = base::decodeUtf8(text, at);
        out.push_back({std::uint32_t(at), std::uint32_t(unit), point.value});
        unit += unitsOf(point.value);
        at += std::max<std::size_t>(point.length, 1);
    }
}

EditGlow::Ink EditGlow::inkAt(std::size_t k) const {
    if (k < front_.size()) return front_[k];
    const Ink& from = back_[back_.size() - 1 - (k - front_.size())];
    return {std::uint32_t(text_.str().size() - from.byte), std::uint32_t(units_ - from.unit), from.c};
}

// The new ink is found without decoding the whole text: the bytes the two texts share at their
// ends keep their ink, and only the middle is scanned. The glow's own comparison then runs on
// the ink, from those shared ends on.
void EditGlow::track(SharedText text, bool reset) {
    const std::string_view before(text_.str()), after(text.str());
    const SharedText::Ends ends = SharedText::ends(text_, text);
    std::size_t head = ends.prefix;
    if (head == before.size() && head == after.size()) return;
    while (head > 0 && (isContinuation(before, head) || isContinuation(after, head))) --head;
    // The shared end as far as the (maybe earlier) head allows: it grows past the one found only
    // when that one stopped at the first head.
    const std::size_t most = std::min(before.size(), after.size()) - head;
    std::size_t tail = ends.suffix;
    if (tail == std::min(before.size(), after.size()) - ends.prefix)
        while (tail < most && before[before.size() - 1 - tail] == after[after.size() - 1 - tail]) ++tail;
    while (tail > 0 && isContinuation(after, after.size() - tail)) --tail;

    // Split the old ink at the change: the head's ink in `front_`, the tail's in `back_`, the
    // replaced middle's aside (in text order) for the comparison below.
    const std::size_t oldCount = inkCount();
    std::vector<Ink> dropped, droppedLater;
    while (!front_.empty() && front_.back().byte >= head) {
        Ink ink = front_.back();
        front_.pop_back();
        if (before.size() - ink.byte <= tail) {
            back_.push_back({std::uint32_t(before.size() - ink.byte), std::uint32_t(units_ - ink.unit), ink.c});
        } else {
            dropped.push_back(ink);
        }
    }
    std::reverse(dropped.begin(), dropped.end());
    while (!back_.empty() && back_.back().byte > tail) {
        const Ink ink = back_.back();
        back_.pop_back();
        const Ink fromStart{std::uint32_t(before.size() - ink.byte), std::uint32_t(units_ - ink.unit), ink.c};
        if (fromStart.byte < head) {
            front_.push_back(fromStart);
        } else {
            droppedLater.push_back(fromStart);
        }
    }
    dropped.insert(dropped.end(), droppedLater.begin(), droppedLater.end());
    const std::size_t keptHead = front_.size();
    const std::size_t keptTail = back_.size();

    // Everything between the last ink character and `head` is blank, one unit a byte.
    std::size_t headUnit = head;
    if (keptHead > 0) {
        const Ink& last = front_.back();
        const std::size_t end = last.byte + std::max<std::size_t>(base::decodeUtf8(before, last.byte).length, 1);
        headUnit = last.unit + unitsOf(last.c) + (head - end);
    }
    scanInk(after, head, after.size() - tail, headUnit, front_);
    units_ = units_ + base::utf16Length(after.substr(head, after.size() - tail - head)) -
             base::utf16Length(before.substr(head, before.size() - tail - head));

    if (reset) {
        times_.clear();
    } else {
        const std::size_t newCount = inkCount();
        // The old and the new ink around the change; the shared parts are the same in both.
        auto oldChar = [&](std::size_t k) {
            if (k < keptHead) return front_[k].c;
            if (k < keptHead + dropped.size()) return dropped[k - keptHead].c;
            return back_[oldCount - 1 - k].c;
        };
        auto newChar = [&](std::size_t k) {
            if (k < front_.size()) return front_[k].c;
            return back_[newCount - 1 - k].c;
        };
        std::size_t prefix = keptHead;
        while (prefix < oldCount && prefix < newCount && oldChar(prefix) == newChar(prefix)) ++prefix;
        const std::size_t room = std::min(oldCount - prefix, newCount - prefix);
        std::size_t suffix = std::min(keptTail, room);
        while (suffix < room && oldChar(oldCount - 1 - suffix) == newChar(newCount - 1 - suffix)) ++suffix;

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
    notifyListeners();
}

std::vector<EditGlow::Recent> EditGlow::recent() const {
    std::vector<std::pair<std::uint32_t, base::Duration>> live;
    live.reserve(times_.size());
    for (const auto& entry : times_) {
        if (entry.first < inkCount()) live.push_back(entry);
    }
    std::sort(live.begin(), live.end(), newer);
    const base::Duration at = now();
    std::vector<Recent> out;
    out.reserve(live.size());
    for (const auto& [index, written] : live) {
        const Ink ink = inkAt(index);
        out.push_back({at - written, int(ink.unit), ink.c});
    }
    return out;
}

} // namespace corvane
