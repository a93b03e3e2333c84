#pragma once

// Table rows for the token-family tests: a style text and the checks on the state it reads to.

#include "talvoapps/tests/styles/token_readers_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace talvoapps {

template <typename State>
struct TokenRow {
    std::string style;
    std::function<void(const State&)> check;
};

template <typename State>
void runTokenRows(const std::vector<TokenRow<State>>& rows, State (*read)(std::string_view)) {
    for (const TokenRow<State>& row : rows) {
        SCOPED_TRACE(row.style);
        row.check(read(row.style));
    }
}

} // namespace talvoapps
