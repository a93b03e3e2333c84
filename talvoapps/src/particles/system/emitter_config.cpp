/*
 * Turns a <particles> element and its nested elements into a tree of emitter settings. parse()
 * lays the element's attributes over those of its preset, then reads the merged text field by
 * field, calling itself for the children. Malformed formulas, colours and edges end the parse with
 * an error, while an unknown preset, too deep nesting or an odd constant drag only warns.
 * Unreadable plain numbers quietly fall back to a default or stay unset.
 */
#include "talvoapps/src/particles/system/emitter_config.h"

#include "base/ascii.h"
#include "base/utf16.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <utility>

namespace talvoapps {
namespace {

using Attributes = std::map<std::string, std::string, std::less<>>;

struct Preset {
    std::string_view name;
    std::vector<std::pair<std::string_view, std::string_view>> attributes;
};

// The values are the same text an author would write in an element, so a preset goes through the
// same parsing and checks. The views point at string literals and stay valid for the whole run.
const std::vector<Preset>& presets() {
    static const std::vector<Preset> table = {
        {"rain",
         {{"count", "160"},
          {"spawn", "top"},
          {"shape", "line"},
          {"vy", "650 + rand*300"},
          {"vx", "-40"},
          {"size", "10 + rand2*10"},
          {"opacity", "0.35 + rand3*0.35"},
          {"color", "#BFD8FF"},
          {"edge", "kill"}}},
        {"snow",
         {{"count", "120"},
          {"spawn", "top"},
          {"vy", "25 + rand*45"},
          {"vx", "sin(t*0.8 + rand*6.28) * 18"},
          {"size", "2 + rand2*4"},
          {"opacity", "0.5 + rand3*0.5"},
          {"color", "white"},
          {"edge", "wrap"}}},
        {"stars",
         {{"count", "90"},
          {"spawn", "box"},
          {"size", "1 + rand*2.5"},
          {"opacity", "0.25 + 0.75*abs(sin(t*(0.4 + rand*1.6) + rand2*6.28))"},
          {"color", "white"},
          {"edge", "none"}}},
        {"twinkle",
         {{"count", "60"},
          {"spawn", "box"},
          {"shape", "star"},
          {"size", "4 + rand*6"},
          {"rotation", "t*40*(rand2 - 0.5)"},
          {"opacity", "pow(abs(sin(t*(0.6 + rand*1.4) + rand3*6.28)), 3)"},
          {"color", "hsl(45 + rand*20, 100%, 85%)"},
          {"blend", "add"},
          {"edge", "none"}}},
        {"confetti",
         {{"count", "0"},
          {"burst", "0"},
          {"spawn", "point(w/2, h)"},
          {"shape", "square"},
          {"vx", "(rand - 0.5) * 900"},
          {"vy", "-700 - rand2*500"},
          {"ay", "1100"},
          {"drag", "0.6"},
          {"size", "6 + rand3*6"},
          {"rotation", "age * 720 * (rand - 0.5)"},
          {"opacity", "clamp((1 - life) * 4, 0, 1)"},
          {"lifetime", "2.5 + rand*1.5"},
          {"color", "hsl(rand3*360, 85%, 60%)"},
          {"edge", "none"}}},
        {"sparkles",
         {{"rate", "70"},
          {"spawn", "touch"},
          {"shape", "star"},
          {"vx", "(rand - 0.5) * 120"},
          {"vy", "(rand2 - 0.5) * 120 - 30"},
          {"size", "10 * (1 - life)"},
          {"rotation", "age * 180"},
          {"lifetime", "0.5 + rand3*0.4"},
          {"color", "hsl(40 + rand*25, 100%, 75%)"},
          {"blend", "add"},
          {"edge", "none"}}},
        {"bubbles",
         {{"count", "28"},
          {"spawn", "bottom"},
          {"shape", "ring"},
          {"vy", "-(40 + rand*60)"},
          {"vx", "sin(age*3 + rand*6.28) * 25"},
          {"size", "8 + rand2*14"},
          {"opacity", "0.55"},
          {"color", "#CFEFFF"},
          {"edge", "kill"}}},
        {"embers",
         {{"rate", "28"},
          {"spawn", "bottom"},
          {"shape", "glow"},
          {"lifetime", "2 + rand*2"},
          {"vy", "-(60 + rand*90)"},
          {"vx", "(noise(x*0.01, t*0.4) - 0.5) * 120"},
          {"size", "3 + rand2*4"},
          {"opacity", "1 - life"},
          {"color", "hsl(18 + rand3*25, 100%, 55%)"},
          {"blend", "add"},
          {"edge", "none"}}},
    };
    return table;
}

std::string lowerTrimmed(std::string_view text) { return base::toLowerAscii(base::trimUnicodeSpace(text)); }

// Keeps an absent attribute (nullopt) apart from an empty one. The view points into the map, so
// the map must outlive it and the entry must not change meanwhile.
std::optional<std::string_view> attribute(const Attributes& attributes, std::string_view name) {
    auto it = attributes.find(name);
    if (it == attributes.end()) return std::nullopt;
    return std::string_view(it->second);
}

bool blank(std::optional<std::string_view> text) { return !text || base::trimUnicodeSpace(*text).empty(); }

// Blank or absent text is a success holding no formula; only text that fails to compile is an
// error.
Parsed<std::optional<ParticleFormula>> optionalFormula(std::optional<std::string_view> text, const VarSlot& varSlot) {
    if (blank(text)) return std::optional<ParticleFormula>();
    auto formula = ParticleFormula::compile(*text, varSlot);
    if (!formula) return formula.error();
    return std::optional<ParticleFormula>(std::move(formula.value()));
}

// Clamps instead of wrapping: a count of 3000000000 becomes 2147483647.
int saturatedInt(std::int64_t value) {
    if (value > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    if (value < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    return int(value);
}

} // namespace

std::optional<double> readParticleDecimal(std::string_view text) {
    std::string_view t = base::trimUnicodeSpace(text);
    // std::from_chars takes a minus sign but no plus sign, so a leading plus is dropped first.
    if (!t.empty() && t[0] == '+') t.remove_prefix(1);
    if (t.empty()) return std::nullopt;
    double value = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    // The number must use up the whole text, so "12px" is refused. std::from_chars also accepts
    // "inf" and "nan", which the last test turns away.
    if (ec != std::errc() || end != t.data() + t.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<std::int64_t> readParticleInteger(std::string_view text) {
    std::string_view t = base::trimUnicodeSpace(text);
    if (!t.empty() && t[0] == '+') t.remove_prefix(1);
    if (t.empty()) return std::nullopt;
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    // A fraction such as "2.5" stops at the point and is refused, and so is a number too large for
    // 64 bits.
    if (ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
    return value;
}

const std::vector<std::string_view>& EmitterConfig::presetNames() {
    static const std::vector<std::string_view> names = [] {
        std::vector<std::string_view> out;
        for (const Preset& preset : presets()) out.push_back(preset.name);
        return out;
    }();
    return names;
}

// Looks for the variable n standing alone, by checking the characters on either side rather than
// compiling the formula. "n*10" counts; "sin(t)" and "noise(x, t)" do not.
bool EmitterConfig::readsNIn(std::optional<std::string_view> text) {
    if (!text) return false;
    std::string_view t = *text;
    for (std::size_t k = 0; k < t.size(); ++k) {
        if (t[k] != 'n') continue;
        // Part of a longer name, or a name after "$" or ".", is something other than the variable.
        if (k > 0 && (base::isAsciiWordChar(t[k - 1]) || t[k - 1] == '$' || t[k - 1] == '.')) continue;
        // Followed by "(" it would be a function call, and by "." the start of a longer path.
        if (k + 1 < t.size() && (base::isAsciiWordChar(t[k + 1]) || t[k + 1] == '(' || t[k + 1] == '.')) continue;
        return true;
    }
    return false;
}

// Depth is 0 for the outermost element and grows by one per level; above 0 the trigger, colour,
// count and burst rules differ. Fields are read in a fixed order, so with several mistakes the
// first one in that order is reported.
Parsed<EmitterConfig> EmitterConfig::parse(const EmitterElement& element, const ColorResolver& resolveColor,
                                           const VarSlot& varSlot, const std::function<void(std::string)>& warn,
                                           int depth) {
    auto say = [&](std::string text) {
        if (warn) warn(std::move(text));
    };
    // 1. Preset; 2. the element's attributes over it.
    Attributes merged;
    // Read from the element itself, as the merged map is still empty here.
    std::string presetName = lowerTrimmed(attribute(element.attributes, "preset").value_or(""));
    if (!presetName.empty()) {
        const Preset* found = nullptr;
        for (const Preset& preset : presets())
            if (preset.name == presetName) found = &preset;
        if (found) {
            // These go in first so that the element's own values replace them below: preset="snow"
            // with count="10" keeps the snow's speeds and colour but only 10 particles.
            for (const auto& [name, value] : found->attributes) merged[std::string(name)] = std::string(value);
        } else {
            std::string names;
            for (std::string_view name : presetNames()) names += (names.empty() ? "" : ", ") + std::string(name);
            say("<particles preset=\"" + presetName + "\">: no such preset (" + names + ")");
        }
    }
    for (const auto& [name, value] : element.attributes) merged[name] = value;
    auto get = [&](std::string_view name) { return attribute(merged, name); };

    // 3, 4. Nested emitters answer an event of their parent's particles.
    bool nested = depth > 0;
    EmitterConfig config;
    if (auto on = get("on")) config.on = lowerTrimmed(*on);
    if (nested) {
        const std::string on = config.on.value_or("");
        if (on != "death" && on != "birth" && on != "trail" && on != "edge") {
            return FormatError{"A nested <particles> needs on=\"death|birth|trail|edge\"", on, std::nullopt};
        }
    }

    // 5. Children.
    for (const EmitterElement& child : element.children) {
        // Tests the depth the child would have. A child that is too deep is skipped with a warning
        // and its siblings are still parsed.
        if (depth + 1 >= kMaxDepth) {
            say("<particles>: sub-emitters nest at most 3 deep; the deeper one is ignored");
            continue;
        }
        auto parsed = parse(child, resolveColor, varSlot, warn, depth + 1);
        // An error in any nested emitter fails the whole tree, not just that branch.
        if (!parsed) return parsed.error();
        config.children.push_back(std::move(parsed.value()));
    }

    // 6. Colour.
    auto colorText = get("color");
    if (!blank(colorText)) {
        auto color = ParticleColor::compile(*colorText, resolveColor, varSlot);
        if (!color) return color.error();
        // Two levels of failure: the outer result holds a formula error, while an empty inner
        // value means the text is no colour at all.
        if (!color.value()) {
            return FormatError{"color=\"" + std::string(*colorText) + "\" is not a colour", std::string(*colorText),
                               std::nullopt};
        }
        config.color = std::move(*color.value());
    } else if (!nested) {
        // Only an outermost emitter falls back to white; a nested one without a colour leaves the
        // field at its initial value.
        config.color = ParticleColor::fixedColor(0xFFFFFFFF);
    }

    // 7. Edge.
    auto xText = get("x");
    auto yText = get("y");
    // With both x and y given the default is "none"; with one or neither it is "kill". The default
    // covers only a missing attribute, so an empty edge="" is an error.
    std::string edge = lowerTrimmed(get("edge").value_or(xText && yText ? "none" : "kill"));
    if (edge == "kill") config.edge = ParticleEdge::kill;
    else if (edge == "wrap") config.edge = ParticleEdge::wrap;
    else if (edge == "bounce") config.edge = ParticleEdge::bounce;
    else if (edge == "none") config.edge = ParticleEdge::none;
    else return FormatError{"edge=\"" + edge + "\": kill, wrap, bounce or none", edge, std::nullopt};

    // 8, 9, 10. Rate and count.
    if (auto rate = get("rate")) config.rate = readParticleDecimal(*rate);
    if (auto countText = get("count")) {
        auto count = readParticleInteger(*countText);
        // A count of 0, a negative or an unreadable one leaves the field unset rather than storing
        // a number below 1.
        if (count && *count >= 1) config.count = saturatedInt(*count);
    }
    // This asks whether the count attribute was written, not whether it gave a number. The
    // confetti preset writes count="0", so it does not get the 50 and keeps no count; an element
    // with neither count, rate nor a nonzero burst gets 50.
    if (!nested && !get("count") && !config.rate) {
        auto burst = get("burst") ? readParticleInteger(*get("burst")) : std::nullopt;
        if (burst.value_or(0) == 0) config.count = 50;
    }

    // 11. Drag.
    auto dragText = get("drag");
    auto drag = optionalFormula(dragText, varSlot);
    if (!drag) return drag.error();
    config.drag = std::move(drag.value());
    // Only a constant can be judged now, since other formulas have no value until they run. The
    // drag is kept as written either way.
    if (config.drag && config.drag->isConst()) {
        double d = config.drag->constValue();
        std::string head = "<particles drag=\"" + std::string(base::trimUnicodeSpace(*dragText)) +
                           "\">: drag is the share of speed lost per second, 0\u20131; ";
        if (d > 1) say(head + "above 1 every particle stops at once");
        else if (d < 0) say(head + "below 0 it is no drag at all");
    }

    // 12. Spawn area.
    auto spawn = SpawnArea::parse(get("spawn"), varSlot, nested);
    // The nested flag goes along because the spawn rules are told whether a parent particle
    // exists.
    if (!spawn) return spawn.error();
    config.spawn = std::move(spawn.value());

    // 13. Motion, rotation and lifetime formulas.
    std::pair<std::string_view, std::optional<ParticleFormula>*> formulas[] = {{"x", &config.x},
                                                                               {"y", &config.y},
                                                                               {"vx", &config.vx},
                                                                               {"vy", &config.vy},
                                                                               {"ax", &config.ax},
                                                                               {"ay", &config.ay},
                                                                               {"rotation", &config.rotation},
                                                                               {"lifetime", &config.lifetime}};
    // Each name is paired with the address of its field in config, so one loop fills all eight; a
    // blank attribute leaves its field without a formula.
    for (auto& [name, slot] : formulas) {
        auto formula = optionalFormula(get(name), varSlot);
        if (!formula) return formula.error();
        *slot = std::move(formula.value());
    }

    // 14. Size and opacity.
    auto size = optionalFormula(get("size"), varSlot);
    if (!size) return size.error();
    // Size and opacity are assigned only when a formula was given, so blank text keeps the default
    // that EmitterConfig starts with.
    if (size.value()) config.size = std::move(*size.value());
    auto opacity = optionalFormula(get("opacity"), varSlot);
    if (!opacity) return opacity.error();
    if (opacity.value()) config.opacity = std::move(*opacity.value());

    // 15. Shape and blend, checked by the painter.
    if (auto shape = get("shape")) config.shape = std::string(base::trimUnicodeSpace(*shape));
    // The shape keeps its letter case, because built-in names match exactly and custom ones carry
    // icon names or locations. An unknown name is not an error: rectFor() answers it with the
    // circle.
    if (config.shape.empty()) config.shape = "circle";
    if (auto blend = get("blend")) config.blend = lowerTrimmed(*blend);
    // Any text is accepted here; the painter adds colours for "add" and uses ordinary source-over
    // blending for everything else.
    if (config.blend.empty()) config.blend = "normal";

    // 16, 17, 18. Bounce, burst and chance.
    double bounce = get("bounce") ? readParticleDecimal(*get("bounce")).value_or(0.6) : 0.6;
    // Clamped to 0..1, so "1.5" becomes 1; missing or unreadable text has already become 0.6.
    config.bounce = bounce < 0 ? 0 : bounce > 1 ? 1 : bounce;
    int burstDefault = 0;
    // A nested emitter bursts by default on birth, death and edge: count="12" gives 12, and no
    // count gives 30. For "trail" and for outermost emitters the default is 0.
    if (nested && config.on != "trail") burstDefault = config.count.value_or(30);
    auto burst = get("burst") ? readParticleInteger(*get("burst")) : std::nullopt;
    // An explicit burst="0" stays 0; only a missing or unreadable one takes the default.
    config.burst = burst ? saturatedInt(*burst) : burstDefault;
    double chance = get("chance") ? readParticleDecimal(*get("chance")).value_or(1) : 1;
    // A missing or unreadable chance is 1, and other values are held to 0..1.
    config.chance = chance < 0 ? 0 : chance > 1 ? 1 : chance;

    // 19. Whether the kept count is read by the position formulas.
    config.readsN = config.count && !config.rate && (readsNIn(xText) || readsNIn(yText));
    return config;
}

} // namespace talvoapps
