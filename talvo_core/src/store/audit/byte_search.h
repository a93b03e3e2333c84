#pragma once

// Plain byte searches for names inside binary files: `containsBytes` over bytes in memory, and
// `ByteSearch`, the same for several names over a stream fed in pieces (a file or a ZIP entry of any
// size), keeping only the last few bytes of each piece so that a name across two pieces is found.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace talvo_core {

/// Whether `needle` occurs in `haystack`; an empty needle is always found.
bool containsBytes(std::string_view haystack, std::string_view needle);

class ByteSearch {
public:
    explicit ByteSearch(std::vector<std::string> needles);

    /// Searches the next piece of the stream for the needles not found yet.
    void feed(std::string_view piece);
    bool found(std::size_t index) const { return found_[index]; }
    bool allFound() const { return remaining_ == 0; }

private:
    std::vector<std::string> needles_;
    std::vector<bool> found_;
    std::size_t remaining_ = 0;
    std::size_t overlap_ = 0; // the longest needle's length less one
    std::string tail_;        // the stream's last `overlap_` bytes so far
};

/// Which of `needles` occur in the file at `path`, read in pieces; all false when it cannot be read.
std::vector<bool> fileContains(const std::string& path, const std::vector<std::string>& needles);

} // namespace talvo_core
