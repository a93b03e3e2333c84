// Statement splitting on arbitrary text: the top-level mask has one flag per byte, every statement
// is trimmed and not empty, and the conditional forms take any statement apart without crashing.

#include "base/ascii.h"
#include "base/regex.h"
#include "ryx_markup/statements.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (ryx_markup::topLevelMask(text).size() != text.size()) std::abort();
    for (const std::string& statement : ryx_markup::splitStatements(text)) {
        if (statement.empty() || base::isAsciiSpace(statement.front()) || base::isAsciiSpace(statement.back()))
            std::abort();
        (void)ryx_markup::splitConditional(statement);
        (void)ryx_markup::groupBody(statement);
        (void)ryx_markup::firstTopLevel(statement, ryx_markup::ternaryForm());
    }
    return 0;
}
