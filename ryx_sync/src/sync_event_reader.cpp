#include "ryx_sync/src/sync_event_reader.h"

#include "base/ascii.h"
#include "base/json.h"

namespace ryx_sync {

void SyncEventReader::feed(std::string_view chunk) {
    std::size_t start = 0;
    if (afterCr_ && !chunk.empty() && chunk.front() == '\n') start = 1;
    afterCr_ = false;
    while (start < chunk.size()) {
        std::size_t end = chunk.find_first_of("\r\n", start);
        std::string_view piece = chunk.substr(start, end == std::string_view::npos ? end : end - start);
        if (!skipping_) {
            if (partial_.size() + piece.size() > kMaxLineBytes) {
                skipping_ = true;
                partial_.clear();
                ++dropped_;
            } else {
                partial_.append(piece);
            }
        }
        if (end == std::string_view::npos) return;
        if (!skipping_) line(partial_);
        partial_.clear();
        skipping_ = false;
        start = end + 1;
        if (chunk[end] == '\r') {
            if (start < chunk.size() && chunk[start] == '\n') ++start;
            else if (start == chunk.size()) afterCr_ = true;
        }
    }
}

void SyncEventReader::finish() {
    if (!skipping_ && !partial_.empty()) line(partial_);
    partial_.clear();
    skipping_ = false;
}

void SyncEventReader::line(std::string_view text) {
    if (text.empty()) {
        name_.reset();
        return;
    }
    if (text.starts_with("event:")) {
        name_ = std::string(base::trimAscii(text.substr(6)));
        return;
    }
    if (!text.starts_with("data:") || !name_) return;
    auto parsed = base::parseJson(base::trimAscii(text.substr(5)));
    base::Value data = parsed.ok() && parsed->isMap() ? *parsed : base::Value::map();
    std::string name = *name_;
    onEvent_(name, data);
}

} // namespace ryx_sync
