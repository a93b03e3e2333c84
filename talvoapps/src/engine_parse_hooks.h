#pragma once

// EngineParseHooks: the parse hooks of the engine's own document pipeline: include references
// resolve through the path scope and user tags expand through UserTags. The remaining hooks keep the
// stand-in behaviour until their subsystems install theirs.

#include "talvoapps/src/tag_manager.h"

namespace talvoapps {

class EngineParseHooks : public MarkupParseHooks {
public:
    ~EngineParseHooks() override;

    void expandUserTags(MarkupNode& fragment) override;
    std::string resolvePath(std::string_view reference) const override;

    /// Installs these hooks into the tag manager.
    static void install();
};

} // namespace talvoapps
