#pragma once

// OpenPanel: the program's file and folder dialogs, through the desktop's file selector.

#include "base/task.h"

#include <optional>
#include <string>
#include <vector>

namespace corvane {

class OpenPanel {
public:
    /// The folder dialog; a failure of the dialog itself gives nothing.
    static base::Task<std::optional<std::string>> choose();
    /// The folder dialog, without options.
    static base::Task<std::optional<std::string>> chooseFolder();
    /// The open dialog; with `extensions` ("png" or ".png"), one filter named `label` of those.
    static base::Task<std::optional<std::string>> chooseFile(std::vector<std::string> extensions = {},
                                                             std::string label = "Files");
    /// The save dialog for the store upload key, suggesting "upload.jks".
    static base::Task<std::optional<std::string>> chooseSaveLocation();
};

} // namespace corvane
