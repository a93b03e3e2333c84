#include "corvane/platform/file_selector.h"

#include "base/guarded.h"
#include "toolkit/host/gtk_host.h"

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <utility>

namespace corvane {

namespace {

/// The window the dialog belongs to: the top level of the program's view, when there is one.
GtkWindow* programWindow() {
    toolkit::GtkHost* host = toolkit::GtkHost::current();
    if (!host || !host->widget()) return nullptr;
    GtkWidget* top = gtk_widget_get_toplevel(host->widget());
    return top && GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
}

void addFilters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
    for (const FileFilter& filter : filters) {
        GtkFileFilter* gtkFilter = gtk_file_filter_new();
        gtk_file_filter_set_name(gtkFilter, filter.name.c_str());
        for (const std::string& pattern : filter.patterns) gtk_file_filter_add_pattern(gtkFilter, pattern.c_str());
        gtk_file_chooser_add_filter(chooser, gtkFilter);
    }
}

void setInitialFolder(GtkFileChooser* chooser, const std::string& folder) {
    if (!folder.empty()) gtk_file_chooser_set_current_folder(chooser, folder.c_str());
}

using Answer = base::Completer<std::vector<std::string>>;

void onResponse(GtkNativeDialog* dialog, gint response, gpointer data) {
    std::unique_ptr<Answer> answer(static_cast<Answer*>(data));
    bool answered = base::guarded("FileSelector", "A chooser answer failed", [&] {
        std::vector<std::string> paths;
        if (response == GTK_RESPONSE_ACCEPT) {
            GSList* filenames = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
            for (GSList* item = filenames; item; item = item->next) {
                if (item->data) paths.emplace_back(static_cast<const char*>(item->data));
            }
            g_slist_free_full(filenames, g_free);
        }
        answer->complete(std::move(paths));
    });
    if (!answered) answer->complete(std::vector<std::string>{});
    g_object_unref(dialog);
}

/// Shows one native chooser and completes with its paths, or none when cancelled or closed.
base::Task<std::vector<std::string>> runChooserMany(GtkFileChooserAction action, std::string title, std::string accept,
                                                    std::function<void(GtkFileChooser*)> setUp) {
    GtkFileChooserNative* native =
        gtk_file_chooser_native_new(title.c_str(), programWindow(), action, accept.c_str(), "_Cancel");
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
    setUp(GTK_FILE_CHOOSER(native));
    Answer completer;
    base::Task<std::vector<std::string>> answer = completer.task();
    // The dialog and the answer live until the response; a dropped task only misses it.
    g_signal_connect(native, "response", G_CALLBACK(onResponse), new Answer(completer));
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
    co_return co_await std::move(answer);
}

/// The one path of a chooser that picks one, or none.
base::Task<std::optional<std::string>> runChooser(GtkFileChooserAction action, std::string title, std::string accept,
                                                  std::function<void(GtkFileChooser*)> setUp) {
    std::vector<std::string> paths =
        co_await runChooserMany(action, std::move(title), std::move(accept), std::move(setUp));
    if (paths.empty()) co_return std::nullopt;
    co_return std::move(paths.front());
}

class GtkFileSelector final : public FileSelector {
public:
    base::Task<std::optional<std::string>> openFile(OpenOptions options) override {
        return runChooser(GTK_FILE_CHOOSER_ACTION_OPEN, options.title, "_Open", [options](GtkFileChooser* chooser) {
            addFilters(chooser, options.filters);
            setInitialFolder(chooser, options.initialFolder);
        });
    }

    base::Task<std::vector<std::string>> openFiles(OpenOptions options) override {
        return runChooserMany(GTK_FILE_CHOOSER_ACTION_OPEN, options.title, "_Open", [options](GtkFileChooser* chooser) {
            gtk_file_chooser_set_select_multiple(chooser, TRUE);
            addFilters(chooser, options.filters);
            setInitialFolder(chooser, options.initialFolder);
        });
    }

    base::Task<std::optional<std::string>> saveFile(SaveOptions options) override {
        return runChooser(GTK_FILE_CHOOSER_ACTION_SAVE, options.title, "_Save", [options](GtkFileChooser* chooser) {
            gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
            addFilters(chooser, options.filters);
            setInitialFolder(chooser, options.initialFolder);
            if (!options.suggestedName.empty())
                gtk_file_chooser_set_current_name(chooser, options.suggestedName.c_str());
        });
    }

    base::Task<std::optional<std::string>> chooseFolder(FolderOptions options) override {
        return runChooser(GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, options.title, options.accept,
                          [options](GtkFileChooser* chooser) { setInitialFolder(chooser, options.initialFolder); });
    }
};

} // namespace

FileSelector::~FileSelector() = default;

base::Task<std::vector<std::string>> FileSelector::openFiles(OpenOptions options) {
    std::optional<std::string> path = co_await openFile(std::move(options));
    std::vector<std::string> paths;
    if (path) paths.push_back(std::move(*path));
    co_return paths;
}

FileSelector& FileSelector::builtIn() {
    static GtkFileSelector selector;
    return selector;
}

} // namespace corvane
