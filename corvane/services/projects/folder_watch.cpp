#include "corvane/services/projects/folder_watch.h"

#include "base/guarded.h"
#include "corvane/services/projects/folder_files.h"

#include <gio/gio.h>

#include <filesystem>
#include <map>
#include <system_error>

namespace corvane {

namespace {

namespace fs = std::filesystem;

/// Bounds the monitors of one tree, so a huge folder cannot exhaust the system's watches.
constexpr std::size_t kMostFolders = 4000;

class GioFolderWatch final : public FolderWatch {
public:
    GioFolderWatch(const std::string& folder, Listener listener) : listener_(std::move(listener)) { addTree(folder); }

    ~GioFolderWatch() override {
        for (auto& [path, monitor] : monitors_) {
            g_signal_handlers_disconnect_by_data(monitor, this);
            g_file_monitor_cancel(monitor);
            g_object_unref(monitor);
        }
    }

private:
    void addTree(const fs::path& top) {
        addFolder(top);
        std::error_code error;
        fs::recursive_directory_iterator it(top, fs::directory_options::skip_permission_denied, error);
        for (fs::recursive_directory_iterator end; !error && it != end; it.increment(error)) {
            std::error_code kindError;
            if (!it->is_directory(kindError) || it->is_symlink(kindError)) continue;
            if (FolderFiles::isSkippedFolder(it->path().filename().string())) {
                it.disable_recursion_pending();
                continue;
            }
            addFolder(it->path());
        }
    }

    void addFolder(const fs::path& folder) {
        if (monitors_.size() >= kMostFolders || monitors_.contains(folder.string())) return;
        GFile* file = g_file_new_for_path(folder.c_str());
        GFileMonitor* monitor = g_file_monitor_directory(file, G_FILE_MONITOR_WATCH_MOVES, nullptr, nullptr);
        g_object_unref(file);
        if (!monitor) return;
        g_signal_connect(monitor, "changed", G_CALLBACK(&GioFolderWatch::changed), this);
        monitors_.emplace(folder.string(), monitor);
    }

    static void changed(GFileMonitor*, GFile* file, GFile* other, GFileMonitorEvent event, gpointer data) {
        base::guarded("FolderWatch", "A folder change could not be handled", [&] {
            auto* self = static_cast<GioFolderWatch*>(data);
            self->report(file, event == G_FILE_MONITOR_EVENT_CREATED || event == G_FILE_MONITOR_EVENT_MOVED_IN);
            if (other && (event == G_FILE_MONITOR_EVENT_RENAMED || event == G_FILE_MONITOR_EVENT_MOVED_OUT ||
                          event == G_FILE_MONITOR_EVENT_MOVED_IN)) {
                self->report(other, event == G_FILE_MONITOR_EVENT_RENAMED);
            }
        });
    }

    void report(GFile* file, bool mayBeNewFolder) {
        char* raw = g_file_get_path(file);
        if (!raw) return;
        std::string path(raw);
        g_free(raw);
        std::error_code error;
        if (mayBeNewFolder && fs::is_directory(path, error) && !fs::is_symlink(path, error) &&
            !FolderFiles::isSkippedFolder(fs::path(path).filename().string())) {
            addTree(path);
        }
        listener_(path);
    }

    Listener listener_;
    std::map<std::string, GFileMonitor*> monitors_;
};

} // namespace

FolderWatch::~FolderWatch() = default;

std::unique_ptr<FolderWatch> FolderWatch::start(const std::string& folder, Listener listener) {
    return std::make_unique<GioFolderWatch>(folder, std::move(listener));
}

} // namespace corvane
