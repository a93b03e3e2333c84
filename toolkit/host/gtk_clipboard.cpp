/*
 * Bridges the toolkit's clipboard interface to GTK's CLIPBOARD selection. Writing hands the text
 * over directly, while reading is asynchronous and carries the caller's callback through GTK as a
 * heap object.
 */
#include "toolkit/host/gtk_clipboard.h"

#include "base/guarded.h"

#include <gtk/gtk.h>

#include <memory>

namespace toolkit {

void GtkClipboard::setText(std::string text) {
    gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), text.data(), int(text.size()));
}

void GtkClipboard::getText(std::function<void(std::optional<std::string>)> done) {
    using Done = std::function<void(std::optional<std::string>)>;
    // GTK calls back exactly once, with null when the clipboard holds no text.
    gtk_clipboard_request_text(
        gtk_clipboard_get(GDK_SELECTION_CLIPBOARD),
        +[](::GtkClipboard*, const gchar* text, gpointer data) {
            // Takes back ownership of the callback allocated for the request, so it is freed even
            // if calling it throws.
            std::unique_ptr<Done> callback(static_cast<Done*>(data));
            base::guarded("Host", "Reading the clipboard failed",
                          [&] { (*callback)(text ? std::optional<std::string>(text) : std::nullopt); });
        },
        new Done(std::move(done)));
}

} // namespace toolkit
