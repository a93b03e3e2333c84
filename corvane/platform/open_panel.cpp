#include "corvane/platform/open_panel.h"

#include "base/error.h"
#include "base/log.h"
#include "corvane/platform/file_selector.h"

namespace corvane {

base::Task<std::optional<std::string>> OpenPanel::choose() {
    try {
        co_return co_await chooseFolder();
    } catch (const base::Exception& error) {
        base::log("OpenPanel", std::string("The folder dialog failed: ") + error.what());
    }
    co_return std::nullopt;
}

base::Task<std::optional<std::string>> OpenPanel::chooseFolder() {
    FileSelector::FolderOptions options; // a named local: GCC 12 frees a temporary argument twice here
    co_return co_await FileSelector::current().chooseFolder(std::move(options));
}

base::Task<std::optional<std::string>> OpenPanel::chooseFile(std::vector<std::string> extensions, std::string label) {
    FileSelector::OpenOptions options;
    if (!extensions.empty()) {
        FileFilter filter;
        filter.name = std::move(label);
        for (const auto& extension : extensions) {
            filter.patterns.push_back("*." + (extension.starts_with('.') ? extension.substr(1) : extension));
        }
        options.filters.push_back(std::move(filter));
    }
    co_return co_await FileSelector::current().openFile(std::move(options));
}

base::Task<std::optional<std::string>> OpenPanel::chooseSaveLocation() {
    FileSelector::SaveOptions options;
    options.suggestedName = "upload.jks";
    co_return co_await FileSelector::current().saveFile(std::move(options));
}

} // namespace corvane
