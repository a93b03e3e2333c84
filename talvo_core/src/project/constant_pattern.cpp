#include "talvo_core/src/project/constant_pattern.h"

namespace talvo_core {

base::Regex constantPattern(std::string_view pattern, bool caseInsensitive) {
    base::RegexOptions options;
    options.caseInsensitive = caseInsensitive;
    return base::Regex::compile(pattern, options).value();
}

} // namespace talvo_core
