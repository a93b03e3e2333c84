#pragma once

// ProgramOnce: a fragment program loaded once per process from the first of its asset paths
// that holds one; when none does, one diagnostic line is logged and no load is tried again.
// Elements listen to `program` and switch to the effect when it is set. UI thread only.

#include "talvoapps/src/controls/transitions/shader_programs.h"

#include "base/log.h"
#include "base/notifier.h"

#include <initializer_list>
#include <memory>
#include <string_view>

namespace talvoapps {

class ProgramOnce {
public:
    base::ValueNotifier<std::shared_ptr<const ShaderProgram>> program{nullptr};

    void load(std::initializer_list<std::string_view> paths, std::string_view missingLine) {
        if (tried_ || program.value()) return;
        tried_ = true;
        for (std::string_view path : paths) {
            if (base::Result<ShaderProgramPtr> loaded = ShaderAssets::load(path); loaded.ok()) {
                program.setValue(loaded.value());
                return;
            }
        }
        base::logLine(missingLine);
    }
    /// Forgets the program and that a load was tried (tests).
    void forget() {
        tried_ = false;
        program.setValue(nullptr);
    }

private:
    bool tried_ = false;
};

} // namespace talvoapps
