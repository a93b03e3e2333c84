#pragma once

// Sample pages of the chrome shared by the golden pictures and the benchmarks: a pane built from
// the whole kit, and a rail with an open app.

#include "corvane/ui/kit/appearance.h"
#include "corvane/ui/kit/talvo.h"
#include "corvane/ui/kit/talvo_kit.h"
#include "corvane/ui/shell/cockpit_nav.h"
#include "toolkit/controls/buttons.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"

#include <memory>

namespace corvane::testing {

inline toolkit::WidgetPtr kitGallery() {
    toolkit::WidgetList
        cards =
            {
                TalvoCard::make({.body =
                                     toolkit::Column::make(
                                         {
                                             .mainAxisSize = toolkit::MainAxisSize::min,
                                             .crossAxisAlignment = toolkit::CrossAxisAlignment::stretch,
                                             .children =
                                                 {
                                                     SectionLabel::make({.text = "Release",
                                                                         .trailing = StatusPill::make(
                                                                             {.label = "ready",
                                                                              .kind = PillKind::ok})}),
                                                     FieldRow::
                                                         make({.label = "Bundle id",
                                                               .help = "The id both stores know the app by.",
                                                               .field = TalvoSelect<int>::make(
                                                                   {{1, "com.example.weather"}, {2, "com.example.notes"}}, 1, [](const int&) {})}),
                                                     FieldRow::
                                                         make(
                                                             {.label = "Platform",
                                                              .field = toolkit::Align::make({.alignment =
                                                                                                 toolkit::Alignment::centerLeft(),
                                                                                             .child = Choice<
                                                                                                 int>::make({{1, "iPhone", "smartphone"}, {2, "Android", "android"}}, 2, [](const int&) {})}),
                                                              .last = true}),
                                                 },
                                         }),
                                 .stripe = Talvo::accent()}),
                toolkit::SizedBox::make({.height = 12}),
                toolkit::Row::make(
                    {.children = {StatusPill::make({.label = "warn", .kind = PillKind::warn, .icon = "warning"}),
                                  toolkit::SizedBox::make({.width = 6}),
                                  StatusPill::make({.label = "failed", .kind = PillKind::danger}),
                                  toolkit::SizedBox::make({.width = 6}),
                                  StatusPill::make({.label = "draft", .kind = PillKind::neutral}),
                                  toolkit::SizedBox::make({.width = 6}),
                                  StatusPill::make({.label = "beta", .kind = PillKind::accent}),
                                  toolkit::SizedBox::make({.width = 12}),
                                  toolkit::FilledButton::make({.onPressed = [] {}, .label = "Build"}),
                                  toolkit::SizedBox::make({.width = 6}),
                                  toolkit::FilledButton::make({.label = "Upload"}),
                                  toolkit::SizedBox::make({.width = 6}),
                                  toolkit::OutlinedButton::make({.onPressed = [] {}, .label = "Open"}),
                                  toolkit::TextButton::make({.onPressed = [] {}, .label = "Details"})}}),
                toolkit::SizedBox::make({.height = 12}),
                CommandLine::make({.command = "adb install -r build/app-release.apk"}),
                toolkit::SizedBox::make({.height = 12}),
                toolkit::SizedBox::make(
                    {.height = 200,
                     .child =
                         LogPanel::make({.lines = {"── Android", "$ gradle assembleRelease", "• Compiling 14 screens",
                                                   "⚠ The icon is smaller than 512 pixels", "✓ Built app-release.apk",
                                                   "✗ Upload refused: version 3 exists"},
                                         .title = "Build log",
                                         .emptyText = "Nothing yet"})}),
            };
    return PaneScaffold::make(
        {.icon = "rocket_launch",
         .title = "Ship",
         .subtitle = "Build, sign and upload a release.",
         .actions = {toolkit::OutlinedButton::make({.onPressed = [] {}, .label = "Guide"})},
         .body = toolkit::Column::make({.mainAxisSize = toolkit::MainAxisSize::min,
                                        .crossAxisAlignment = toolkit::CrossAxisAlignment::stretch,
                                        .children = std::move(cards)}),
         .scroll = false});
}

inline CockpitNavArgs sampleRail(const std::shared_ptr<Appearance>& appearance, bool folded) {
    return {
        .items = {{"build", "Build", "construction"},
                  {"run", "Run", "play_arrow"},
                  {"ship", "Ship", "rocket_launch", "1.0"},
                  {"history", "History", "history"},
                  {"settings", "Settings", "settings"},
                  {"market", "Marketplace", "storefront_outlined"}},
        .footerItems = {{"stores", "Stores", "rocket_launch_outlined", "• 3/9 · 1/7"},
                        {"accounts", "Accounts", "person"},
                        {"ai", "AI", "auto_awesome"}},
        .selected = "build",
        .app = NavContext{.appName = "Weather Station",
                          .recentApps = {{"w", "Weather Station"}, {"n", "Notes"}, {"t", "Tide Tables"}}},
        .footer = toolkit::Padding::make(
            {.padding = toolkit::EdgeInsets::all(10), .child = AppearanceButton::make({.appearance = appearance})}),
        .compactFooter = AppearanceButton::make({.appearance = appearance}),
        .folded = folded,
    };
}

} // namespace corvane::testing
