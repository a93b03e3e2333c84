#pragma once

// Shared pieces of the engine's builder tests: a record of one tag, a fixture that turns author
// warnings on for each test and off again after it, and keyed boxes standing for built children
// with the rectangle each one is found at.

#include "talvoapps/src/controls/language/ryx_warnings.h"
#include "talvoapps/src/controls/records/tag_data.h"
#include "toolkit/foundation/key.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/widgets/sized_box.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace talvoapps {

inline TagDataPtr record(std::string tag, TagAttributes attributes = {}, std::vector<TagDataPtr> children = {}) {
    return TagData::element(std::move(tag), std::move(attributes), std::move(children));
}

/// A box of a fixed size, keyed `key`, standing for a built child.
inline toolkit::WidgetPtr keyedBox(const std::string& key, double width = 40, double height = 20) {
    return toolkit::SizedBox::make({.key = toolkit::makeKey(key), .width = width, .height = height});
}

/// Where the one control keyed `key` lies on the host's screen; a failure, and an empty rectangle,
/// when there is not exactly one.
inline toolkit::Rect keyedRect(toolkit::HeadlessHost& host, const std::string& key) {
    auto found = toolkit::find::byKey(host, toolkit::makeKey(key));
    EXPECT_EQ(found.size(), 1u) << key;
    return found.empty() ? toolkit::Rect{} : found.front().rect;
}

class AuthorWarningsTest : public ::testing::Test {
protected:
    void SetUp() override { RyxWarnings::setEnabled(true); }
};

} // namespace talvoapps
