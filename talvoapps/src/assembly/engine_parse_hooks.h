#pragma once

// EngineParseHooks: the parse hooks of the engine's own document pipeline: include references
// resolve through the path scope, user tags expand through UserTags, `<globals>` become page
// variables, `<database>` elements declare the app database and block elements follow the tag
// defaults.

#include "talvoapps/src/document/tag_manager.h"

namespace talvoapps {

class EngineParseHooks : public MarkupParseHooks {
public:
    ~EngineParseHooks() override;

    void expandUserTags(MarkupNode& fragment) override;
    std::string resolvePath(std::string_view reference) const override;
    void registerGlobals(const TagAttributes& attributes) override;
    void registerDatabase(const MarkupNode& element) override;
    bool isBlock(std::string_view tag, std::string_view style, std::optional<std::string_view> display) const override;
    std::optional<std::size_t> lastExpansionTaken() const override;
    std::optional<std::size_t> expandUserTagsInPart(MarkupNode& part) override;
    std::optional<std::uint64_t> plainReading() const override;

    /// Installs these hooks into the tag manager.
    static void install();
};

} // namespace talvoapps
