#include "corvane/ui/editor/edit_glow.h"

#include "base/utf16.h"

#include <algorithm>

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

// The new ink is found without decoding the whole text: the bytes the two texts share at their
// ends keep their ink (the tail's moved by the change's length), and only the middle is scanned.
// The glow's own comparison then runs on the ink, from those shared ends on.
void EditGlow::track(const std::string& text, bool reset) {
    if (text == text_) return;
    const std::string_view before(text_), after(text);
    const std::size_t shorter = std::min(before.size(), after.size());
    std::size_t head = std::size_t(
        std::mismatch(before.begin(), before.begin() + std::ptrdiff_t(shorter), after.begin()).first - before.begin());
    while (head > 0 && (isContinuation(before, head) || isContinuation(after, head))) --head;
    std::size_t tail = 0;
    while (tail < shorter - head && before[before.size() - 1 - tail] == after[after.size() - 1 - tail]) ++tail;
    while (tail > 0 && isContinuation(after, after.size() - tail)) --tail;

    const auto byByte = [](const Ink& ink, std::size_t byte) { return ink.byte < byte; };
    const std::size_t keptHead = std::size_t(std::lower_bound(ink_.begin(), ink_.end(), head, byByte) - ink_.begin());
    const std::size_t keptTail =
        std::size_t(std::lower_bound(ink_.begin(), ink_.end(), before.size() - tail, byByte) - ink_.begin());
    // Everything between the last ink character and `head` is blank, one unit a byte.
    std::size_t headUnit = head;
    if (keptHead > 0) {
        const Ink& last = ink_[keptHead - 1];
        const std::size_t end = last.byte + std::max<std::size_t>(base::decodeUtf8(before, last.byte).length, 1);
        headUnit = last.unit + unitsOf(last.c) + (head - end);
    }
    std::vector<Ink> ink;
    ink.reserve(ink_.size() + (after.size() > before.size() ? after.size() - before.size() : 0));
    ink.insert(ink.end(), ink_.begin(), ink_.begin() + std::ptrdiff_t(keptHead));
    scanInk(after, head, after.size() - tail, headUnit, ink);
    const std::ptrdiff_t byteShift = std::ptrdiff_t(after.size()) - std::ptrdiff_t(before.size());
    const std::ptrdiff_t unitShift =
        std::ptrdiff_t(base::utf16Length(after.substr(head, after.size() - tail - head))) -
        std::ptrdiff_t(base::utf16Length(before.substr(head, before.size() - tail - head)));
    for (std::size_t k = keptTail; k < ink_.size(); ++k) {
        const Ink& moved = ink_[k];
        ink.push_back({std::uint32_t(std::ptrdiff_t(moved.byte) + byteShift),
                       std::uint32_t(std::ptrdiff_t(moved.unit) + unitShift), moved.c});
    }

    if (reset) {
        times_.clear();
    } else {
        const std::size_t oldCount = ink_.size(), newCount = ink.size();
        std::size_t prefix = keptHead;
        while (prefix < oldCount && prefix < newCount && ink_[prefix].c == ink[prefix].c) ++prefix;
        const std::size_t room = std::min(oldCount - prefix, newCount - prefix);
        std::size_t suffix = std::min(oldCount - keptTail, room);
        while (suffix < room && ink_[oldCount - 1 - suffix].c == ink[newCount - 1 - suffix].c) ++suffix;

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
    text_ = text;
    units_ = std::size_t(std::ptrdiff_t(units_) + unitShift);
    ink_ = std::move(ink);
    notifyListeners();
}

std::vector<EditGlow::Recent> EditGlow::recent() const {
    std::vector<std::pair<std::uint32_t, base::Duration>> live;
    live.reserve(times_.size());
    for (const auto& entry : times_) {
        if (entry.first < ink_.size()) live.push_back(entry);
    }
    std::sort(live.begin(), live.end(), newer);
    const base::Duration at = now();
    std::vector<Recent> out;
    out.reserve(live.size());
    for (const auto& [index, written] : live) out.push_back({at - written, int(ink_[index].unit), ink_[index].c});
    return out;
}

} // namespace corvane
