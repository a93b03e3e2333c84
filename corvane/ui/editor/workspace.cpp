#include "corvane/ui/editor/workspace.h"

#include "base/ascii.h"
#include "talvo_core/src/preview/preview_bundle.h"

#include <algorithm>

namespace corvane {

Workspace::Workspace(const Files& files) {
    for (const auto& [path, text] : files) write(path, text);
    if (!files_.empty()) active_ = files_.front().path;
}

Workspace::Files Workspace::files() const {
    Files out;
    out.reserve(files_.size());
    for (const RyxFile& file : files_) out.emplace_back(file.path, file.text);
    return out;
}

std::vector<std::string> Workspace::paths() const {
    std::vector<std::string> out;
    out.reserve(files_.size());
    for (const RyxFile& file : files_) out.push_back(file.path);
    return out;
}

RyxFile* Workspace::file(std::string_view path) {
    auto found = std::find_if(files_.begin(), files_.end(), [&](const RyxFile& file) { return file.path == path; });
    return found == files_.end() ? nullptr : &*found;
}

const RyxFile* Workspace::file(std::string_view path) const { return const_cast<Workspace*>(this)->file(path); }

RyxFile& Workspace::write(const std::string& path, std::string text) {
    if (RyxFile* found = file(path)) {
        found->text = std::move(text);
        return *found;
    }
    files_.push_back({path, std::move(text)});
    return files_.back();
}

bool Workspace::remove(std::string_view path) {
    auto found = std::find_if(files_.begin(), files_.end(), [&](const RyxFile& file) { return file.path == path; });
    if (found == files_.end()) return false;
    files_.erase(found);
    return true;
}

RyxFile* Workspace::active() { return active_ ? file(*active_) : nullptr; }

std::string Workspace::slug(std::string_view name) {
    const std::string lower = base::toLowerAscii(name);
    const bool plain = std::any_of(lower.begin(), lower.end(),
                                   [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); });
    // The preview's slug is the same cut with another word for nothing left.
    return plain ? talvo_core::slugOf(lower) : "screen";
}

} // namespace corvane
