#include "talvoapps/src/controls/element/ryx_attr_interpolator.h"

#include "talvoapps/src/assembly/apps_processor.h"
#include "talvoapps/src/assembly/engine_setup.h"
#include "talvoapps/src/controls/element/hypermedia_controls.h"
#include "talvoapps/src/controls/element/talvo_widget_registry.h"
#include "talvoapps/src/controls/language/ryx_expression.h"
#include "talvoapps/src/controls/language/ryx_page_variables.h"
#include "talvoapps/src/controls/language/ryx_smoother.h"
#include "talvoapps/src/controls/records/tag_data.h"
#include "talvoapps/tests/controls/language/warnings_support.h"
#include "talvoapps/tests/tools/ryx_render_core.h"

#include "toolkit/host/headless_host.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace talvoapps {
namespace {

class RyxAttrInterpolatorTest : public ::testing::Test {
protected:
    void SetUp() override { RyxWarnings::setEnabled(true); }

    /// The interpolator of one element, whose builder records what it was given and shows the
    /// attribute `shown`.
    toolkit::WidgetPtr interpolator(TagDataPtr record, std::string shown) {
        return RyxAttrInterpolator::make({
            .record = std::move(record),
            .renderChild =
                [this, shown](const TagDataPtr& resolved, int, int) {
                    ++builds_;
                    last_ = resolved;
                    return toolkit::Text::plain(resolved->attributes.get(shown));
                },
        });
    }

    /// The attribute as the element is built with it: resolved when the interpolator takes the
    /// record, else as written.
    std::string resolved(const std::string& tag, const std::string& name, const std::string& value) {
        TagDataPtr record = TagData::element(tag, {{name, value}});
        if (!RyxAttrInterpolator::needs(*record)) return value;
        host_.pumpWidget(toolkit::SizedBox::shrink());
        host_.pumpWidget(interpolator(record, name));
        return last_ ? last_->attributes.get(name) : "(not built)";
    }

    toolkit::HeadlessHost host_{{393, 852}, 1};
    int builds_ = 0;
    TagDataPtr last_;
};

TEST_F(RyxAttrInterpolatorTest, ResolvesReferencesAndTemplatePartsOfTheAttributesThatInterpolate) {
    const std::string syntaxError =
        RyxExpression::evaluate("1 +", [](std::string_view) { return base::Value(); }).error().message;
    struct Row {
        const char* tag;
        const char* name;
        const char* value;
        std::vector<std::pair<const char*, base::Value>> variables;
        const char* expected;
        std::string warning;
    };
    const std::vector<Row> rows = {
        {"p", "title", "Hello $user", {{"user", base::Value("Ann")}}, "Hello Ann", ""},
        {"p", "title", "Hello $user", {}, "Hello ", ""},
        {"img", "src", "$name.png", {{"name", base::Value("cat")}}, "cat.png", ""},
        {"p", "title", "by $User", {{"user", base::Value("Ann")}}, "by Ann", ""},
        {"p", "title", "$user.name!", {{"user", base::Value::map({{"name", base::Value("Bo")}})}}, "Bo!", ""},
        {"p", "title", "n=@{$n * 2}, $n", {{"n", base::Value(4)}}, "n=8, 4", ""},
        {"p", "title", "@{$n / 2}", {{"n", base::Value(3)}}, "1.5", ""},
        {"box", "class", "c-$x", {{"x", base::Value(1)}}, "c-$x", ""},
        {"input", "value", "$v", {{"v", base::Value(5)}}, "$v", ""},
        {"checkbox", "checked", "@{$v}", {{"v", base::Value(true)}}, "@{$v}", ""},
        {"div", "value", "$v", {{"v", base::Value(5)}}, "5", ""},
        {"box", "style", "w-@{$n * 8}", {{"n", base::Value(3)}}, "w-24", ""},
        {"box", "style", "bg-$tone p-@{$n}", {{"n", base::Value(3)}, {"tone", base::Value("red")}}, "bg-$tone p-3", ""},
        {"particles", "rate", "$n", {{"n", base::Value(3)}}, "$n", ""},
        {"p", "title", "a@{1 +}b", {}, "ab", "expr: title=\"@{1 +}\": " + syntaxError},
    };
    for (const Row& row : rows) {
        EngineSetup::resetAll();
        RyxWarnings::setEnabled(true);
        for (const auto& [name, value] : row.variables) RyxPageVariables::create(name, value);
        EXPECT_EQ(resolved(row.tag, row.name, row.value), row.expected)
            << row.tag << " " << row.name << "=" << row.value;
        const std::vector<std::string> warnings = warningTexts();
        if (row.warning.empty()) EXPECT_TRUE(warnings.empty()) << row.value << ": " << warnings.front();
        else EXPECT_EQ(warnings, std::vector<std::string>{row.warning}) << row.value;
    }
}

TEST_F(RyxAttrInterpolatorTest, MarksTheResolvedRecordSoItIsNotWrappedAgain) {
    RyxPageVariables::create("user", base::Value("Ann"));
    host_.pumpWidget(interpolator(TagData::element("p", {{"title", "Hi $user"}}), "title"));
    ASSERT_TRUE(last_);
    EXPECT_FALSE(RyxAttrInterpolator::needs(*last_));
    EXPECT_FALSE(
        RyxAttrInterpolator::needs(*TagData::element("p", {{"title", "Hi $user"}, {"_interpolated", "true"}})));
    EXPECT_FALSE(RyxAttrInterpolator::needs(*TagData::element("p", {{"title", "costs $5"}})));
    EXPECT_FALSE(RyxAttrInterpolator::needs(*TagData::element("p", {{"title", "half @{ open"}})));
    EXPECT_FALSE(RyxAttrInterpolator::needs(*TagData::element("p", {{"on-tap", "$x"}, {"data-y", "$y"}})));
}

TEST_F(RyxAttrInterpolatorTest, BuildsAgainOnlyWhenWhatItReadChangesTheAttributes) {
    RyxVariablePtr user = RyxPageVariables::create("user", base::Value("Ann"));
    RyxVariablePtr n = RyxPageVariables::create("n", base::Value(1));
    host_.pumpWidget(interpolator(TagData::element("p", {{"title", "$user @{$n > 5}"}}), "title"));
    EXPECT_EQ(toolkit::find::text(host_, "Ann false").size(), 1u);
    EXPECT_EQ(builds_, 1);

    user->setValue(base::Value("Bo"));
    host_.pump();
    EXPECT_EQ(toolkit::find::text(host_, "Bo false").size(), 1u);
    EXPECT_EQ(builds_, 2);

    // A change that leaves the attributes as they were keeps the last view.
    n->setValue(base::Value(2));
    host_.pump();
    EXPECT_EQ(builds_, 2);
    n->setValue(base::Value(9));
    host_.pump();
    EXPECT_EQ(toolkit::find::text(host_, "Bo true").size(), 1u);
    EXPECT_EQ(builds_, 3);

    // A rebuilt parent builds the element again, from the same resolved record.
    const TagDataPtr before = last_;
    host_.pumpWidget(interpolator(TagData::element("p", {{"title", "$user @{$n > 5}"}}), "title"));
    EXPECT_EQ(builds_, 4);
    EXPECT_EQ(last_->attributes.get("title"), "Bo true");

    // Gone from the tree, it follows nothing.
    host_.pumpWidget(toolkit::SizedBox::shrink());
    EXPECT_FALSE(user->hasListeners());
    EXPECT_FALSE(n->hasListeners());
    EXPECT_NE(before, nullptr);
}

TEST_F(RyxAttrInterpolatorTest, ASmoothedTemplateFollowsTheSmoothersFrames) {
    RyxPageVariables::create("n", base::Value(1));
    const bool listenedBefore = RyxSmoother::tick().hasListeners();
    host_.pumpWidget(interpolator(TagData::element("p", {{"title", "@{smooth($n)}"}}), "title"));
    EXPECT_TRUE(RyxSmoother::tick().hasListeners());
    host_.pumpWidget(toolkit::SizedBox::shrink());
    EXPECT_EQ(RyxSmoother::tick().hasListeners(), listenedBefore);
}

TEST_F(RyxAttrInterpolatorTest, AnElementsAttributesFollowItsOwnVariables) {
    host_.pumpWidget(AppsProcessor::htmlProcessor(R"(<column var-who="Ann">
      <box id="greet" title="Hi $who" @click="$who = 'Bo'"><text>tap</text></box>
      <text @text="$greet.title">-</text>
    </column>)"));
    settleRyxScreen(host_);
    EXPECT_EQ(toolkit::find::text(host_, "Hi Ann").size(), 1u) << host_.dumpRenderTree();
    ASSERT_TRUE(tapText(host_, "tap"));
    settleRyxScreen(host_);
    EXPECT_EQ(toolkit::find::text(host_, "Hi Bo").size(), 1u) << host_.dumpRenderTree();
}

TEST_F(RyxAttrInterpolatorTest, AChangedValueKeepsTheChildrenButAChangedStyleIsPreparedAgain) {
    host_.pumpWidget(AppsProcessor::htmlProcessor(R"(<column var-who="Ann" var-case="uppercase">
      <box title="Hi $who"><text>kept</text></box>
      <box style="@{$case}"><text>Cased</text></box>
    </column>)"));
    settleRyxScreen(host_);
    auto keptText = [this]() -> const toolkit::Widget* {
        auto found = toolkit::find::text(host_, "kept");
        return found.size() == 1 ? &found.front().widget() : nullptr;
    };
    const toolkit::Widget* before = keptText();
    ASSERT_NE(before, nullptr) << host_.dumpRenderTree();
    EXPECT_EQ(toolkit::find::text(host_, "CASED").size(), 1u) << host_.dumpRenderTree();

    // Only the box's title changed: its child is the view it was, not built again.
    TalvoWidgetRegistry::pageTops().front()->getVar("who")->setValue(base::Value("Bo"));
    settleRyxScreen(host_);
    EXPECT_EQ(keptText(), before);

    // The style's case is read when the record is prepared, so the new style prepares it again.
    TalvoWidgetRegistry::pageTops().front()->getVar("case")->setValue(base::Value("lowercase"));
    settleRyxScreen(host_);
    EXPECT_EQ(toolkit::find::text(host_, "cased").size(), 1u) << host_.dumpRenderTree();
    EXPECT_EQ(keptText(), before);
}

} // namespace
} // namespace talvoapps
