/*
 * Flattens the preview's render tree into a list of hashed, placed items and derives from two such
 * lists the one rectangle a spark lands on. The hashes take in a box's looks but neither its place
 * nor its laid-out size, so diff can tell an item that merely moved or grew from one that changed.
 * byWords works without readings: it matches source words against the paragraphs now in the tree.
 * Readings hold plain values rather than pointers into the tree, so an earlier one stays usable
 * after the tree has changed.
 */
#include "corvane/ui/editor/edit_spark_screen.h"

#include "toolkit/foundation/matrix4.h"
#include "toolkit/painting/box_decoration.h"
#include "toolkit/painting/shader.h"
#include "toolkit/painting/text_span.h"
#include "toolkit/rendering/proxy_box.h"
#include "toolkit/rendering/proxy_effects.h"
#include "toolkit/rendering/render_image.h"
#include "toolkit/rendering/render_paragraph.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string_view>

namespace corvane {

using toolkit::Rect;

namespace {

// ---- hashing ------------------------------------------------------------------------------------

struct Hasher {
    std::size_t h = 17;
    // The earlier hash is shifted into the sum, so the order of the calls matters as much as the
    // parts.
    Hasher& add(std::size_t part) {
        h ^= part + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
        return *this;
    }
    Hasher& add(std::string_view text) { return add(std::hash<std::string_view>()(text)); }
    Hasher& add(double value) { return add(std::hash<double>()(value == 0 ? 0.0 : value)); }
    Hasher& add(toolkit::Color color) { return add(std::size_t(color.value)); }
    template <typename T>
    Hasher& add(const std::optional<T>& value) {
        // The flag goes in even for an empty optional. Without it, a value that moves from one
        // optional field to the next would add the same parts in the same order and keep the hash.
        add(std::size_t(value.has_value()));
        if (value) add(*value);
        return *this;
    }
};

void addStyle(Hasher& h, const toolkit::TextStyle& s) {
    h.add(s.color).add(s.backgroundColor).add(s.fontSize).add(s.letterSpacing).add(s.wordSpacing).add(s.height);
    // Unset fields go in as 0. A set fontStyle is shifted up by one so that an enumerator with the
    // value 0 stays apart from unset; the decoration mask below is shifted likewise.
    h.add(std::size_t(s.fontWeight ? int(*s.fontWeight) : 0)).add(std::size_t(s.fontStyle ? int(*s.fontStyle) + 1 : 0));
    if (s.fontFamily) h.add(std::string_view(*s.fontFamily));
    h.add(std::size_t(s.decoration ? s.decoration->mask + 1 : 0)).add(s.decorationColor);
    if (s.shadows) {
        for (const toolkit::Shadow& shadow : *s.shadows)
            h.add(shadow.color).add(shadow.offset.dx).add(shadow.offset.dy).add(shadow.blurRadius);
    }
}

void addSide(Hasher& h, const toolkit::BorderSide& side) {
    h.add(side.color).add(side.width).add(std::size_t(side.style)).add(side.strokeAlign);
}

// Of a gradient the colours and stops count, of a background picture only whether there is one;
// other changes to them leave the hash as it was.
std::size_t decorationHash(const toolkit::BoxDecoration& d) {
    Hasher h;
    h.add(std::string_view("box")).add(d.color);
    if (d.gradient) {
        for (toolkit::Color color : d.gradient->colors) h.add(color);
        for (double stop : d.gradient->stops) h.add(stop);
    }
    if (d.border) {
        addSide(h, d.border->top);
        addSide(h, d.border->right);
        addSide(h, d.border->bottom);
        addSide(h, d.border->left);
    }
    if (d.borderRadius) {
        for (const toolkit::Radius& r : {d.borderRadius->topLeft, d.borderRadius->topRight, d.borderRadius->bottomLeft,
                                         d.borderRadius->bottomRight})
            h.add(r.x).add(r.y);
    }
    for (const toolkit::BoxShadow& shadow : d.boxShadow)
        h.add(shadow.color).add(shadow.offset.dx).add(shadow.offset.dy).add(shadow.blurRadius).add(shadow.spreadRadius);
    h.add(std::size_t(d.shape)).add(std::size_t(d.image != nullptr));
    return h.h;
}

// ---- reading ------------------------------------------------------------------------------------

std::optional<std::size_t> drawnHash(const toolkit::RenderObject& object) {
    if (const auto* paragraph = dynamic_cast<const toolkit::RenderParagraph*>(&object))
        return Hasher().add(std::string_view("p")).add(SparkScreen::spanHash(paragraph->text())).h;
    if (const auto* image = dynamic_cast<const toolkit::RenderImage*>(&object)) {
        Hasher h;
        h.add(std::string_view("img"));
        // A picture is known by its dimensions and requested size, not by its pixels. One without
        // image data gets a fixed mark, so once the data arrives diff takes it for a new item.
        if (image->image() && !image->image()->isNull()) {
            h.add(std::size_t(image->image()->width())).add(std::size_t(image->image()->height()));
        } else {
            h.add(std::size_t(0xffff));
        }
        return h.add(image->requestedWidth()).add(image->requestedHeight()).h;
    }
    if (const auto* decorated = dynamic_cast<const toolkit::RenderDecoratedBox*>(&object))
        return decorationHash(decorated->decoration());
    // Other kinds stay out of the readings; a kind added above also becomes something a spark can
    // land on.
    return std::nullopt;
}

bool offstage(const toolkit::RenderObject& object) {
    const auto* stage = dynamic_cast<const toolkit::RenderOffstage*>(&object);
    return stage && stage->offstage();
}

// Parents before children, in child order, offstage subtrees skipped.
void walk(const toolkit::RenderObject& object, const std::function<void(const toolkit::RenderObject&)>& visit) {
    if (offstage(object)) return;
    visit(object);
    const_cast<toolkit::RenderObject&>(object).visitChildren(
        [&visit](toolkit::RenderObject& child) { walk(child, visit); });
}

Rect unite(const std::optional<Rect>& a, const Rect& b) { return a ? a->expandToInclude(b) : b; }

bool holds(const Rect& outer, toolkit::Offset p) {
    return p.dx >= outer.left && p.dx <= outer.right && p.dy >= outer.top && p.dy <= outer.bottom;
}

double area(const Rect& r) { return r.width() * r.height(); }

} // namespace

// Takes the bounds of all four mapped corners, because under a rotation the mapped top-left need
// not stay the top-left: a 100 by 20 box turned by 90 degrees comes out 20 wide and 100 high.
std::optional<Rect> screenRectOf(const toolkit::RenderObject* object) {
    if (!object || !object->attached()) return std::nullopt;
    const toolkit::RenderBox* box = const_cast<toolkit::RenderObject*>(object)->asRenderBox();
    if (!box || !box->hasSize()) return std::nullopt;
    const toolkit::Matrix4 transform = box->getTransformTo(nullptr);
    const toolkit::Size size = box->size();
    const toolkit::Offset corners[4] = {transform.transformPoint({0, 0}), transform.transformPoint({size.width, 0}),
                                        transform.transformPoint({0, size.height}),
                                        transform.transformPoint({size.width, size.height})};
    Rect rect{corners[0].dx, corners[0].dy, corners[0].dx, corners[0].dy};
    for (const toolkit::Offset& corner : corners)
        rect = rect.expandToInclude(Rect{corner.dx, corner.dy, corner.dx, corner.dy});
    return rect;
}

// Adds a piece's own text before its children. A placeholder adds just its tag, and the same words
// split into other pieces give another hash.
std::size_t SparkScreen::spanHash(const toolkit::TextSpan& span) {
    Hasher h;
    std::function<void(const toolkit::TextSpan&)> visit = [&](const toolkit::TextSpan& piece) {
        if (piece.placeholder) {
            h.add(std::string_view("placeholder"));
        } else {
            h.add(std::string_view(piece.text));
            addStyle(h, piece.style());
        }
        for (const toolkit::TextSpan& child : piece.children) visit(child);
    };
    visit(span);
    return h.h;
}

std::vector<SparkDrawn> SparkScreen::read(const toolkit::RenderObject* root) {
    std::vector<SparkDrawn> drawn;
    if (!root || !root->attached()) return drawn;
    walk(*root, [&drawn](const toolkit::RenderObject& object) {
        const auto* box = const_cast<toolkit::RenderObject&>(object).asRenderBox();
        // Boxes without area are no place to land. The attached and hasSize checks also ensure
        // that screenRectOf below returns a value, which is dereferenced unchecked.
        if (!box || !box->attached() || !box->hasSize() || box->size().width <= 0 || box->size().height <= 0) return;
        const std::optional<std::size_t> hash = drawnHash(object);
        if (!hash) return;
        drawn.push_back({*hash, *screenRectOf(box), box->size()});
    });
    return drawn;
}

std::optional<SparkLanding> SparkScreen::diff(const std::vector<SparkDrawn>& before,
                                              const std::vector<SparkDrawn>& now) {
    std::size_t i = 0;
    while (i < before.size() && i < now.size() && before[i].hash == now[i].hash) ++i;
    // The bounds keep the common end off items already taken by the common start. With before A A
    // and now A A A, i is 2, j stays 0, and the third A is left over as new.
    std::size_t j = 0;
    while (j < before.size() - i && j < now.size() - i &&
           before[before.size() - 1 - j].hash == now[now.size() - 1 - j].hash)
        ++j;
    std::vector<std::pair<const SparkDrawn*, const SparkDrawn*>> pairs;
    for (std::size_t x = 0; x < i; ++x) pairs.emplace_back(&before[x], &now[x]);
    for (std::size_t x = 0; x < j; ++x) pairs.emplace_back(&before[before.size() - 1 - x], &now[now.size() - 1 - x]);
    const std::size_t c = before.size() - j - i, d = now.size() - j - i;
    std::vector<bool> matchedC(c, false), matchedD(d, false);
    // The table costs c * d cells. Past the limit nothing in the middles is matched, so the whole
    // middle of `now` counts as new: a larger landing instead of a slow comparison.
    if (c > 0 && d > 0 && c * d <= kMaxCells) {
        // The longest common run of hashes, from the ends; no entry exceeds min(c, d) ≤ 2000.
        const std::size_t width = d + 1;
        std::vector<std::uint16_t> table((c + 1) * width, 0);
        auto at = [&](std::size_t x, std::size_t y) -> std::uint16_t& { return table[x * width + y]; };
        // at(x, y) is the longest match between the middles from x and y on. Filling from the ends
        // has the cells each entry reads ready; the extra row and column stay 0.
        for (std::size_t x = c; x-- > 0;) {
            for (std::size_t y = d; y-- > 0;) {
                at(x, y) = before[i + x].hash == now[i + y].hash ? std::uint16_t(at(x + 1, y + 1) + 1)
                                                                 : std::max(at(x + 1, y), at(x, y + 1));
            }
        }
        // On a tie the old item is skipped. For before P Q and now Q P, at(1, 0) and at(0, 1) are
        // both 1, so the old P is passed over, Q is matched, and the P in `now` counts as new.
        std::size_t x = 0, y = 0;
        while (x < c && y < d) {
            if (before[i + x].hash == now[i + y].hash) {
                matchedC[x] = matchedD[y] = true;
                pairs.emplace_back(&before[i + x], &now[i + y]);
                ++x;
                ++y;
            } else if (at(x + 1, y) < at(x, y + 1)) {
                ++y;
            } else {
                ++x;
            }
        }
    }
    std::optional<Rect> added, gone;
    for (std::size_t y = 0; y < d; ++y) {
        if (!matchedD[y]) added = unite(added, now[i + y].rect);
    }
    // New items win over gone ones: a changed text leaves both its old and its new item unmatched,
    // and the new one is what can be seen now.
    if (added) return SparkLanding{false, *added};
    for (std::size_t x = 0; x < c; ++x) {
        if (!matchedC[x]) gone = unite(gone, before[i + x].rect);
    }
    if (gone) return SparkLanding{true, *gone};
    std::vector<Rect> resized;
    for (const auto& [old, fresh] : pairs) {
        // Equal hashes do not mean equal sizes, so matched pairs are compared here; differences up
        // to 0.5 are ignored.
        if (std::abs(fresh->size.width - old->size.width) > 0.5 ||
            std::abs(fresh->size.height - old->size.height) > 0.5)
            resized.push_back(fresh->rect);
    }
    // The innermost of nested resized boxes: a box that holds a smaller resized one is dropped.
    std::optional<Rect> innermost;
    for (const Rect& candidate : resized) {
        // The 0.01 inset lets a box that barely crosses the candidate's edge count as inside. If a
        // 280 by 40 text grows and stretches the 300 by 200 card around it, the card is dropped
        // and the landing is the text.
        const bool holdsSmaller = std::any_of(resized.begin(), resized.end(), [&](const Rect& other) {
            return other != candidate && holds(candidate, {other.left + 0.01, other.top + 0.01}) &&
                   holds(candidate, {other.right - 0.01, other.bottom - 0.01}) && area(other) < area(candidate);
        });
        if (!holdsSmaller) innermost = unite(innermost, candidate);
    }
    if (innermost) return SparkLanding{false, *innermost};
    return std::nullopt;
}

std::optional<Rect> SparkScreen::byWords(const SparkSource& source, const SparkElement& element,
                                         const toolkit::RenderObject* preview) {
    const std::optional<Rect> screen = screenRectOf(preview);
    if (!screen) return std::nullopt;
    struct Shown {
        std::string words;
        Rect rect;
    };
    std::vector<Shown> all, visible;
    walk(*preview, [&](const toolkit::RenderObject& object) {
        const auto* paragraph = dynamic_cast<const toolkit::RenderParagraph*>(&object);
        if (!paragraph || !paragraph->attached() || !paragraph->hasSize() || paragraph->size().width <= 0) return;
        Shown shown{SparkSource::normalise(paragraph->text().toPlainText()), *screenRectOf(paragraph)};
        if (shown.rect.overlaps(*screen)) visible.push_back(shown);
        all.push_back(std::move(shown));
    });
    // Texts within the preview's area are tried before those scrolled out of it. Containment
    // counts both ways, because a paragraph may join several source texts, as `hello world` does
    // `hello` and `world`, or show part of one.
    auto place = [&](const SparkText& text) -> std::optional<Rect> {
        for (const std::vector<Shown>* list : {&visible, &all}) {
            std::vector<const Shown*> candidates;
            for (const Shown& shown : *list) {
                const bool same = shown.words == text.text;
                const bool overlapping = !shown.words.empty() && (shown.words.find(text.text) != std::string::npos ||
                                                                  text.text.find(shown.words) != std::string::npos);
                if (same || overlapping) candidates.push_back(&shown);
            }
            if (candidates.empty()) continue;
            // The n-th equal text of the source is taken for the n-th candidate, capped at the
            // last: occurrence 2 with two candidates gives index 1.
            const int pick = std::min(source.occurrence(text), int(candidates.size()) - 1);
            return candidates[std::size_t(pick)]->rect;
        }
        return std::nullopt;
    };
    std::optional<Rect> found;
    const std::vector<SparkText> inside = source.textsIn(element);
    for (std::size_t k = 0; k < inside.size() && k < 12; ++k) {
        if (auto rect = place(inside[k])) found = unite(found, *rect);
    }
    if (found && !found->isEmpty()) return found;

    const SparkText* before = nullptr;
    const SparkText* after = nullptr;
    // The texts stand in source order, so `before` ends as the last one ahead of the element and
    // `after` stays the first one past it.
    for (const SparkText& text : source.texts) {
        if (text.end <= element.start) before = &text;
        if (!after && text.start >= element.end) after = &text;
    }
    const std::optional<Rect> p = before ? place(*before) : std::nullopt;
    const std::optional<Rect> q = after ? place(*after) : std::nullopt;
    const double left = screen->left + 10, right = screen->right - 10;
    // With p ending at 100 and q starting at 160 the band runs from 100 to 160. With q at 103 the
    // gap is too thin, and the next line gives a strip from 102 to 134.
    if (p && q && q->top > p->bottom + 4) return Rect{left, p->bottom, right, q->top};
    if (p) return Rect{left, p->bottom + 2, right, p->bottom + 34};
    if (q) return Rect{left, q->top - 34, right, q->top - 2};
    return screen->deflate(12);
}

} // namespace corvane
