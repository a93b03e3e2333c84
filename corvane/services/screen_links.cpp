#include "corvane/services/screen_links.h"

namespace corvane {

std::string normalizeScreenLinks(std::string_view text) { return std::string(text); }

} // namespace corvane
