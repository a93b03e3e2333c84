#include "talvo_core/src/store/audit/purposes.h"

#include "talvo_core/src/project/talvo_toml.h"

namespace talvo_core {

std::vector<std::pair<std::string, std::string>> purposesFrom(const TomlValues& settings) {
    std::vector<std::pair<std::string, std::string>> purposes;
    for (const Purpose& purpose : kPurposeTable) {
        std::optional<std::string> text = settings.get("permissions." + std::string(purpose.id));
        if (text && !text->empty()) purposes.emplace_back(purpose.key, std::move(*text));
    }
    return purposes;
}

} // namespace talvo_core
