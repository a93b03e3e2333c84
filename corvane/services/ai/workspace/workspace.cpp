#include "corvane/services/ai/workspace/workspace.h"

#include <algorithm>

namespace corvane {

Workspace::Workspace(const Files& files) {
    for (const auto& [path, text] : files) write(path, text);
    if (!files_.empty()) active_ = files_.front().path;
}

Workspace::Files Workspace::files() const {
    Files out;
    out.reserve(files_.size());
    for (const RyxFile& file : files_) out.emplace_back(file.path, file.text.str());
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

RyxFile& Workspace::write(const std::string& path, SharedText text) {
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
    const bool wasActive = active_ && *active_ == path;
    files_.erase(found);
    if (wasActive) active_ = files_.empty() ? std::nullopt : std::optional<std::string>(files_.front().path);
    return true;
}

RyxFile* Workspace::active() { return active_ ? file(*active_) : nullptr; }

const RyxFile* Workspace::active() const { return active_ ? file(*active_) : nullptr; }

std::string Workspace::slug(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    bool pendingHyphen = false;
    for (char c : name) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        const bool kept = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (!kept) {
            pendingHyphen = !out.empty();
            continue;
        }
        if (pendingHyphen) out += '-';
        pendingHyphen = false;
        out += c;
    }
    return out.empty() ? "screen" : out;
}

std::string Workspace::uniquePath(std::string_view name) const {
    const std::string base = slug(name);
    std::string candidate = base + ".ryx";
    for (int n = 2; has(candidate); ++n) candidate = base + "-" + std::to_string(n) + ".ryx";
    return candidate;
}

} // namespace corvane
