#include "corvane/ui/editor/editor_problems.h"

#include "base/utf16.h"
#include "corvane/ui/code/code_font.h"
#include "corvane/ui/kit/talvo.h"
#include "corvane/ui/kit/talvo_icons.h"
#include "toolkit/controls/buttons.h"
#include "toolkit/scrolling/single_child_scroll_view.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/gesture_detector.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"

#include <algorithm>

namespace corvane {

using talvo_core::RyxFix;
using talvo_core::RyxProblem;
using talvo_core::RyxReport;
using talvo_core::RyxSeverity;
using toolkit::Color;
using toolkit::WidgetPtr;

namespace {

constexpr double kListHeight = 180; // logical pixels before the rows scroll

Color severityColor(RyxSeverity severity) {
    switch (severity) {
    case RyxSeverity::error: return Talvo::danger();
    case RyxSeverity::warning: return Talvo::warn();
    case RyxSeverity::info: return Talvo::textMuted();
    }
    return Talvo::textMuted();
}

std::size_t problemCount(const RyxReport& report) {
    return static_cast<std::size_t>(std::count_if(report.problems().begin(), report.problems().end(),
                                                  [](const RyxProblem& p) { return p.severity != RyxSeverity::info; }));
}

class EditorProblemsState final : public toolkit::State<EditorProblems> {
public:
    WidgetPtr build(toolkit::BuildContext&) override {
        const RyxReport& report = widget().args.report;
        if (report.problems().empty()) return clean();
        toolkit::WidgetList children{summary(report)};
        if (expanded_) {
            toolkit::WidgetList rows;
            for (const RyxProblem& problem : report.problems()) rows.push_back(row(problem));
            children.push_back(toolkit::ConstrainedBox::make({
                .constraints = toolkit::BoxConstraints(0, toolkit::kInfinity, 0, kListHeight),
                .child = toolkit::SingleChildScrollView::make({
                    .child = toolkit::Column::make({.mainAxisSize = toolkit::MainAxisSize::min,
                                                    .crossAxisAlignment = toolkit::CrossAxisAlignment::stretch,
                                                    .children = std::move(rows)}),
                }),
            }));
        }
        return toolkit::Column::make({.key = toolkit::makeKey("editor-problems"),
                                      .mainAxisSize = toolkit::MainAxisSize::min,
                                      .crossAxisAlignment = toolkit::CrossAxisAlignment::stretch,
                                      .children = std::move(children)});
    }

private:
    WidgetPtr clean() {
        toolkit::TextStyle style = Talvo::theme().data.textTheme.bodySmall;
        style.color = Talvo::textMuted();
        return toolkit::Padding::make({
            .key = toolkit::makeKey("editor-problems"),
            .padding = toolkit::EdgeInsets::symmetric(6, 10),
            .child = toolkit::Row::make({
                .key = toolkit::makeKey("editor-problems-clean"),
                .children = {talvoIcon("check", 13, Talvo::ok()), toolkit::SizedBox::make({.width = 6}),
                             toolkit::Text::make({.text = "No problems", .style = style})},
            }),
        });
    }

    WidgetPtr summary(const RyxReport& report) {
        const std::size_t problems = problemCount(report);
        WidgetPtr icon;
        if (report.errors() > 0) {
            icon = talvoIcon("error", 14, Talvo::danger());
        } else {
            icon = talvoIcon("warning", 14, problems > 0 ? Talvo::warn() : Talvo::textMuted());
        }
        toolkit::TextStyle style = Talvo::theme().data.textTheme.bodySmall;
        style.color = Talvo::textMuted();
        return toolkit::MouseRegion::make(
            {
                .cursor = toolkit::MouseCursor::click,
                .child =
                    toolkit::GestureDetector::make(
                        {
                            .key = toolkit::makeKey("editor-problems-toggle"),
                            .onTap = [this] { setState([this] { expanded_ = !expanded_; }); },
                            .behavior = toolkit::HitTestBehavior::opaque,
                            .child =
                                toolkit::Padding::make(
                                    {
                                        .padding = toolkit::EdgeInsets::symmetric(6, 10),
                                        .child = toolkit::Row::make({.children =
                                                                         {
                                                                             icon,
                                                                             toolkit::SizedBox::make({.width = 6}),
                                                                             toolkit::Text::make({.text =
                                                                                                      problemsSummary(
                                                                                                          report),
                                                                                                  .style = style}),
                                                                             toolkit::SizedBox::make({.width = 2}),
                                                                             talvoIcon(expanded_ ? "expand_more"
                                                                                                 : "chevron_right",
                                                                                       16, Talvo::textFaint()),
                                                                         }}),
                                    }),
                        }),
            });
    }

    WidgetPtr row(const RyxProblem& problem) {
        const toolkit::TextStyle base = Talvo::theme().data.textTheme.bodySmall;
        toolkit::TextStyle position;
        position.color = Talvo::textFaint();
        position.fontFamily = kCodeFontFamily;
        toolkit::TextStyle code;
        code.color = severityColor(problem.severity);
        code.fontWeight = toolkit::FontWeight::w600;
        toolkit::TextStyle message;
        message.color = Talvo::text();
        std::vector<toolkit::TextSpan> pieces{
            toolkit::TextSpan(std::to_string(problem.line) + ":" + std::to_string(problem.column) + "  ", position),
            toolkit::TextSpan(problem.code + "  ", code),
            toolkit::TextSpan(problem.message, message),
        };
        if (problem.hint) {
            toolkit::TextStyle hint;
            hint.color = Talvo::textMuted();
            pieces.emplace_back("  " + *problem.hint, hint);
        }
        const std::string offset = std::to_string(problem.offset);
        toolkit::WidgetList children{toolkit::Expanded::make(
            {.child = toolkit::Text::make({.span = toolkit::TextSpan(std::string(), base, std::move(pieces))})})};
        if (problem.fix && fixOffered(problem)) {
            toolkit::ButtonStyle compact;
            toolkit::TextStyle label;
            label.fontSize = 12;
            compact.textStyle = toolkit::WidgetStateProperty<toolkit::TextStyle>::all(label);
            compact.padding =
                toolkit::WidgetStateProperty<toolkit::EdgeInsets>::all(toolkit::EdgeInsets::symmetric(2, 8));
            compact.minimumSize = toolkit::WidgetStateProperty<toolkit::Size>::all(toolkit::Size{0, 24});
            compact.tapTargetSize = toolkit::Size{0, 0};
            children.push_back(toolkit::SizedBox::make({.width = 8}));
            children.push_back(toolkit::TextButton::make({
                .key = toolkit::makeKey("editor-problem-fix-" + offset),
                .onPressed =
                    [this, fix = *problem.fix] {
                        if (widget().args.onApplyFix) widget().args.onApplyFix(fix);
                    },
                .style = compact,
                .label = problem.fix->label,
            }));
        }
        return toolkit::GestureDetector::make({
            .key = toolkit::makeKey("editor-problem-" + offset + "-" + problem.code),
            .onTap =
                [this, at = problem.offset] {
                    if (widget().args.onGoTo) widget().args.onGoTo(at);
                },
            .behavior = toolkit::HitTestBehavior::opaque,
            .child = toolkit::Padding::make({
                .padding = toolkit::EdgeInsets::symmetric(3, 10),
                .child = toolkit::Row::make({.children = std::move(children)}),
            }),
        });
    }

    bool expanded_ = false;
};

} // namespace

std::string problemsSummary(const RyxReport& report) {
    if (report.problems().empty()) return "No problems";
    const std::size_t problems = problemCount(report);
    if (problems > 0) return std::to_string(problems) + (problems == 1 ? " problem" : " problems");
    const std::size_t notes = report.problems().size();
    return std::to_string(notes) + (notes == 1 ? " note" : " notes");
}

bool fixOffered(const RyxProblem& problem) { return problem.fix && (problem.fix->safe || problem.code == "RYX060"); }

std::optional<toolkit::TextEditingValue> fixedValue(const toolkit::TextEditingValue& value, const RyxFix& fix) {
    const auto length = static_cast<std::size_t>(value.length());
    if (length < fix.end || fix.start > fix.end) return std::nullopt;
    return value.replaced({static_cast<int>(fix.start), static_cast<int>(fix.end)}, fix.text);
}

toolkit::TextSelection problemCaret(const toolkit::TextEditingValue& value, std::size_t offset) {
    const auto at = static_cast<int>(std::min(offset, static_cast<std::size_t>(value.length())));
    return toolkit::TextSelection::collapsed(at);
}

EditorProblems::~EditorProblems() = default;

std::unique_ptr<toolkit::State<>> EditorProblems::createState() const {
    return std::make_unique<EditorProblemsState>();
}

} // namespace corvane
