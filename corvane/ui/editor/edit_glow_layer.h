#pragma once

// EditGlowLayer: the edit glow drawn over the code field. The most recently edited characters
// (EditGlow) are drawn again over the code in a brighter tint with a blurred halo in their own
// syntax colour: the newest strongest, the older ones down to a steady floor, at most a few
// hundred of them. The layer has no timer: it repaints when the glow's text changes, when the
// animation level changes and when the field scrolls. It paints only at the levels subtle and full.
//
// `GlowPainter` draws one frame of it over a field seen through `FieldView`; `GlowLooks` is the
// cache of the one-character drawings it is made of, shared by every painter.

#include "base/notifier.h"
#include "corvane/ui/code/field_overlay.h"
#include "toolkit/foundation/color.h"
#include "toolkit/painting/image.h"
#include "toolkit/painting/text_style.h"
#include "toolkit/widgets/widget_of.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace toolkit {
class Canvas;
class GlobalKeyBase;
class Paragraph;
} // namespace toolkit

namespace corvane {

class EditGlow;

/// The syntax colour of the character at a UTF-16 offset, or none (plain text, blanks, outside).
using GlowColorAt = std::function<std::optional<toolkit::Color>(int offset)>;

/// The painter's three figures, derived from the animation intensity.
struct GlowFigures {
    int kept = 0;     ///< glowing characters drawn at most
    int trail = 0;    ///< newest characters that glow above the floor
    double floor = 0; ///< the strength of every older one
    friend bool operator==(const GlowFigures&, const GlowFigures&) = default;
};

/// The colours and blur of one glowing character.
struct GlowInk {
    toolkit::Color glyph; ///< the character, mixed toward white on the dark palette
    toolkit::Color halo;  ///< its syntax colour at the halo's strength
    double blur = 0;      ///< the halo's blur radius, logical pixels
    friend bool operator==(const GlowInk&, const GlowInk&) = default;
};

/// How one glowing character looks.
struct GlowLook {
    char32_t character = 0;
    std::uint32_t glyph = 0; ///< ARGB
    std::uint32_t halo = 0;  ///< ARGB
    int blur4 = 0;           ///< the halo's blur radius × 4, rounded
    int style = 0;           ///< the base text style, as an index into the cache's styles
    friend bool operator==(const GlowLook&, const GlowLook&) = default;
};

/// The one-character drawings of the glow by look: the character laid out in its glyph colour,
/// and its two blurred shadows (the halo) drawn once into an image at the device scale. Emptied
/// whole when it holds more than `kLimit` looks. Loop-thread only.
class GlowLooks {
public:
    static constexpr std::size_t kLimit = 800;

    /// One look, ready to paint.
    class Glyph {
    public:
        Glyph(char32_t character, const toolkit::TextStyle& base, toolkit::Color glyph, toolkit::Color halo,
              double blur, bool secondHalo);
        ~Glyph();
        /// Paints it with the character's top-left at `at`.
        void paint(toolkit::Canvas& canvas, toolkit::Offset at) const;
        /// What `paint` may cover, in logical pixels from the character's top-left.
        const toolkit::Rect& reach() const { return reach_; }

    private:
        void cropHalo() const;

        std::unique_ptr<toolkit::Paragraph> text_;  // the glyph alone
        std::unique_ptr<toolkit::Paragraph> shade_; // the halo's shadows under a clear glyph
        mutable toolkit::Image halo_;
        mutable toolkit::Rect haloBox_; // logical pixels from the character's top-left
        mutable double haloScale_ = 0;
        toolkit::Rect reach_;
    };

    static GlowLooks& shared();

    /// The drawing of `character` in this look, made when missing. The cache is emptied first
    /// when it holds more than kLimit looks.
    std::shared_ptr<const Glyph> find(char32_t character, const toolkit::TextStyle& base, toolkit::Color glyph,
                                      toolkit::Color halo, double blur, bool secondHalo) {
        int style = styleOf(base);
        return find(character, style, base, glyph, halo, blur, secondHalo);
    }
    /// The same with `base` found once for many characters: `style` is what styleOf answered (set
    /// anew when the cache starts afresh).
    std::shared_ptr<const Glyph> find(char32_t character, int& style, const toolkit::TextStyle& base,
                                      toolkit::Color glyph, toolkit::Color halo, double blur, bool secondHalo);
    /// The index of `base` among the base styles of the looks, added when missing.
    int styleOf(const toolkit::TextStyle& base);
    std::size_t size() const { return looks_.size(); }
    /// Lets go of looks emptied out during the previous paint (whose drawings have been played).
    void settle() { retired_.clear(); }
    void clear();

private:
    struct Hash {
        std::size_t operator()(const GlowLook& look) const;
    };
    std::unordered_map<GlowLook, std::shared_ptr<const Glyph>, Hash> looks_;
    std::unordered_map<GlowLook, std::shared_ptr<const Glyph>, Hash> retired_;
    std::vector<toolkit::TextStyle> styles_;
};

/// One glowing character as a frame draws it: its drawing, and where.
struct GlowMark {
    std::shared_ptr<const GlowLooks::Glyph> glyph;
    toolkit::Offset at; ///< the character's top-left, in the field's overlay coordinates
    /// The area it covers, in the overlay's coordinates.
    toolkit::Rect area() const { return glyph->reach().shift(at); }
    friend bool operator==(const GlowMark&, const GlowMark&) = default;
};

/// One frame of the glow over the field.
class GlowPainter {
public:
    GlowPainter(const EditGlow& glow, toolkit::TextStyle textStyle, GlowColorAt colorAt)
        : glow_(glow), textStyle_(std::move(textStyle)), colorAt_(std::move(colorAt)) {}

    /// The figures at `intensity`: at 0.6, 272 drawn, a trail of 34 and a floor of 0.212.
    static GlowFigures figures(double intensity);
    /// The strength of the glowing character of rank `rank` (0 the newest, which has 1).
    static double strength(int rank, const GlowFigures& figures);

    /// The look of a character of colour `color` at strength `f`, at `intensity`, with the
    /// palette's light factor `light` and the level's share `share` (0.3 at subtle, else 1).
    static GlowInk ink(toolkit::Color color, double f, double intensity, double light, double share);

    /// The characters a frame over `field` draws, the oldest first.
    std::vector<GlowMark> marks(const FieldView& field) const { return marks(field, field.visibleRect()); }
    /// Those of them whose boxes lie in `within` (the overlay's coordinates): a frame that shows
    /// no more than a part of the field, well inside `within`, draws the same with them alone.
    std::vector<GlowMark> marks(const FieldView& field, const toolkit::Rect& within) const;
    /// Draws `marks` (the canvas in the field's overlay coordinates, clipped to it).
    static void paint(toolkit::Canvas& canvas, const std::vector<GlowMark>& marks);
    /// Draws the glow over `field`.
    void paint(toolkit::Canvas& canvas, const FieldView& field) const { paint(canvas, marks(field)); }

private:
    const EditGlow& glow_;
    toolkit::TextStyle textStyle_;
    GlowColorAt colorAt_;
};

struct EditGlowLayerArgs {
    toolkit::KeyPtr key;
    EditGlow* glow = nullptr; ///< not owned; outlives the layer
    std::shared_ptr<toolkit::GlobalKeyBase> fieldKey;
    toolkit::TextStyle textStyle; ///< the code field's style
    GlowColorAt colorAt;
    /// The field's scrolling (both directions merged).
    std::shared_ptr<base::Listenable> scroll;
};

class EditGlowLayer final : public toolkit::StatefulWidgetOf<EditGlowLayer, EditGlowLayerArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    std::unique_ptr<toolkit::State<>> createState() const override;
};

} // namespace corvane
