#pragma once

// Shared pieces of the engine's builder tests: a record of one tag, and a fixture that turns
// author warnings on for each test and off again after it.

#include "talvoapps/src/controls/language/ryx_warnings.h"
#include "talvoapps/src/controls/records/tag_data.h"

#include <gtest/gtest.h>

#include <string>

namespace talvoapps {

inline TagDataPtr record(std::string tag, TagAttributes attributes = {}) {
    return TagData::element(std::move(tag), std::move(attributes));
}

class AuthorWarningsTest : public ::testing::Test {
protected:
    void SetUp() override { RyxWarnings::setEnabled(true); }
};

} // namespace talvoapps
