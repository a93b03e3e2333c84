#pragma once

// The system clipboard (the CLIPBOARD selection) through GTK, for the text fields' copy, cut and
// paste. GtkHost::create installs one as the process's Clipboard. Main-thread only.

#include "toolkit/text_input/text_editing.h"

namespace toolkit {

class GtkClipboard final : public Clipboard {
public:
    void setText(std::string text) override;
    /// Asks the clipboard's owner (maybe another program); `done` runs later on the main loop.
    void getText(std::function<void(std::optional<std::string>)> done) override;
};

} // namespace toolkit
