// The carousel: a page view in a box of the page height, a focus wrapper that is focusable only
// while the pages hold no focusable controls (tested again after each frame), the arrow-key
// handler above it, and the dots.

#include "talvoapps/src/tags/builders/carousel_builders.h"

#include "talvoapps/src/controls/element/id_readings.h"
#include "talvoapps/src/controls/language/style_numbers.h"
#include "talvoapps/src/tags/builders/element_run_hooks.h"
#include "talvoapps/src/tags/tag_registry.h"

#include "toolkit/animation/curves.h"
#include "toolkit/animation/scheduler.h"
#include "toolkit/focus/focus_manager.h"
#include "toolkit/focus/focus_widgets.h"
#include "toolkit/scrolling/page_view.h"
#include "toolkit/scrolling/scroll_controller.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/theme.h"
#include "toolkit/widgets/widget_of.h"

#include <algorithm>
#include <memory>

namespace talvoapps {

using namespace toolkit;

namespace {

constexpr double kDefaultHeight = 200;
constexpr Color kDotColor{0xFFE0E0E0};
constexpr double kRingRadius = 12;
constexpr auto kPageAnimation = std::chrono::milliseconds(300);

struct CarouselArgs {
    double pageHeight = kDefaultHeight;
    bool showIndicators = true;
    long long initialPage = 0;
    TagAttributes attributes;
    WidgetList pages;
};

class CarouselWidgetState;

class CarouselWidget final : public StatefulWidgetOf<CarouselWidget, CarouselArgs, CarouselWidgetState> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~CarouselWidget() override;
    std::string debugName() const override { return "CarouselWidget"; }
};

CarouselWidget::~CarouselWidget() = default;

class CarouselWidgetState final : public State<CarouselWidget>, public RyxIdReadings {
public:
    void initState() override {
        const CarouselArgs& args = widget().args;
        long long last = static_cast<long long>(args.pages.size()) - 1;
        currentPage_ = static_cast<int>(std::clamp(args.initialPage, 0LL, std::max(0LL, last)));
        publishReading("index", base::Value(args.initialPage));
        controller_ = PageController::make({.initialPage = currentPage_, .keepPage = true, .viewportFraction = 1});
    }

    void dispose() override {
        *alive_ = false;
        unpublishReadings();
    }

    std::optional<std::string> readingsId() const override {
        const std::string* id = widget().args.attributes.find("id");
        return id ? std::optional<std::string>(*id) : std::nullopt;
    }

    WidgetPtr build(BuildContext& context) override {
        const CarouselArgs& args = widget().args;
        if (SchedulerBinding* scheduler = SchedulerBinding::instance()) {
            std::weak_ptr<bool> alive = alive_;
            scheduler->addPostFrameCallback([this, alive] {
                if (auto flag = alive.lock(); flag && *flag) checkPlain();
            });
        }

        WidgetPtr pages = PageView::make({
            .controller = controller_,
            .onPageChanged = [this](int page) { pageChanged(page); },
            .children = args.pages,
        });
        WidgetPtr area = SizedBox::make({
            .height = args.pageHeight,
            .child = Focus::make({.focusNode = &pagesFocus_, .child = std::move(pages)}),
        });
        Color primary = Theme::of(context).primaryColor;
        WidgetPtr focusable = Focus::make({
            .focusNode = &carouselFocus_,
            .onFocusChange = [this](bool focused) { setState([&] { focused_ = focused; }); },
            .canRequestFocus = plain_,
            .skipTraversal = !plain_,
            .debugLabel = "carousel",
            .child = Container::make({
                .foregroundDecoration = focused_ && plain_ ? std::optional<BoxDecoration>(BoxDecoration{
                                                                 .border = Border::all(primary, 2),
                                                                 .borderRadius = BorderRadius::circular(kRingRadius),
                                                             })
                                                           : std::nullopt,
                .child = std::move(area),
            }),
        });
        WidgetPtr keys = Focus::make({
            .onKeyEvent = [this](FocusNode&, const KeyEvent& event) { return pageKey(event); },
            .canRequestFocus = false,
            .skipTraversal = true,
            .child = std::move(focusable),
        });
        WidgetList column{std::move(keys)};
        if (args.showIndicators && args.pages.size() > 1) column.push_back(dots(primary));
        return Column::make({.mainAxisSize = MainAxisSize::min, .children = std::move(column)});
    }

private:
    void pageChanged(int page) {
        if (!mounted()) return;
        setState([&] { currentPage_ = page; });
        publishReading("index", base::Value(page));
        ElementRunHooks::fireEvent(context(), "page", widget().args.attributes);
    }

    KeyEventResult pageKey(const KeyEvent& event) {
        if (!plain_ || event.isUp()) return KeyEventResult::ignored;
        int count = static_cast<int>(widget().args.pages.size());
        if (event.logicalKey == LogicalKeyboardKey::arrowRight && currentPage_ < count - 1) {
            controller_->animateToPage(currentPage_ + 1, kPageAnimation, Curves::easeOut);
            return KeyEventResult::handled;
        }
        if (event.logicalKey == LogicalKeyboardKey::arrowLeft && currentPage_ > 0) {
            controller_->animateToPage(currentPage_ - 1, kPageAnimation, Curves::easeOut);
            return KeyEventResult::handled;
        }
        return KeyEventResult::ignored;
    }

    void checkPlain() {
        if (!mounted()) return;
        // Only whether there is one matters: nested carousels would each sort every descendant.
        bool plain = !pagesFocus_.hasTraversalDescendant();
        if (plain != plain_) setState([&] { plain_ = plain; });
    }

    WidgetPtr dots(Color primary) const {
        WidgetList children;
        int count = static_cast<int>(widget().args.pages.size());
        for (int page = 0; page < count; ++page) {
            bool current = page == currentPage_;
            double side = current ? 10 : 8;
            children.push_back(Container::make({
                .decoration = BoxDecoration{.color = current ? primary : kDotColor, .shape = BoxShape::circle},
                .width = side,
                .height = side,
                .margin = EdgeInsets::symmetric(0, 3),
            }));
        }
        return Padding::make({
            .padding = EdgeInsets::only(0, 10, 0, 0),
            .child = Row::make({.mainAxisAlignment = MainAxisAlignment::center, .children = std::move(children)}),
        });
    }

    std::shared_ptr<PageController> controller_;
    int currentPage_ = 0; // the page shown, counted from 0
    FocusNode pagesFocus_{FocusNode::Options{.canRequestFocus = false, .skipTraversal = true}};
    FocusNode carouselFocus_;
    bool plain_ = false;   // the pages hold no focusable controls
    bool focused_ = false; // the carousel itself holds the focus
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace

BuiltBuilder LayoutBuilders::buildCarousel(const TagDataPtr& record, int, int, const ChildRenderer&) {
    CarouselArgs args;
    args.attributes = record->attributes;
    if (const std::string* height = record->attributes.find("height"))
        args.pageHeight = std::max(0.0, StyleNumbers::decimal(*height).value_or(kDefaultHeight));
    if (const std::string* show = record->attributes.find("show-indicators")) args.showIndicators = *show != "false";
    if (const std::string* initial = record->attributes.find("initial-page"))
        args.initialPage = StyleNumbers::integer(*initial).value_or(0);
    return [args = std::move(args)](std::vector<WidgetPtr> children) mutable -> WidgetPtr {
        if (children.empty()) return SizedBox::make({.height = args.pageHeight});
        CarouselArgs built = args;
        built.pages = std::move(children);
        return std::make_shared<const CarouselWidget>(std::move(built));
    };
}

void LayoutBuilders::installCarouselBuilders() {
    TagRegistry::rebindBuilder("LayoutBuilders::buildCarousel", &buildCarousel);
}

} // namespace talvoapps
