#include "talvoapps/src/assembly/apps_processor.h"

#include "talvoapps/src/assembly/apps_build.h"
#include "talvoapps/src/assembly/build_inputs.h"
#include "talvoapps/src/assembly/control_flow_services.h"
#include "talvoapps/src/assembly/engine_parse_hooks.h"
#include "talvoapps/src/charts/chart_tags.h"
#include "talvoapps/src/configuration/config.h"
#include "talvoapps/src/configuration/config_appliers.h"
#include "talvoapps/src/configuration/document_config.h"
#include "talvoapps/src/configuration/tag_config.h"
#include "talvoapps/src/controls/records/build_epoch.h"
#include "talvoapps/src/document/document_settings.h"
#include "talvoapps/src/document/include_loader.h"
#include "talvoapps/src/document/tag_manager.h"
#include "talvoapps/src/drawing/surface/draw_surface.h"
#include "talvoapps/src/icons/symbol_icon.h"
#include "talvoapps/src/styles/font_cache.h"
#include "talvoapps/src/styles/tag_defaults.h"
#include "talvoapps/src/tags/builders/ad_builders.h"
#include "talvoapps/src/tags/builders/audio_builders.h"
#include "talvoapps/src/tags/builders/compound_builders.h"
#include "talvoapps/src/tags/builders/file_picker_builders.h"
#include "talvoapps/src/tags/builders/form_builders.h"
#include "talvoapps/src/tags/builders/layout_builders.h"
#include "talvoapps/src/tags/builders/mic_builders.h"
#include "talvoapps/src/tags/builders/native_placeholder.h"
#include "talvoapps/src/tags/builders/notification_builders.h"
#include "talvoapps/src/tags/builders/particle_builders.h"
#include "talvoapps/src/tags/builders/review_builders.h"
#include "talvoapps/src/tags/builders/sensor_builders.h"
#include "talvoapps/src/tags/builders/text_builders.h"
#include "talvoapps/src/tags/builders/video_builders.h"
#include "talvoapps/src/tags/user_tags.h"

#include "base/ascii.h"
#include "base/hook.h"
#include "base/regex.h"
#include "base/utf16.h"
#include "ryx_markup/markup_prepasses.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/text.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <typeinfo>
#include <unordered_map>
#include <utility>

namespace talvoapps {

namespace {

constexpr std::size_t kLabelLength = 40; // UTF-16 code units

/// Used while no loader is set: there is nowhere to read includes from, so each one becomes the
/// "Could not load include file" paragraph instead of staying in the markup as an unknown element.
class MissingIncludeLoader final : public IncludeLoader {
public:
    std::string root() const override { return TagConfig::instance().basePath; }
    base::Task<base::Result<std::string>> load(std::string path) override {
        co_return base::Error("The include file " + path + " could not be read: no document folder is set.");
    }
};

const base::Regex& selfClosingPattern() {
    // The thirteen names followed by their attributes (quoted values may hold ">") and "/>".
    static const base::Regex pattern =
        base::Regex::compile(
            R"re(<(input-text|input-password|input-hidden|button|icon|form|bottom-nav-item|drawer-item|nav-item|app-bar|config|spacer|divider)((?:\s+(?:"[^"]*"|'[^']*'|[^>"'])*?)?)\s*/>)re",
            {.caseInsensitive = true})
            .value();
    return pattern;
}

constexpr std::array<std::string_view, 13> kSelfClosingNames = {
    "input-text",  "input-password", "input-hidden", "button", "icon",   "form",   "bottom-nav-item",
    "drawer-item", "nav-item",       "app-bar",      "config", "spacer", "divider"};

/// The length of the name of `kSelfClosingNames` (in any case) that `text` begins with, or 0. A
/// letter or dash after a name fails the pattern, so only a run of those equal to a name counts.
std::size_t selfClosingNameAt(std::string_view text) {
    // Asked at every "<" of a document: most runs (none at all after "</") have no name's length.
    static constexpr std::uint32_t kLengths = [] {
        std::uint32_t lengths = 0;
        for (std::string_view name : kSelfClosingNames) lengths |= 1u << name.size();
        return lengths;
    }();
    std::size_t length = 0;
    while (length < text.size() && (base::isAsciiLetter(text[length]) || text[length] == '-')) ++length;
    if (length >= 32 || !(kLengths >> length & 1u)) return 0;
    for (std::string_view name : kSelfClosingNames) {
        if (base::equalsIgnoringAsciiCase(text.substr(0, length), name)) return length;
    }
    return 0;
}

/// Whether the scan of the tags reads `markup` as the pattern does. The pattern reads Unicode:
/// its spaces are Unicode ones, a name's letters match those that fold to them (the long s, the
/// Kelvin sign) and bytes that are not UTF-8 match nothing; the scan reads bytes. Text holding none
/// of these reads the same both ways. The net is wider than the spaces themselves: every code point
/// to U+00A0 and the whole block from U+2000 to U+206F take the pattern.
bool scanReadsAsPattern(std::string_view markup) {
    for (std::size_t at = base::skipAscii(markup, 0); at < markup.size(); at = base::skipAscii(markup, at)) {
        const base::DecodedCodePoint point = base::decodeUtf8(markup, at);
        const char32_t c = point.value;
        if (!point.valid || c <= 0xA0 || c == 0x17F || c == 0x1680 || c == 0x180E || (c >= 0x2000 && c <= 0x206F) ||
            c == 0x212A || c == 0x212B || c == 0x3000 || c == 0xFEFF)
            return false;
        at += point.length;
    }
    return true;
}

/// Registers the style aliases of every `styles` record, depth first, before anything is built.
void findStyles(const std::vector<TagDataPtr>& records) {
    for (const TagDataPtr& record : records) {
        if (!record) continue;
        if (record->tag == "styles") registerStyleAliases(*record);
        findStyles(record->children);
    }
}

/// Registers the style aliases of the root's own `styles` children (an app's declarations) before
/// the root is built. Their build registers them again, after an app has built its screen or a
/// container the children ahead of them; the later renders of the document find them registered by
/// the one before, so its first render reads them everywhere as those do.
void registerDeclaredStyles(const TagData& root) {
    for (const TagDataPtr& child : root.children)
        if (child && child->tag == "styles") registerStyleAliases(*child);
}

TagDataPtr sharedWith(const TagDataPtr& before, const TagDataPtr& now);

/// `now` with its records shared with those of `before` at their places (`sharedWith`); lists of
/// other lengths (records put in or taken out) are met from either end while they hold alike.
void shareList(const std::vector<TagDataPtr>& before, std::vector<TagDataPtr>& now) {
    auto share = [&](std::size_t from, std::size_t into) {
        now[into] = sharedWith(before[from], now[into]);
        return now[into] == before[from];
    };
    if (before.size() == now.size()) {
        for (std::size_t i = 0; i < now.size(); ++i) (void)share(i, i);
        return;
    }
    const std::size_t shorter = std::min(before.size(), now.size());
    std::size_t head = 0;
    while (head < shorter && share(head, head)) ++head;
    for (std::size_t tail = 1; head + tail <= shorter && share(before.size() - tail, now.size() - tail); ++tail) {}
}

/// A record that holds what `now` holds (compared deeply): `before` itself where it holds the
/// same, else `now` with the children and parts it shares with `before` taken from there. What the
/// build made from a record is kept for that very record (its preparation, its marked copies, its
/// built children), so a text read again whole, or in parts larger than an edit, keeps what its
/// unchanged records built.
TagDataPtr sharedWith(const TagDataPtr& before, const TagDataPtr& now) {
    if (!before || !now || before == now) return now;
    std::vector<TagDataPtr> children = now->children;
    shareList(before->children, children);
    std::vector<std::pair<std::string, TagDataPtr>> parts = now->compoundTags;
    for (auto& [name, part] : parts) part = sharedWith(before->compoundTag(name), part);
    if (children == before->children && parts == before->compoundTags && before->sameFields(*now)) return before;
    if (children == now->children && parts == now->compoundTags) return now;
    auto copy = now->copy();
    copy->children = std::move(children);
    copy->compoundTags = std::move(parts);
    return copy;
}

/// `now`, sharing the records it holds alike with `before` (`sharedWith`).
std::vector<TagDataPtr> sharedRoots(const std::vector<TagDataPtr>& before, std::vector<TagDataPtr> now) {
    shareList(before, now);
    return now;
}

/// Notes, for each record below `parsed` that `shared` (the same record after `sharedWith`) holds
/// another of, that other: the two trees stand alike, child for child and part for part.
void noteShared(const TagDataPtr& parsed, const TagDataPtr& shared,
                std::unordered_map<const TagData*, TagDataPtr>& into) {
    if (!parsed || !shared || parsed == shared) return;
    into.emplace(parsed.get(), shared);
    if (parsed->children.size() == shared->children.size())
        for (std::size_t i = 0; i < parsed->children.size(); ++i)
            noteShared(parsed->children[i], shared->children[i], into);
    if (parsed->compoundTags.size() == shared->compoundTags.size())
        for (std::size_t i = 0; i < parsed->compoundTags.size(); ++i)
            noteShared(parsed->compoundTags[i].second, shared->compoundTags[i].second, into);
}

/// The parts kept for the next parse ahead, holding the records the roots took in their place
/// (those of the document built last): a part kept then is the very record built, which needs no
/// deep compare to be known the same.
void keepShared(DocumentParts& parts, const std::vector<TagDataPtr>& parsed, const std::vector<TagDataPtr>& shared) {
    if (parsed.size() != shared.size()) return;
    std::unordered_map<const TagData*, TagDataPtr> sharedOf;
    for (std::size_t i = 0; i < parsed.size(); ++i) noteShared(parsed[i], shared[i], sharedOf);
    if (sharedOf.empty()) return;
    for (std::shared_ptr<const DocumentPart>& part : parts.placed) {
        if (!part) continue;
        std::shared_ptr<DocumentPart> taken;
        for (std::size_t i = 0; i < part->records.size(); ++i) {
            auto found = sharedOf.find(part->records[i].get());
            if (found == sharedOf.end()) continue;
            if (!taken) taken = std::make_shared<DocumentPart>(*part);
            taken->records[i] = found->second;
        }
        if (taken) part = std::move(taken);
    }
}

/// The web-font settings go to the font cache unless another service was installed first.
void installFontServices() {
    ConfigApplierServices& services = ConfigAppliers::services();
    if (!services.setFontCacheMaxSize)
        services.setFontCacheMaxSize = [](std::optional<std::int64_t> bytes) {
            FontCacheManager::instance().setMaxCacheBytes(bytes);
        };
    if (!services.setFontDisplay)
        services.setFontDisplay = [](const std::string& mode) { FontCacheManager::instance().setDisplayMode(mode); };
    if (!services.setFontTimeout)
        services.setFontTimeout = [](std::int64_t ms) { FontCacheManager::instance().setLoadTimeout(ms); };
    if (!services.loadFont) {
        services.loadFont = [](FontLoad load) -> base::Task<void> {
            if (load.url)
                return FontCacheManager::instance().loadFontFromUrl(std::move(load.family), std::move(*load.url));
            return FontCacheManager::instance().loadFont(std::move(load.family), load.weight);
        };
    }
}

toolkit::WidgetPtr centredText(std::string text) {
    return toolkit::Center::make({.child = toolkit::Text::plain(std::move(text))});
}

} // namespace

/// What a parse read besides its text, and what it left for the document beside its records.
struct ParsedDocument::Read {
    const MarkupParseHooks* hooks = nullptr;
    std::uint64_t tagDefaults = 0; ///< `TagDefaults::generation`: what block elements are
    std::int64_t tagsMax = 0;
    std::int64_t tagDepth = 0;
    std::int64_t tagBodyMax = 0;
    std::string appTags;  ///< `UserTags::appFingerprint`
    bool complete = true; ///< no user-tag instance was refused for the budget of the app shown
    UserTags::PageDefinitions page;
    ParseRegistrations registrations;

    /// What a parse made now would read.
    static Read now() {
        const Config& config = Config::instance();
        return {.hooks = &TagManager::hooks(),
                .tagDefaults = TagDefaults::generation(),
                .tagsMax = config.tagsMax(),
                .tagDepth = config.tagDepth(),
                .tagBodyMax = config.tagBodyMax(),
                .appTags = UserTags::appFingerprint()};
    }

    bool readsAs(const Read& other) const {
        return hooks == other.hooks && tagDefaults == other.tagDefaults && tagsMax == other.tagsMax &&
               tagDepth == other.tagDepth && tagBodyMax == other.tagBodyMax && appTags == other.appTags;
    }

    /// The same as one text, for parts read under it: equal texts read alike.
    std::string context() const {
        return std::to_string(reinterpret_cast<std::uintptr_t>(hooks)) + ' ' + std::to_string(tagDefaults) + ' ' +
               std::to_string(tagsMax) + ' ' + std::to_string(tagDepth) + ' ' + std::to_string(tagBodyMax) + ' ' +
               appTags;
    }
};

namespace {

/// The parts of the last text parsed ahead, which the next one reads again only where they changed.
DocumentParts& partsParsedAhead() {
    static DocumentParts parts;
    static const std::uint64_t joined =
        base::ResettableState::join("AppsProcessor parts parsed ahead", [] { parts = {}; });
    (void)joined;
    return parts;
}

/// The root records of the document built last, while something holds them (the preview that
/// shows the view built from them holds the text it parsed ahead).
std::vector<std::weak_ptr<const TagData>>& rootsBuiltLast() {
    static std::vector<std::weak_ptr<const TagData>> last;
    static const std::uint64_t joined =
        base::ResettableState::join("AppsProcessor roots built last", [] { last.clear(); });
    (void)joined;
    return last;
}

/// `roots` with the records that hold what those of the document built last hold (compared
/// deeply) taken from there, so that what the build kept for those records serves again.
std::vector<TagDataPtr> sharedWithBuiltLast(std::vector<TagDataPtr> roots) {
    std::vector<TagDataPtr> built;
    for (const std::weak_ptr<const TagData>& root : rootsBuiltLast()) built.push_back(root.lock());
    return sharedRoots(built, std::move(roots));
}

/// Starts a new build epoch when a document is built under other inputs than the one built before
/// it, so that nothing built under the earlier ones is kept for a record both share. Noted once
/// the root is built: what its build wrote (an app's configuration part, its style aliases) is
/// then among the inputs, as it is when the next render of the document notes them.
void noteBuildInputs() {
    static std::shared_ptr<const BuildInputs> last;
    static const std::uint64_t joined = base::ResettableState::join("AppsProcessor last build inputs", [] {
        last = nullptr;
        BuildEpoch::advance();
    });
    (void)joined;
    std::shared_ptr<const BuildInputs> now = BuildInputs::now();
    if (!last || !now->buildsAs(*last)) BuildEpoch::advance();
    last = std::move(now);
}

} // namespace

ParsedDocument::ParsedDocument() = default;

ParsedDocument::~ParsedDocument() = default;

void AppsProcessor::setDocumentSource(DocumentSource newSource) { DocumentSource::set(std::move(newSource)); }

const AppsProcessor::DocumentSource& AppsProcessor::documentSource() { return DocumentSource::current(); }

void AppsProcessor::installEngineServices() {
    if (typeid(TagManager::hooks()) == typeid(MarkupParseHooks)) EngineParseHooks::install();
    // Control tags become control elements and splice hosts in every build through the tag table.
    if (!TagManager::buildServices().buildControl || !TagManager::buildServices().spliceHost)
        ControlFlowServices::install();

    // The tag defaults and the font cache take the configuration's settings, unless other
    // services were installed for them.
    ConfigServices& services = Config::services();
    if (!services.disableTagDefaults) services.disableTagDefaults = [] { TagDefaults::disableAll(); };
    if (!services.registerCustomTag) {
        services.registerCustomTag = [](const std::string& name, const std::string& style) {
            TagDefaults::registerCustomTag(name, style);
        };
    }
    if (!services.applyTagDefaultOverrides) {
        services.applyTagDefaultOverrides = [](const std::map<std::string, std::string>& overrides) {
            TagDefaults::applyConfigOverrides(
                std::map<std::string, std::string, std::less<>>(overrides.begin(), overrides.end()));
        };
    }
    installFontServices();
    // Each document keeps the configuration its stretches leave, for its later builds.
    if (!DocumentSettings::keepConfiguration()) DocumentSettings::keepConfiguration().set(&DocumentConfig::keep);
    installBuilders();
}

void AppsProcessor::installBuilders() {
    // The tag table goes back to its stand-ins in a reset, and so does this mark.
    static bool installed = false;
    static const std::uint64_t joined =
        base::ResettableState::join("AppsProcessor builders", [] { installed = false; });
    (void)joined;
    if (std::exchange(installed, true)) return;
    LayoutBuilders::install();
    TextBuilders::installTextBuilders();
    CompoundBuilders::install();
    FormBuilders::install();
    SensorBuilders::install();
    AdBuilders::install();
    NotificationBuilders::install();
    ReviewBuilders::install();
    NativePlaceholder::install();
    AudioBuilders::install();
    VideoBuilders::install();
    MicBuilders::install();
    DrawBuilders::install();
    FilePickerBuilders::install();
    ParticleBuilders::install();
    ChartTags::install();
}

std::string AppsProcessor::fixSelfClosingCustomTags(std::string_view markup) {
    if (markup.find("/>") == std::string_view::npos) return std::string(markup);
    // A render fixes its document at every build: the last text fixed (when not long) is kept with
    // what it became.
    struct Last {
        std::string markup;
        std::string fixed;
    };
    static constexpr std::size_t kLongestKept = 64 * 1024;
    static Last last;
    static const std::uint64_t joined =
        base::ResettableState::join("AppsProcessor last self-closing fix", [] { last = {}; });
    (void)joined;
    if (!last.fixed.empty() && last.markup.size() == markup.size() && last.markup == markup) return last.fixed;
    auto kept = [&](std::string fixed) {
        if (markup.size() <= kLongestKept) last = {std::string(markup), fixed};
        return fixed;
    };
    // A scan of the tags gives what the pattern gives on nearly every document, ASCII or not (an
    // arrow or an accent in a line of text); the rest takes the pattern.
    if (scanReadsAsPattern(markup)) {
        if (std::optional<std::string> scanned =
                TagManager::rewriteSelfClosingTags(markup, selfClosingNameAt, true, ryx_markup::writeOpenedAndClosed))
            return kept(std::move(*scanned));
    }
    return kept(selfClosingPattern().replaceAll(markup, [](std::string_view subject, const base::RegexMatch& match) {
        std::string out;
        ryx_markup::writeOpenedAndClosed(out, match.text(subject, 1), match.text(subject, 2));
        return out;
    }));
}

std::string AppsProcessor::fragmentLabel(std::string_view markup) {
    std::size_t units = 0;
    std::size_t end = 0;
    while (end < markup.size() && units < kLabelLength) {
        auto lead = static_cast<unsigned char>(markup[end]);
        std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        std::size_t width = length == 4 ? 2 : 1;
        if (units + width > kLabelLength) break;
        units += width;
        end += std::min(length, markup.size() - end);
    }
    std::string label(markup.substr(0, end));
    for (char& c : label) {
        if (c == '\n') c = ' ';
    }
    return std::string(base::trimAscii(label));
}

std::shared_ptr<IncludeLoader> AppsProcessor::beginDocument(const std::shared_ptr<DocumentSettings>& settings) {
    std::optional<DocumentSettings::Use> use;
    if (settings) use.emplace(settings);
    const DocumentSource& source = DocumentSource::current();
    std::shared_ptr<IncludeLoader> loader = source.includes;
    if (!loader) loader = std::make_shared<MissingIncludeLoader>();
    std::string appKey = source.appKey.empty() ? loader->root() : source.appKey;
    UserTags::beginDocument(appKey);
    TagDefaults::beginDocument(appKey, source.remote ? DocumentOrigin::remote : DocumentOrigin::local);
    ConfigAppliers::beginDocument();
    return loader;
}

base::Task<std::vector<TagDataPtr>> AppsProcessor::parseDocument(std::string text) {
    return parseDocument(std::move(text), nullptr);
}

base::Task<std::vector<TagDataPtr>> AppsProcessor::parseDocument(std::string text,
                                                                 std::shared_ptr<DocumentSettings> settings) {
    return parseDocument(std::move(text), std::move(settings), nullptr);
}

std::shared_ptr<const ParsedDocument> AppsProcessor::parseAhead(std::string_view text) {
    installEngineServices();
    auto parsed = std::make_shared<ParsedDocument>();
    parsed->given_ = std::string(text);
    parsed->text_ = fixSelfClosingCustomTags(text);
    parsed->read_ = std::make_unique<ParsedDocument::Read>(ParsedDocument::Read::now());
    ParsedDocument::Read& read = *parsed->read_;
    // The text's own tag definitions are read from none, as its render reads them; the page's
    // definitions of the app shown now come back afterwards.
    struct PutBack {
        UserTags::PageDefinitions shown = UserTags::takePage();
        ~PutBack() { UserTags::setPage(std::move(shown)); }
    } putBack;
    // A text edited in one place is read again there: the parts of its root that did not change
    // keep their records.
    std::optional<std::vector<TagDataPtr>> inParts =
        TagManager::parseInParts(parsed->text_, read.context(), partsParsedAhead(), &read.registrations);
    if (inParts) {
        parsed->roots_ = std::move(*inParts);
    } else {
        (void)UserTags::takePage();
        parsed->roots_ = TagManager::parseHtmlToTagData(parsed->text_, &read.registrations);
    }
    read.page = UserTags::takePage();
    read.complete = !UserTags::lastExpansionRefused();
    // The records that hold what those of the document built last hold are its very records: a
    // text read again whole (under other tables than the last one, as after an app's first render
    // registered its styles) or in parts larger than its edit (an app's screen) keeps what its
    // unchanged records built.
    std::vector<TagDataPtr> asRead = parsed->roots_;
    parsed->roots_ = sharedWithBuiltLast(std::move(parsed->roots_));
    if (inParts) keepShared(partsParsedAhead(), asRead, parsed->roots_);
    return parsed;
}

base::Task<std::vector<TagDataPtr>> AppsProcessor::parseDocument(std::string text,
                                                                 std::shared_ptr<DocumentSettings> settings,
                                                                 std::shared_ptr<const ParsedDocument> parsed) {
    installEngineServices();
    std::shared_ptr<IncludeLoader> loader = beginDocument(settings);

    base::Task<std::string> including = TagManager::preprocessIncludes(std::move(text), loader);
    text = co_await std::move(including);
    // The `<config tags>` files come in the document's own settings when it has them.
    std::shared_ptr<RyxFetcher> own = settings ? std::make_shared<DocumentFetcher>(*settings) : nullptr;
    base::Task<void> preparing = UserTags::prepare(text, std::move(own));
    co_await std::move(preparing);
    std::optional<DocumentSettings::Use> use;
    if (settings) use.emplace(settings);
    // The records parsed ahead stand for this parse when they were parsed from this very text, as
    // this parse would read it: the document then takes what that parse left besides them. The
    // text as given (no include changed it) is known to fix up to the text parsed ahead.
    const bool readable =
        parsed && parsed->read_ && parsed->read_->complete && parsed->read_->readsAs(ParsedDocument::Read::now());
    const bool given = readable && text == parsed->given_;
    std::string fixed = given ? std::string() : fixSelfClosingCustomTags(text);
    text = {};
    if (given || (readable && parsed->text_ == fixed)) {
        UserTags::setPage(parsed->read_->page);
        parsed->read_->registrations.replay();
        co_return parsed->roots_;
    }
    // A text parsed afresh whose records hold what the document built last holds (an edit that
    // changed only spacing, or a part of the screen) keeps what the build made of those records.
    co_return sharedWithBuiltLast(TagManager::parseHtmlToTagData(fixed));
}

base::Task<toolkit::WidgetPtr> AppsProcessor::processContent(std::string text) {
    co_return co_await buildDocument(co_await parseDocument(std::move(text)));
}

base::Task<toolkit::WidgetPtr> AppsProcessor::processContent(std::string text,
                                                             std::shared_ptr<DocumentSettings> settings) {
    return processContent(std::move(text), std::move(settings), nullptr);
}

base::Task<toolkit::WidgetPtr> AppsProcessor::processContent(std::string text,
                                                             std::shared_ptr<DocumentSettings> settings,
                                                             std::shared_ptr<const ParsedDocument> parsed) {
    base::Task<std::vector<TagDataPtr>> parsing = parseDocument(std::move(text), settings, std::move(parsed));
    std::vector<TagDataPtr> roots = co_await std::move(parsing);
    base::Task<toolkit::WidgetPtr> building = buildDocument(std::move(roots), std::move(settings));
    co_return co_await std::move(building);
}

base::Task<toolkit::WidgetPtr> AppsProcessor::buildDocument(std::vector<TagDataPtr> roots) {
    return buildDocument(std::move(roots), nullptr);
}

base::Task<toolkit::WidgetPtr> AppsProcessor::buildDocument(std::vector<TagDataPtr> roots,
                                                            std::shared_ptr<DocumentSettings> settings) {
    rootsBuiltLast().assign(roots.begin(), roots.end());
    for (const TagDataPtr& root : roots) {
        if (!root || root->tag != "config") continue;
        {
            std::optional<DocumentSettings::Use> use;
            if (settings) use.emplace(settings);
            Config::instance().loadConfig(*root);
            ConfigAppliers::applyCacheConfig();
        }
        co_await ConfigAppliers::applyFontConfig();
        co_await ConfigAppliers::applyAuthConfig();
    }

    if (roots.empty()) co_return centredText("No root tag found.");
    std::optional<DocumentSettings::Use> use;
    if (settings) use.emplace(settings);
    if (roots.front()) registerDeclaredStyles(*roots.front());
    toolkit::WidgetPtr built = tagToWidget(roots.front(), 0, 1);
    noteBuildInputs();
    co_return built;
}

toolkit::WidgetPtr AppsProcessor::htmlProcessor(std::string_view markup) {
    installEngineServices();
    FrameMonitor::instance().setScreen(fragmentLabel(markup));
    std::vector<TagDataPtr> roots =
        TagManager::parseHtmlToTagData("<root>" + fixSelfClosingCustomTags(markup) + "</root>");
    findStyles(roots);
    if (roots.empty()) return toolkit::Text::plain("No content found");
    return tagToWidget(roots.front(), 0, 1);
}

toolkit::ThemeData AppsProcessor::ryxTheme(toolkit::Brightness brightness) {
    const Config& config = Config::instance();
    const TagConfig& tagConfig = TagConfig::instance();
    bool dark = brightness == toolkit::Brightness::dark;

    toolkit::Color textColor(dark ? 0xFFFFFFFFu : tagConfig.defaultTextColor);
    toolkit::Color primary(config.primaryColorFor(dark ? ColorBrightness::dark : ColorBrightness::light));
    toolkit::Color background(dark ? config.darkBgColor.value_or(0xFF121212u) : config.getBgColor());

    toolkit::TextStyle coloured;
    coloured.color = textColor;
    toolkit::TextTheme text{
        .headlineLarge = coloured,
        .headlineMedium = coloured,
        .titleLarge = coloured,
        .titleMedium = coloured,
        .bodyLarge = coloured,
        .bodyMedium = coloured,
        .bodySmall = coloured,
        .labelLarge = coloured,
        .labelSmall = coloured,
    };

    toolkit::ThemeData theme;
    theme.brightness = brightness;
    theme.primaryColor = primary;
    theme.secondaryColor = toolkit::Color(tagConfig.navSelectedColor);
    theme.surfaceColor = background;
    theme.onSurfaceColor = textColor;
    theme.backgroundColor = background;
    theme.textTheme = text;
    // The controls draw from the colour scheme: under a dark page they take a dark one.
    if (dark) theme.colorScheme = toolkit::ColorScheme::fromSeed(primary, brightness);
    return theme;
}

toolkit::WidgetPtr AppsProcessor::themed(const toolkit::ThemeData& theme, toolkit::WidgetPtr child) {
    // Text the markup leaves uncoloured reads on the page: white on a dark one, the app's default
    // text colour on a light one. Icons keep their own default on a light page.
    const std::optional<toolkit::Color> color = theme.textTheme.bodyMedium.color;
    if (color && theme.brightness == toolkit::Brightness::dark)
        child = IconTheme::make({.data = {.color = *color}, .child = std::move(child)});
    if (color) child = toolkit::DefaultTextStyle::make({.style = {.color = *color}, .child = std::move(child)});
    return toolkit::Theme::make({.data = theme, .child = std::move(child)});
}

FrameMonitor& FrameMonitor::instance() {
    static FrameMonitor monitor;
    // Back to no records, as the program starts.
    static const std::uint64_t joined = base::ResettableState::join("FrameMonitor", [] { monitor.screens_.clear(); });
    (void)joined;
    return monitor;
}

void FrameMonitor::setScreen(std::string_view label) {
    if (screens_.find(label) == screens_.end()) screens_.emplace(std::string(label), ScreenStats{});
}

} // namespace talvoapps
