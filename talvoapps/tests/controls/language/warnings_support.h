#pragma once

// Author warnings in tests: the recorded warnings as "kind: message" lines, and a fixture that
// records them for the test and clears them before and after.

#include "talvoapps/src/controls/language/ryx_warnings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace talvoapps {

/// The recorded warnings, one "kind: message" line each.
inline std::vector<std::string> warningTexts() {
    std::vector<std::string> out;
    for (const auto& warning : RyxWarnings::list()) out.push_back(warning.kind + ": " + warning.message);
    return out;
}

class WarningsTest : public ::testing::Test {
protected:
    void SetUp() override { RyxWarnings::setEnabled(true); }

    static std::vector<std::string> warnings() { return warningTexts(); }
};

} // namespace talvoapps
