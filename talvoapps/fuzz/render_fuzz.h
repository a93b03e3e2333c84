#pragma once

// What the markup render targets share, each target's one source including it once: the engine
// set up once for renders (the libFuzzer initializer defined here), includes reading an empty
// folder, web fonts asked of a closed port on the loopback interface and fonts that a
// configuration names by address not fetched at all; and one input rendered from the engine as
// set up, so what one document leaves behind (user tags, page variables, configuration) neither
// grows nor steers the next.

#include "talvoapps/tests/tools/ryx_render_core.h"

#include "base/log.h"
#include "base/task.h"
#include "talvoapps/src/configuration/config.h"
#include "talvoapps/src/configuration/config_appliers.h"
#include "talvoapps/src/controls/language/ryx_page_variables.h"
#include "talvoapps/src/styles/tag_defaults.h"
#include "talvoapps/src/tags/user_tags.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace talvoapps::fuzzing {

inline std::string& documentFolder() {
    static std::string folder;
    return folder;
}

inline void prepareRender() {
    std::string folder = (std::filesystem::temp_directory_path() / "ryx-fuzz-XXXXXX").string();
    if (!mkdtemp(folder.data())) std::abort();
    documentFolder() = folder;
    ConfigAppliers::services().loadFont = [](FontLoad) -> base::Task<void> { co_return; };
    EngineSettings settings = ryxRenderSettings();
    settings.webFontService = "http://127.0.0.1:9";
    base::LogCapture quiet;
    prepareRyxRender(settings);
}

inline void render(const std::uint8_t* data, std::size_t size, const RyxRenderOptions& options) {
    Config::instance().reset();
    TagDefaults::reset();
    UserTags::reset();
    RyxPageVariables::reset();
    base::LogCapture quiet;
    RyxRenderInput input{documentFolder(), std::string(reinterpret_cast<const char*>(data), size)};
    (void)renderRyxScreen(input, options);
    base::cancelSpawnedTasks();
}

} // namespace talvoapps::fuzzing

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    talvoapps::fuzzing::prepareRender();
    return 0;
}
