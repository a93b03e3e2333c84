#include "corvane/ui/preview/url_viewer_page.h"

#include "corvane/ui/kit/shell_capture.h"
#include "corvane/ui/kit/talvo.h"
#include "corvane/ui/kit/talvo_icons.h"
#include "corvane/ui/preview/device_frame.h"
#include "corvane/ui/preview/ryx_preview.h"
#include "corvane/ui/preview/ryx_url_preview.h"
#include "toolkit/controls/buttons.h"
#include "toolkit/controls/popup_menu_button.h"
#include "toolkit/overlay/navigator.h"
#include "toolkit/overlay/tooltip.h"
#include "toolkit/text_input/selectable_text.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/clip.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/safe_area.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"

#include <chrono>
#include <utility>

namespace corvane {

namespace {

class UrlViewerPageState final : public toolkit::State<UrlViewerPage> {
public:
    toolkit::WidgetPtr build(toolkit::BuildContext& context) override;

private:
    toolkit::WidgetPtr header();
    toolkit::WidgetPtr deviceMenu();
    toolkit::WidgetPtr screen();
    toolkit::WidgetPtr footer() const;

    const DeviceSpec* device_ = &kDevices.front(); ///< a table entry
    UrlPreviewStatus status_{.loading = true};
    int restarts_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

toolkit::WidgetPtr UrlViewerPageState::header() {
    toolkit::WidgetList row;
    row.push_back(toolkit::IconButton::make({
        .key = toolkit::makeKey("url-viewer-close"),
        .icon = talvoIcon("close", 18, Talvo::text()),
        .onPressed =
            [this] {
                if (!mounted()) return;
                if (toolkit::NavigatorState* navigator = toolkit::Navigator::of(context());
                    navigator && navigator->canPop())
                    navigator->pop();
            },
        .tooltip = "Close",
    }));
    row.push_back(toolkit::SizedBox::make({.width = 4}));
    row.push_back(talvoIcon("public", 15, Talvo::textMuted()));
    row.push_back(toolkit::SizedBox::make({.width = 8}));
    toolkit::TextStyle body = Talvo::theme().data.textTheme.bodyMedium;
    body.fontFamily = "JetBrains Mono";
    body.color = Talvo::text();
    row.push_back(toolkit::Expanded::make({.child = toolkit::SelectableText::make({
                                               .key = toolkit::makeKey("url-viewer-url"),
                                               .text = widget().args.url,
                                               .style = body,
                                               .maxLines = 1,
                                           })}));
    row.push_back(toolkit::SizedBox::make({.width = 8}));
    row.push_back(deviceMenu());
    row.push_back(toolkit::IconButton::make({
        .key = toolkit::makeKey("url-viewer-restart"),
        .icon = talvoIcon("restart_alt", 18, Talvo::text()),
        .onPressed = [this] { setState([&] { ++restarts_; }); },
        .tooltip = "Restart the app",
    }));
    return toolkit::Padding::make({.padding = toolkit::EdgeInsets::fromLTRB(16, 12, 12, 8),
                                   .child = toolkit::Row::make({.children = std::move(row)})});
}

toolkit::WidgetPtr UrlViewerPageState::deviceMenu() {
    std::vector<toolkit::MenuItem> items;
    for (const DeviceSpec& device : kDevices) {
        items.push_back({
            .label = device.name,
            .value = device.name,
            .checked = &device == device_,
            .leading = talvoIcon(iconOf(device.kind), 13, Talvo::theme().hint),
            .height = 36,
        });
    }
    toolkit::TextStyle label = Talvo::theme().data.textTheme.bodySmall;
    label.color = Talvo::text();
    toolkit::WidgetPtr face = toolkit::Row::make({
        .mainAxisSize = toolkit::MainAxisSize::min,
        .children = {talvoIcon(iconOf(device_->kind), 14, Talvo::textMuted()), toolkit::SizedBox::make({.width = 6}),
                     toolkit::Text::make({.text = device_->name, .style = label}),
                     talvoIcon("expand_more", 14, Talvo::textMuted())},
    });
    return toolkit::Tooltip::make({
        .message = "Choose device",
        .child = toolkit::PopupMenuButton::make({
            .key = toolkit::makeKey("url-viewer-device"),
            .items = std::move(items),
            .onSelected = [this](const std::string& name) { setState([&] { device_ = &deviceNamed(name); }); },
            .icon = face,
        }),
    });
}

toolkit::WidgetPtr UrlViewerPageState::screen() {
    std::weak_ptr<bool> alive = alive_;
    const std::string url = widget().args.url;
    const DeviceSpec& device = *device_;
    auto onStatus = [this, alive](const UrlPreviewStatus& status) {
        if (!alive.expired()) setState([&] { status_ = status; });
    };
    auto page = [url, device, onStatus](toolkit::BuildContext&) {
        return RyxUrlPreview::make({.url = url, .device = device, .onStatus = onStatus, .viewer = true});
    };
    // The navigator's key holds the restart count and the device: either gives a fresh navigator,
    // so the previewed app starts again at its first screen and its own pages are gone.
    toolkit::WidgetPtr navigator = toolkit::Navigator::make({
        .key = toolkit::makeKey("url|" + std::to_string(restarts_) + "|" + device.name),
        .onGenerateRoute = [page](const toolkit::RouteSettings& settings) -> toolkit::RoutePtr {
            return toolkit::PageRoute::make({.settings = settings, .builder = page});
        },
    });
    return toolkit::Padding::make({
        .padding = toolkit::EdgeInsets::all(16),
        .child = toolkit::Center::make(
            {.child = PhoneScrollBehavior::wrap(PreviewLifecycle::make(
                 {.child = DeviceFrame::make(
                      {.spec = device_, .finish = &DeviceFinish::named("black"), .child = navigator})}))}),
    });
}

toolkit::WidgetPtr UrlViewerPageState::footer() const {
    toolkit::WidgetPtr content;
    if (!status_.report) {
        content = toolkit::Text::make(
            {.text = status_.error.value_or("Loading…"), .style = Talvo::theme().data.textTheme.bodySmall});
    } else {
        content = RyxProblemsList::make({.report = *status_.report});
    }
    return toolkit::Container::make({
        .padding = toolkit::EdgeInsets::fromLTRB(20, 10, 20, 16),
        .decoration = toolkit::BoxDecoration{.border = toolkit::Border{.top = toolkit::BorderSide{Talvo::border(), 1}}},
        .child = toolkit::Align::make({.alignment = toolkit::Alignment::centerLeft(), .child = content}),
    });
}

toolkit::WidgetPtr UrlViewerPageState::build(toolkit::BuildContext&) {
    toolkit::WidgetPtr column = toolkit::Column::make({
        .crossAxisAlignment = toolkit::CrossAxisAlignment::stretch,
        .children = {header(), toolkit::Expanded::make({.child = screen()}), footer()},
    });
    return toolkit::RepaintBoundary::make({
        .key = ShellCapture::overKey(),
        .child = toolkit::Container::make({
            .key = toolkit::makeKey("url-viewer"),
            .color = Talvo::bg(),
            .child = toolkit::SafeArea::make({.child = column}),
        }),
    });
}

} // namespace

UrlViewerPage::~UrlViewerPage() = default;

std::unique_ptr<toolkit::State<>> UrlViewerPage::createState() const { return std::make_unique<UrlViewerPageState>(); }

RyxProblemsList::~RyxProblemsList() = default;

toolkit::WidgetPtr RyxProblemsList::build(toolkit::BuildContext&) const {
    const std::vector<talvo_core::RyxProblem>& problems = args.report.problems();
    toolkit::TextStyle small = Talvo::theme().data.textTheme.bodySmall;
    if (problems.empty()) {
        toolkit::TextStyle muted = small;
        muted.color = Talvo::textMuted();
        return toolkit::Row::make({
            .key = toolkit::makeKey("url-problems-clean"),
            .children = {talvoIcon("check_circle_outline", 14, Talvo::ok()), toolkit::SizedBox::make({.width = 6}),
                         toolkit::Text::make({.text = "No problems", .style = muted})},
        });
    }
    toolkit::WidgetList lines;
    const std::size_t shown = std::min(problems.size(), kShown);
    for (std::size_t i = 0; i < shown; ++i) {
        const talvo_core::RyxProblem& problem = problems[i];
        toolkit::TextStyle place = small;
        place.fontFamily = "JetBrains Mono";
        place.color = Talvo::textFaint();
        toolkit::TextStyle code = small;
        code.fontWeight = toolkit::FontWeight::w600;
        code.color = problem.severity == talvo_core::RyxSeverity::error ? Talvo::danger() : Talvo::warn();
        toolkit::TextStyle message = small;
        message.color = Talvo::text();
        toolkit::TextSpan span(
            "", small,
            {toolkit::TextSpan(std::to_string(problem.line) + ":" + std::to_string(problem.column) + "  ", place),
             toolkit::TextSpan(problem.code + "  ", code), toolkit::TextSpan(problem.message, message)});
        lines.push_back(toolkit::Padding::make({.padding = toolkit::EdgeInsets::only(0, 0, 0, 4),
                                                .child = toolkit::Text::make({.span = std::move(span)})}));
    }
    if (problems.size() > kShown) {
        toolkit::TextStyle faint = small;
        faint.color = Talvo::textFaint();
        lines.push_back(toolkit::Text::make(
            {.text = "and " + std::to_string(problems.size() - kShown) + " more — talvo check shows them all",
             .style = faint}));
    }
    return toolkit::Column::make({.key = toolkit::makeKey("url-problems"),
                                  .mainAxisSize = toolkit::MainAxisSize::min,
                                  .crossAxisAlignment = toolkit::CrossAxisAlignment::start,
                                  .children = std::move(lines)});
}

} // namespace corvane
