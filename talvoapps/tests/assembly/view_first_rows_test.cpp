// A long list of the engine builds the rows in view first and the rest over later frames: what it
// shows, wherever it is scrolled, after a row's variable changed, an action reached a row not
// built yet, or a reply swapped in other rows, is what the same list shows with every row built.

#include "talvoapps/src/assembly/apps_processor.h"
#include "talvoapps/src/assembly/hypermedia_run.h"
#include "talvoapps/src/controls/element/talvo_widget_registry.h"
#include "talvoapps/src/controls/network/ryx_fetcher.h"
#include "talvoapps/src/tags/builders/progressive_children.h"
#include "talvoapps/tests/tools/ryx_render_core.h"

#include "base/loop.h"
#include "base/task.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/overlay/navigator.h"
#include "toolkit/painting/image.h"
#include "toolkit/scrolling/scrollable.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/theme.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace talvoapps {
namespace {

/// Answers every request at once with the same markup.
class RowsFetcher final : public RyxFetcher {
public:
    explicit RowsFetcher(std::string reply) : reply_(std::move(reply)) {}
    base::Task<std::string> fetch(RyxFetchRequest) override { co_return reply_; }

private:
    std::string reply_;
};

/// `count` rows, each with an id and a variable of its own shown in its text; every fifth is taller.
/// Their column takes the page's width: a column as wide as its widest row is narrower while the
/// widest is not built yet, whichever rows are built first, and as wide once all are.
std::string rows(int count) {
    std::string markup;
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        markup += "<box id=\"row" + n + "\" var-n=\"" + n + "\"" + (i % 5 == 4 ? " style=\"p-4\"" : "") +
                  "><text>Row " + n + " holds @{$n}</text></box>";
    }
    return markup;
}

/// The page's scroll position: the one whose view is the host's height.
toolkit::ScrollPosition* pagePosition(toolkit::HeadlessHost& host) {
    for (const toolkit::FoundWidget& found : toolkit::find::byType<toolkit::Scrollable>(host)) {
        auto* state =
            dynamic_cast<toolkit::ScrollableState*>(static_cast<toolkit::StatefulElement*>(found.element)->state());
        if (state && state->position() && state->position()->viewportDimension() > 600) return state->position().get();
    }
    return nullptr;
}

/// What one run saw at each step: the picture, and where the page was scrolled to.
struct Seen {
    std::vector<toolkit::Image> pictures;
    std::vector<double> offsets;
};

class ViewFirstRowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        prepareRyxRender(ryxRenderSettings());
        std::string reply;
        for (int i = 0; i < 3000; ++i)
            reply += "<list-tile label=\"Item " + std::to_string(i) + "\" subtitle=\"Detail " + std::to_string(i) +
                     "\"></list-tile>";
        auto hooks = TalvoRunHooks::hook().get();
        hooks.networkFetcher = [fetcher = std::make_shared<RowsFetcher>(reply)] {
            return std::static_pointer_cast<RyxFetcher>(fetcher);
        };
        scoped_.emplace(TalvoRunHooks::hook(), hooks);
    }
    void TearDown() override {
        base::cancelSpawnedTasks();
        scoped_.reset();
    }

    /// A few frames, fewer than building every row takes; with `everyRow`, every row is built
    /// first.
    void frames(toolkit::HeadlessHost& host, bool everyRow) {
        for (int i = 0; i < 3; ++i) {
            base::Loop::runPending();
            host.pump(std::chrono::microseconds(16667));
        }
        if (!everyRow) return;
        ProgressiveChildren::finishAllNow();
        host.pumpFrame();
    }

    void look(toolkit::HeadlessHost& host, Seen& seen) {
        toolkit::ScrollPosition* position = pagePosition(host);
        ASSERT_NE(position, nullptr);
        seen.offsets.push_back(position->pixels());
        seen.pictures.push_back(host.renderToImage());
    }

    void scrollTo(toolkit::HeadlessHost& host, double offset, bool everyRow) {
        toolkit::ScrollPosition* position = pagePosition(host);
        ASSERT_NE(position, nullptr);
        position->jumpTo(offset);
        frames(host, everyRow);
    }

    /// The steps, with every row built at each (`everyRow`) or as the list builds them itself.
    Seen run(bool everyRow) {
        Seen seen;
        toolkit::HeadlessHost host{{393, 852}};
        const std::string page = "<screen><main><button action=\"/rows\" target=\"#list\" swap=\"inner\">Load</button>"
                                 "<column id=\"list\" style=\"w-full\">" +
                                 rows(2000) + "</column></main></screen>";
        host.pumpWidget(toolkit::Theme::make(
            {.data = AppsProcessor::ryxTheme(toolkit::Brightness::light),
             .child = toolkit::Navigator::make({.home = base::runTask(AppsProcessor::processContent(page))})}));
        frames(host, everyRow);
        if (!everyRow) {
            EXPECT_TRUE(ProgressiveChildren::hasPending()) << "the rows past the view wait for later frames";
            EXPECT_EQ(TalvoWidgetRegistry::byId("row1900"), nullptr);
        }
        look(host, seen);

        // A row's own variable.
        if (TalvoWidgetState* third = TalvoWidgetRegistry::byId("row3"))
            HypermediaRun::dispatchAction(*third, "$n = 99", nullptr, nullptr);
        else ADD_FAILURE() << "row 3 is in view";
        frames(host, everyRow);
        EXPECT_TRUE(laidOutTextRect(host, "Row 3 holds 99"));
        look(host, seen);

        // Scrolled into rows not built yet, then back to the changed row.
        for (double offset : {30000.0, 100.0}) {
            scrollTo(host, offset, everyRow);
            look(host, seen);
        }

        // An action whose target is a row not built yet finds it all the same.
        TalvoWidgetState* far = HypermediaRun::findTargetAcrossContexts("row1900");
        EXPECT_NE(far, nullptr);
        if (far) HypermediaRun::dispatchAction(*far, "$n = 7", nullptr, nullptr);
        frames(host, everyRow);
        const auto changed = laidOutTextRect(host, "Row 1900 holds 7");
        EXPECT_TRUE(changed);
        scrollTo(host, changed ? changed->top - 200 : 0, everyRow);
        look(host, seen);

        // A reply swaps 3,000 other rows in at the top, shown from the start and in the middle.
        scrollTo(host, 0, everyRow);
        EXPECT_TRUE(tapText(host, "Load"));
        for (int i = 0; i < 20 && !laidOutTextRect(host, "Item 0"); ++i) frames(host, false);
        frames(host, everyRow);
        look(host, seen);
        scrollTo(host, 40000, everyRow);
        look(host, seen);
        // Once every row is built, in either run.
        EXPECT_TRUE(host.pumpAndSettle().ok());
        EXPECT_FALSE(ProgressiveChildren::hasPending());
        look(host, seen);
        host.pumpWidget(toolkit::SizedBox::shrink());
        return seen;
    }

    std::optional<base::Hook<TalvoRunHooks>::Override> scoped_;
};

TEST_F(ViewFirstRowsTest, ShowsWhatTheWholeBuildShowsAtEveryStep) {
    const Seen whole = run(true);
    const Seen viewFirst = run(false);
    ASSERT_EQ(whole.pictures.size(), viewFirst.pictures.size());
    for (std::size_t i = 0; i < whole.pictures.size(); ++i) {
        SCOPED_TRACE("step " + std::to_string(i));
        EXPECT_EQ(viewFirst.offsets[i], whole.offsets[i]);
        EXPECT_EQ(toolkit::compareImages(viewFirst.pictures[i], whole.pictures[i]).differingPixels, 0);
    }
}

} // namespace
} // namespace talvoapps
