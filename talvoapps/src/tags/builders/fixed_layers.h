#pragma once

// Fixed layers: elements taken out of the page flow and pinned to the screen, like CSS
// `position: fixed` (the `fixed` element, or any element whose style holds the token "fixed").
//
// - FixedSpec: where a layer sits (offsets from the visible body's edges, whether it bleeds under
//   the top or bottom strip), read from the style's "fixed" token family, from a `fixed`
//   element's attributes, or from the "fixed" map the document build keeps on a record.
// - FixedLayerRegistry: the layers of one page by key, in order of first registration (later ones
//   paint above), with a pair of bleed counters per key. Registrations made while a frame is
//   being built are announced once, after that frame; a disposed registry announces nothing.
// - FixedHost: hands a page's registry to its content.
// - FixedLayers: the overlay the screen stacks above its content; it paints the registered
//   layers, each inside the body insets unless it bleeds, and takes taps only on their boxes.
// - FixedPage: the registry, host and overlay of a page that is not a screen (a fragment page
//   reached by navigation), made with its state and kept for its life.
//
// The portal that moves an element into the registry is the element pipeline's (`FixedPortal`).
// UI thread only.

#include "talvoapps/src/controls/records/tag_data.h"
#include "talvoapps/src/styles/style_layout.h"

#include "base/notifier.h"
#include "base/value.h"
#include "toolkit/foundation/alignment.h"
#include "toolkit/widgets/framework.h"
#include "toolkit/widgets/widget_of.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace talvoapps {

struct FixedSpec {
    std::optional<double> top;    ///< logical pixels from the top edge of the visible body
    std::optional<double> bottom; ///< logical pixels from the bottom edge
    std::optional<double> left;
    std::optional<double> right;
    bool bleedTop = false;    ///< may run up under the top bar
    bool bleedBottom = false; ///< may run down through the bottom strip

    bool operator==(const FixedSpec&) const = default;

    struct Extracted;
    /// No placement and the style unchanged without a "fixed" token; else the offsets of the
    /// "top-N", "bottom-N", "left-N", "right-N" tokens (N a possibly negative decimal; a later
    /// token of a side wins) and the other tokens joined by single blanks.
    static Extracted extract(std::string_view style);
    /// A placement from a map with the six keys (offsets only from finite numbers, flags true
    /// only when true); none for a non-map.
    static std::optional<FixedSpec> fromMap(const base::Value& value);
    /// Whether a blank-separated token is "fixed".
    static bool hasToken(std::string_view style);
    /// Numeric "top", "bottom", "left", "right" attributes override the offsets; others keep them.
    static FixedSpec withAttributes(FixedSpec spec, const TagAttributes& attributes);
    /// "bleed-top" and "bleed-bottom" tokens turn the flags on.
    static FixedSpec withBleed(FixedSpec spec, std::optional<std::string_view> style);

    /// The map with "top", "bottom", "left", "right" (numbers or none), "bleedTop", "bleedBottom".
    base::Value toMap() const;
    /// Per axis: -1 (start) with only the start offset, 1 (end) with only the end offset, else 0.
    toolkit::Alignment alignment() const;
    /// "FixedSpec(top: …, bottom: …, left: …, right: …)", "null" for a missing offset.
    std::string toString() const;
};

struct FixedSpec::Extracted {
    std::optional<FixedSpec> spec;
    std::string style; ///< the tokens left once the placement is taken out
};

/// One registered layer: the element to paint (already bridged to where it was written) and its
/// placement.
struct FixedEntry {
    toolkit::WidgetPtr child;
    FixedSpec spec;
};

/// The two bleed counters of one layer: raised by content that asks for "bleed-top" or
/// "bleed-bottom" (`EdgeBleed`).
struct FixedBleeds {
    BleedCounterPtr top;
    BleedCounterPtr bottom;
};

class FixedLayerRegistry final : public base::ChangeNotifier, public std::enable_shared_from_this<FixedLayerRegistry> {
public:
    ~FixedLayerRegistry() override;

    /// Stores the layer under `key` (a known key keeps its place, a new one goes last); notifies.
    void registerLayer(const std::string& key, toolkit::WidgetPtr child, const FixedSpec& spec);
    /// Drops the key's counters and its entry; notifies only when an entry was removed.
    void unregisterLayer(const std::string& key);
    const std::vector<std::pair<std::string, FixedEntry>>& keyedEntries() const { return entries_; }
    bool isEmpty() const { return entries_.empty(); }
    /// The key's counters, made at 0 on first use.
    FixedBleeds bleedOf(const std::string& key);

private:
    /// At once when no frame is being built, else once after the frame.
    void notifySoon();

    std::vector<std::pair<std::string, FixedEntry>> entries_;
    std::vector<std::pair<std::string, FixedBleeds>> bleeds_;
    bool notifyPending_ = false;
};
using FixedLayerRegistryPtr = std::shared_ptr<FixedLayerRegistry>;

/// Hands the page's fixed-layer registry to the fixed elements below.
class FixedHost final : public toolkit::InheritedWidget {
public:
    FixedHost(FixedLayerRegistryPtr registry, toolkit::WidgetPtr child)
        : InheritedWidget(nullptr, std::move(child)), registry(std::move(registry)) {}
    ~FixedHost() override;
    static toolkit::WidgetPtr make(FixedLayerRegistryPtr registry, toolkit::WidgetPtr child) {
        return std::make_shared<const FixedHost>(std::move(registry), std::move(child));
    }
    /// The nearest host's registry, with a dependency on it, or null.
    static FixedLayerRegistryPtr maybeOf(toolkit::BuildContext& context);
    bool updateShouldNotify(const toolkit::InheritedWidget& oldWidget) const override;
    std::string debugName() const override { return "FixedHost"; }

    const FixedLayerRegistryPtr registry;
};

struct FixedLayersArgs {
    FixedLayerRegistryPtr registry;
    double topInset = 0;    ///< logical pixels kept clear at the top unless a layer bleeds there
    double bottomInset = 0; ///< logical pixels kept clear at the bottom unless a layer bleeds there
};
/// The registry's layers over the page; nothing (and no taps) while it holds none.
class FixedLayers final : public toolkit::StatelessWidgetOf<FixedLayers, FixedLayersArgs> {
public:
    using StatelessWidgetOf::StatelessWidgetOf;
    ~FixedLayers() override;
    toolkit::WidgetPtr build(toolkit::BuildContext& context) const override;
    std::string debugName() const override { return "FixedLayers"; }
};

struct FixedPageArgs {
    toolkit::WidgetPtr child; ///< the page's body, filling the page
    bool clearTop = true;     ///< keep layers clear of the top safe-area inset
    bool clearBottom = true;  ///< keep layers clear of the bottom safe-area inset
};
/// A page's own fixed layers: its body with the registry's overlay above it, inside a `FixedHost`.
class FixedPage final : public toolkit::StatefulWidgetOf<FixedPage, FixedPageArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~FixedPage() override;
    std::unique_ptr<toolkit::State<>> createState() const override;
    std::string debugName() const override { return "FixedPage"; }
};

} // namespace talvoapps
