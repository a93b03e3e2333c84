#include "talvoapps/src/document/include_loader.h"

#include "base/files.h"
#include "base/hook.h"
#include "ryx_markup/text_check.h"

#include <algorithm>
#include <system_error>

namespace talvoapps {

IncludeLoader::~IncludeLoader() = default;

namespace {

DocumentSource& currentSource() {
    static DocumentSource source;
    static const std::uint64_t joined = base::ResettableState::join("DocumentSource", [] { source = {}; });
    (void)joined;
    return source;
}

} // namespace

void DocumentSource::set(DocumentSource source) { currentSource() = std::move(source); }

const DocumentSource& DocumentSource::current() { return currentSource(); }

FolderIncludeLoader::FolderIncludeLoader(std::filesystem::path folder, std::string root)
    : folder_(std::move(folder)), root_(root.empty() ? folder_.string() : std::move(root)) {
    while (root_.size() > 1 && root_.ends_with('/')) root_.pop_back();
}

FolderIncludeLoader::~FolderIncludeLoader() = default;

base::Task<base::Result<std::string>> FolderIncludeLoader::load(std::string path) { co_return read(path); }

base::Result<std::string> FolderIncludeLoader::read(const std::string& path) const {
    std::string prefix = root_ == "/" ? "/" : root_ + "/";
    if (!path.starts_with(prefix)) return base::Error("The include " + path + " lies outside the include folder.");
    std::filesystem::path relative(path.substr(prefix.size()));
    for (const auto& part : relative) {
        if (part == "..") return base::Error("The include " + path + " lies outside the include folder.");
    }
    std::error_code error;
    std::filesystem::path folder = std::filesystem::weakly_canonical(folder_, error);
    if (error) return base::Error("The include folder " + folder_.string() + " could not be read.");
    std::filesystem::path file = std::filesystem::weakly_canonical(folder_ / relative, error);
    if (error) return base::Error("The include " + path + " could not be read.");
    auto [folderEnd, fileIt] = std::mismatch(folder.begin(), folder.end(), file.begin(), file.end());
    if (folderEnd != folder.end()) return base::Error("The include " + path + " lies outside the include folder.");
    base::Result<std::string> text = base::readFile(file);
    if (!text) return text;
    if (std::optional<std::string> refusal = ryx_markup::refusalOfNonText(path, *text)) return base::Error(*refusal);
    return text;
}

} // namespace talvoapps
