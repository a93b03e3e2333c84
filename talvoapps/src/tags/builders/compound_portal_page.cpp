// The frame of a fragment page in a portal's window.

#include "talvoapps/src/colors/color_manager.h"
#include "talvoapps/src/styles/style_container.h"
#include "talvoapps/src/styles/style_layout.h"
#include "talvoapps/src/styles/style_tokens.h"
#include "talvoapps/src/styles/tag_defaults.h"
#include "talvoapps/src/tags/builders/compound_shared.h"
#include "talvoapps/src/tags/builders/compound_widgets.h"

#include "toolkit/scrolling/scroll_controller.h"
#include "toolkit/scrolling/single_child_scroll_view.h"
#include "toolkit/widgets/builders.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/media_query.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/theme.h"
#include "toolkit/widgets/visibility.h"

namespace talvoapps {

using namespace toolkit;

namespace {

class PortalFragmentPageState final : public State<PortalFragmentPage> {
public:
    void initState() override {
        ScrollController* scroll = controller_.get();
        auto scrolled = scrolled_;
        controller_->addListener([scroll, scrolled] {
            if (scroll->hasClients()) scrolled->setValue(scroll->offset() > 0.5);
        });
        std::weak_ptr<bool> alive = alive_;
        bleedListener_ = topBleed_->addListener([this, alive] {
            if (auto flag = alive.lock(); flag && *flag && mounted()) setState();
        });
    }

    void dispose() override {
        *alive_ = false;
        topBleed_->removeListener(bleedListener_);
    }

    WidgetPtr build(BuildContext& context) override {
        const PortalFragmentPageArgs& args = widget().args;
        const MediaQueryData* media = MediaQuery::maybeOf(context);
        EdgeInsets insets = media ? media->padding : EdgeInsets{};
        double top = insets.top + args.topInset;
        bool bleeding = topBleed_->value() > 0;
        BleedCounterPtr counter = topBleed_;
        std::shared_ptr<ScrollController> scroll = controller_;
        WidgetPtr child = args.child;
        WidgetPtr page = LayoutBuilder::make({.builder = [=](BuildContext&, const BoxConstraints& constraints) {
            double height = constraints.maxHeight;
            return BodyInsets::make(
                top, insets.bottom, height,
                EdgeBleed::make(
                    counter, nullptr,
                    SingleChildScrollView::make({
                        .controller = scroll,
                        .padding = EdgeInsets::only(0, bleeding ? 0 : top, 0, insets.bottom),
                        .child = ConstrainedBox::make(
                            {.constraints = BoxConstraints(0, kInfinity, std::isfinite(height) ? height : 0, kInfinity),
                             .child = child}),
                    })));
        }});
        if (top <= 0) return page;
        std::optional<Color> own = bleeding ? std::nullopt : ownBackground(context);
        Color fallback = own.value_or(Theme::of(context).backgroundColor);
        WidgetPtr strip = ValueListenableBuilder<bool>::make({
            .valueListenable = scrolled_.get(),
            .builder = [own, fallback, holder = scrolled_](BuildContext&, const bool& scrolled,
                                                           const WidgetPtr&) -> WidgetPtr {
                if (!scrolled && !own) return SizedBox::expand();
                return ColoredBox::make({.color = own.value_or(fallback)});
            },
        });
        return Stack::make({
            .fit = StackFit::expand,
            .children =
                {page,
                 Positioned::make(
                     {.left = 0, .top = 0, .right = 0, .height = top, .child = IgnorePointer::make({.child = strip})})},
        });
    }

private:
    /// The last colour of the root's background tokens whose conditions hold, or none.
    std::optional<Color> ownBackground(BuildContext& context) const {
        std::string joined;
        for (const std::string& token : widget().args.rootBackgroundTokens) joined += token + " ";
        std::optional<Color> colour;
        for (const std::string& token : splitStyleTokens(TagDefaults::expandAliases(joined))) {
            if (!CompoundShared::isBackgroundToken(token)) continue;
            std::optional<std::string> bare = StyleContainer::resolveConditionalPrefixes(context, token);
            if (!bare || !bare->starts_with("bg-") || bare->size() <= 3) continue;
            if (auto found = ColorManager::getColorOrNull(std::string_view(*bare).substr(3))) colour = found;
        }
        return colour;
    }

    std::shared_ptr<ScrollController> controller_ = ScrollController::make();
    std::shared_ptr<base::ValueNotifier<bool>> scrolled_ = std::make_shared<base::ValueNotifier<bool>>(false);
    BleedCounterPtr topBleed_ = std::make_shared<BleedCounter>(0);
    base::ListenerId bleedListener_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace

PortalFragmentPage::~PortalFragmentPage() = default;

std::unique_ptr<State<>> PortalFragmentPage::createState() const { return std::make_unique<PortalFragmentPageState>(); }

} // namespace talvoapps
