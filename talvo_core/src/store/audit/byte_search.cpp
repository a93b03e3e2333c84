#include "talvo_core/src/store/audit/byte_search.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

namespace talvo_core {

namespace {

constexpr std::size_t kSearchPiece = 1 << 20;

} // namespace

bool containsBytes(std::string_view haystack, std::string_view needle) {
    return haystack.find(needle) != std::string_view::npos;
}

ByteSearch::ByteSearch(std::vector<std::string> needles)
    : needles_(std::move(needles)), found_(needles_.size(), false), remaining_(needles_.size()) {
    for (std::size_t index = 0; index < needles_.size(); ++index) {
        if (needles_[index].empty()) {
            found_[index] = true;
            --remaining_;
        }
        overlap_ = std::max(overlap_, needles_[index].empty() ? 0 : needles_[index].size() - 1);
    }
}

void ByteSearch::feed(std::string_view piece) {
    if (remaining_ == 0 || piece.empty()) return;
    // A needle that starts in the tail ends within the first `overlap_` bytes of the piece.
    std::string seam = tail_;
    seam.append(piece.substr(0, std::min(piece.size(), overlap_)));
    for (std::size_t index = 0; index < needles_.size(); ++index) {
        if (found_[index]) continue;
        if (containsBytes(seam, needles_[index]) || containsBytes(piece, needles_[index])) {
            found_[index] = true;
            --remaining_;
        }
    }
    if (piece.size() >= overlap_) {
        tail_.assign(piece.substr(piece.size() - overlap_));
    } else {
        tail_.append(piece);
        tail_.erase(0, tail_.size() - std::min(tail_.size(), overlap_));
    }
}

std::vector<bool> fileContains(const std::string& path, const std::vector<std::string>& needles) {
    ByteSearch search(needles);
    // Only a plain file is read: no link, and no pipe or device that would never end.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return std::vector<bool>(needles.size(), false);
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return std::vector<bool>(needles.size(), false);
    }
    std::unique_ptr<char[]> buffer(new char[kSearchPiece]);
    bool failed = false;
    while (!search.allFound()) {
        ssize_t n = ::read(fd, buffer.get(), kSearchPiece);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) failed = true;
        if (n <= 0) break;
        search.feed(std::string_view(buffer.get(), static_cast<std::size_t>(n)));
    }
    ::close(fd);
    std::vector<bool> found(needles.size(), false);
    if (failed) return found;
    for (std::size_t index = 0; index < needles.size(); ++index) found[index] = search.found(index);
    return found;
}

} // namespace talvo_core
