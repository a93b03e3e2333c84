// The element's view at each build: its content keyed by the content version, then the wrappers
// of the element's behaviour from the innermost to the outermost. The wrappers of bindings,
// transitions, gestures, focus and keys pass the view through unchanged until their parts land.

#include "talvoapps/src/controls/hypermedia_controls.h"

#include "talvoapps/src/controls/hypermedia_state_scope.h"
#include "talvoapps/src/controls/tag_events.h"

#include "toolkit/controls/dismissible.h"
#include "toolkit/foundation/key.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/media_query.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"
#include "toolkit/widgets/visibility.h"

namespace talvoapps {

namespace {

constexpr toolkit::Color kDismissRed{0xFFEF5350};

// Left and right match endToStart and startToEnd in a left-to-right layout. Any other text, a
// misspelling included, falls back to horizontal, so the element can still be swiped.
toolkit::DismissDirection dismissDirection(std::string_view written) {
    if (written == "left") return toolkit::DismissDirection::endToStart;
    if (written == "right") return toolkit::DismissDirection::startToEnd;
    if (written == "up") return toolkit::DismissDirection::up;
    if (written == "down") return toolkit::DismissDirection::down;
    if (written == "vertical") return toolkit::DismissDirection::vertical;
    return toolkit::DismissDirection::horizontal;
}

/// The red panel with a white delete mark behind an element being swiped away.
toolkit::WidgetPtr dismissPanel(toolkit::Alignment alignment) {
    return toolkit::Container::make({
        .alignment = alignment,
        .padding = toolkit::EdgeInsets::symmetric(0, 20),
        .color = kDismissRed,
        .child = toolkit::Text::plain("\u2715", {.color = toolkit::Color(0xFFFFFFFF), .fontSize = 20}),
    });
}

bool hasAction(const TalvoWidget& config, std::string_view trigger) {
    for (const HypermediaAction& action : config.actions())
        if (action.trigger == trigger) return true;
    return false;
}

} // namespace

toolkit::WidgetPtr TalvoWidgetState::build(toolkit::BuildContext& context) {
    // The state scope goes around every result of compose, its early returns included.
    return TalvoStateScope::make(this, compose(context));
}

toolkit::WidgetPtr TalvoWidgetState::compose(toolkit::BuildContext& context) {
    const TalvoWidget& view = config();
    const TagAttributes& attributes = view.attributes();

    // Content, keyed so that a swapped-in content is always a new subtree.
    toolkit::WidgetPtr content = currentChild ? currentChild : view.child();
    // While contentVersion stays the same, the key does too, and the subtree keeps its state from
    // build to build.
    toolkit::WidgetPtr composed = toolkit::KeyedSubtree::make(std::make_shared<toolkit::ValueKey<int>>(contentVersion),
                                                              content ? content : toolkit::SizedBox::shrink());

    // Orientation: the first build stores it; a change is reported only to elements that ask.
    const toolkit::Size screen = toolkit::MediaQuery::sizeOf(context);
    // The comparison is strict, so a square screen counts as portrait: 800 × 800 is portrait, 801
    // × 800 landscape.
    const TalvoOrientation now =
        screen.width > screen.height ? TalvoOrientation::landscape : TalvoOrientation::portrait;
    if (!orientation) {
        orientation = now;
    } else if (*orientation != now) {
        const std::string* onOrientation = attributes.find("@on.orientation");
        // With neither attribute nor action the stored orientation stays old. If it holds portrait
        // and the screen turns to landscape, each later build comes here again, and a listener
        // added meanwhile gets the change then.
        if (onOrientation || hasAction(view, "orientation")) {
            // Stored before the handlers run, so that a build they cause does not report the same
            // change again.
            orientation = now;
            const std::string expression = onOrientation ? *onOrientation : std::string();
            if (onOrientation) handleEvent("orientation", nullptr, &expression);
            for (const HypermediaAction& action : view.actions())
                if (action.trigger == "orientation") handleEvent("orientation", &action, nullptr);
        }
    }

    // Placed after the orientation step, so an element without current content still records and
    // reports its orientation.
    if (!currentChild) return toolkit::SizedBox::shrink();
    // Here the keyed content stands alone, with neither the dismiss nor the keep-alive wrapper.
    if (replacedOuter) return composed;

    if (attributes.get("dismiss") == "true") {
        if (dismissed) {
            // The empty box takes the place of the Dismissible for as long as the flag stays set.
            composed = toolkit::SizedBox::shrink();
        } else {
            // An id keeps the key equal when the widget is replaced by a new configuration.
            // Without one the key is the widget's address, so a new configuration can start a
            // fresh Dismissible and lose a swipe under way.
            toolkit::KeyPtr key = view.id()
                                      ? toolkit::KeyPtr(std::make_shared<toolkit::ValueKey<std::string>>(*view.id()))
                                      : toolkit::KeyPtr(std::make_shared<toolkit::ValueKey<const void*>>(&view));
            // The callback holds a raw this and may run after the state is gone; the weak pointer
            // lets it find out without keeping anything alive.
            std::weak_ptr<bool> alive = alive_;
            composed = toolkit::Dismissible::make({
                .key = std::move(key),
                .child = composed,
                .background = dismissPanel(toolkit::Alignment::centerLeft()),
                .secondaryBackground = dismissPanel(toolkit::Alignment::centerRight()),
                .direction = dismissDirection(attributes.get("dismiss-direction")),
                .onDismissed =
                    [this, alive](toolkit::DismissDirection) {
                        auto live = alive.lock();
                        // Checked before any member is touched, mounted() included, since that
                        // call already needs a living state.
                        if (!live || !*live || !mounted()) return;
                        // The flag is set before the event fires, so handlers of "dismiss" already
                        // see the element as dismissed.
                        setState([this] { dismissed = true; });
                        TagEvents::fire(this->context(), "dismiss", config().attributes());
                    },
            });
        }
    }

    // Outermost, so it also wraps the empty box left by a dismissal.
    if (keepAlive) composed = KeepAliveWidget::make(std::move(composed));
    return composed;
}

} // namespace talvoapps
