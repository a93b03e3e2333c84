#pragma once

// ShiftedStarts: where each line of a text starts (in any unit), ascending from 0. A key typed
// within one line moves every line behind it by the same amount, so the lines from one line on are
// stored short of their starts by one pending shift: such keys cost one addition each until a key
// lands in another line, which settles the shift (a walk over the lines behind) first.

#include <cstddef>
#include <span>
#include <utility>
#include <vector>

namespace toolkit {

class ShiftedStarts {
public:
    ShiftedStarts() = default;
    explicit ShiftedStarts(std::vector<std::size_t> starts) : stored_(std::move(starts)) {}

    std::size_t size() const { return stored_.size(); }
    std::size_t operator[](std::size_t line) const {
        return line >= shiftFrom_ ? std::size_t(std::ptrdiff_t(stored_[line]) + shift_) : stored_[line];
    }
    std::size_t back() const { return (*this)[stored_.size() - 1]; }
    void set(std::size_t line, std::size_t start) {
        stored_[line] = line >= shiftFrom_ ? std::size_t(std::ptrdiff_t(start) - shift_) : start;
    }
    /// The last line that starts at or before `at`.
    std::size_t lineOf(std::size_t at) const {
        std::size_t low = 0, high = stored_.size(); // the answer lies in [low, high)
        while (high - low > 1) {
            const std::size_t middle = low + (high - low) / 2;
            if ((*this)[middle] <= at) {
                low = middle;
            } else {
                high = middle;
            }
        }
        return low;
    }
    /// Moves the lines from `line` on by `by`.
    void move(std::size_t line, std::ptrdiff_t by) {
        if (by == 0 || line >= stored_.size()) return;
        if (shift_ != 0 && line != shiftFrom_) settle();
        if (shift_ == 0) shiftFrom_ = line;
        shift_ += by;
    }
    /// Holds `count` lines, those behind the current ones starting at 0 until set.
    void resize(std::size_t count) {
        settle();
        stored_.resize(count);
    }
    /// Replaces `removed` lines at `at` with lines starting at `starts`.
    void splice(std::size_t at, std::size_t removed, std::span<const std::size_t> starts) {
        settle();
        const auto from = stored_.begin() + std::ptrdiff_t(at);
        stored_.insert(stored_.erase(from, from + std::ptrdiff_t(removed)), starts.begin(), starts.end());
    }
    /// Stores every start as it is, with no shift.
    void settle() {
        if (shift_ != 0)
            for (std::size_t i = shiftFrom_; i < stored_.size(); ++i)
                stored_[i] = std::size_t(std::ptrdiff_t(stored_[i]) + shift_);
        shiftFrom_ = 0;
        shift_ = 0;
    }

private:
    std::vector<std::size_t> stored_;
    std::size_t shiftFrom_ = 0;
    std::ptrdiff_t shift_ = 0;
};

} // namespace toolkit
