// Questions told from change requests by their words.

#include "corvane/services/ai/project/classify_intent.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

// A closing question mark does not settle the answer: "dark mode?" asks, while "Can you make the
// header blue?" and "new profile: a page with an avatar?" still build. Outer blanks and capitals
// do not matter, "isolate" builds although it begins with the letters of "is", and empty text
// counts as build.
TEST(ClassifyIntent, QuestionsAndChanges) {
    struct Row {
        const char* text;
        CommentIntent intent;
    };
    const Row rows[] = {
        {"Can you make the header blue?", CommentIntent::build},
        {"the header is too big", CommentIntent::build},
        {"dark mode?", CommentIntent::ask},
        {"how do I add a tab bar", CommentIntent::ask},
        {"  What is a screen  ", CommentIntent::ask},
        {"new profile: a page with an avatar?", CommentIntent::build},
        {"New File settings : toggles", CommentIntent::build},
        {"give me a login screen", CommentIntent::build},
        {"explain <@foreach>", CommentIntent::ask},
        {"isolate the footer", CommentIntent::build},
        {"", CommentIntent::build},
    };
    for (const Row& row : rows) EXPECT_EQ(classifyIntent(row.text), row.intent) << row.text;
}

} // namespace
} // namespace corvane
