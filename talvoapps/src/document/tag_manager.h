#pragma once

// TagManager: markup text to tag data records.
//
// Two entry points: `preprocessIncludes` splices include files into the raw text (asynchronous, it
// reads files), and `parseHtmlToTagData` (synchronous) rewrites control sigils, converts inline
// markdown, expands self-closing tags, parses the text as an HTML5 fragment, lets user tags expand,
// registers `<globals>` and `<database>` elements and returns the top-level records. The parse keeps
// no state of its own; what it registers goes through `MarkupParseHooks`, which the run time fills in.
//
// Nothing here rejects markup: broken markup is settled by the HTML5 parser's recovery, and unknown
// elements keep their names. UI thread only.

#include "talvoapps/src/controls/records/tag_builder.h"
#include "talvoapps/src/controls/records/tag_data.h"
#include "talvoapps/src/document/markup_node.h"

#include "base/task.h"
#include "ryx_markup/markup_parts.h"
#include "ryx_markup/markup_text_runs.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace talvoapps {

class IncludeLoader;

/// What the parse hands to the rest of the engine. The base class is the stand-in used until the run
/// time and the app database install theirs: it registers nothing and expands no user tags.
class MarkupParseHooks {
public:
    virtual ~MarkupParseHooks();

    /// Records the fragment's own tag definitions and replaces user-tag instances, in place.
    virtual void expandUserTags(MarkupNode& fragment);
    /// The attributes of one `<globals>` element, in document order.
    virtual void registerGlobals(const TagAttributes& attributes);
    /// One parsed `<database>` element.
    virtual void registerDatabase(const MarkupNode& element);
    /// Whether an element renders as a block by the style defaults (tag, its "style", its "display").
    virtual bool isBlock(std::string_view tag, std::string_view style, std::optional<std::string_view> display) const;
    /// An include reference resolved against the app's base path; the stand-in keeps it as it is.
    /// Whatever it answers, the include stays below the include root.
    virtual std::string resolvePath(std::string_view reference) const;

    // A document read in parts (`TagManager::parseInParts`): `expandUserTags` of the rest of it,
    // then each part expanded alone, must replace the instances as `expandUserTags` of the whole
    // document would. Hooks that cannot promise that answer none, and the document is read whole.

    /// What the last `expandUserTags` took from the document's element budget; none where it
    /// refused an instance, or where these hooks do not read documents in parts (the stand-in).
    virtual std::optional<std::size_t> lastExpansionTaken() const;
    /// Replaces the instances in one part of the document, after `expandUserTags` of the rest;
    /// answers what they took from the element budget, none as above.
    virtual std::optional<std::size_t> expandUserTagsInPart(MarkupNode& part);

    /// What the records of a text without user-tag definitions read besides the text, as a number
    /// equal only where they read alike (what block elements are); none where `expandUserTags` may
    /// change such a text (tags defined for the whole app) or where these hooks keep no parse (the
    /// stand-in). Under a number, `parseHtmlToTagData` keeps a parse for its text.
    virtual std::optional<std::uint64_t> plainReading() const;
};

/// One part of a document read apart from the rest (`TagManager::parseInParts`):
/// the record of each of its nodes as the whole parse makes them below the root, and what its
/// user-tag instances took from the element budget.
struct DocumentPart {
    std::vector<TagDataPtr> records;
    std::size_t budget = 0;
};

/// The parts of the last document read in parts, where they stood in its text, with what they
/// were read in.
struct DocumentParts {
    std::string context;
    std::string text;                           ///< the text the parts were found in, rewritten
    std::optional<ryx_markup::RootParts> split; ///< where they stood in it
    /// By place in `split`: each part's records, or null for one made afresh by each parse (its
    /// records hold random seeds).
    std::vector<std::shared_ptr<const DocumentPart>> placed;
    /// The rest of the text (`context`), parsed and expanded, where a reading of the same rest
    /// makes it again: it defines no user tag and the hooks read it plainly (`plainReading`), so its
    /// expansion changed nothing. Null where it is read afresh each time.
    std::shared_ptr<const MarkupNode> rest;
    std::uint64_t restReading = 0; ///< the hooks' plain reading the rest was read under
};

/// What the tag table's dispatch hands to subsystems that install themselves at start. Every
/// member may be empty: control tags then build nothing, and no device placeholder is used.
struct TagBuildServices {
    /// Builds a control tag record ("ryx-if", "ryx-for", …) with the child renderer.
    std::function<toolkit::WidgetPtr(std::string_view tag, const TagDataPtr& record, const ChildRenderer& renderChild)>
        buildControl;
    /// The built builder for one record of a splice host's expansion (empty for none).
    using BuilderLookup = std::function<BuiltBuilder(const TagDataPtr& record, int index, int siblingCount)>;
    /// A host for a record with control tag children, building them in place.
    std::function<toolkit::WidgetPtr(const TagDataPtr& record, const ChildRenderer& renderChild,
                                     BuilderLookup builderFor)>
        spliceHost;
    /// The device placeholder's built builder for a tag (empty for none).
    std::function<BuiltBuilder(std::string_view tag)> placeholderBuilder;
};

/// What a parse registered through the hooks besides its records, in the order it did: the
/// attributes of each `<globals>` element, then each `<database>` element. Whoever takes the
/// records in place of parsing their text again registers these as that parse would have.
struct ParseRegistrations {
    std::vector<TagAttributes> globals;
    std::vector<MarkupNode> databases;

    /// Registers them again through the process-wide hooks.
    void replay() const;
};

class TagManager {
public:
    /// Deepest include chain followed; a deeper include is answered like a missing file.
    static constexpr int kMaxIncludeDepth = 16;
    /// Most include files spliced into one document.
    static constexpr int kMaxIncludes = 1000;
    /// Most bytes of include files read for one document.
    static constexpr std::size_t kMaxIncludedBytes = 16 * 1024 * 1024;
    /// Deepest element nesting turned into records; deeper content is left out.
    static constexpr int kMaxNesting = 400;
    /// Most elements left open at once that the HTML parser is handed: its time grows steeply with
    /// the nesting, so markup past this depth is cut off before the parse.
    static constexpr int kMaxOpenElements = 20000;

    /// Replaces every include element by the text of the file it names, recursively, each relative to
    /// its own file. Without `basePath` the include root is the base. An include that cannot be read,
    /// or that comes back around to a file already being included, becomes an error paragraph.
    static base::Task<std::string> preprocessIncludes(std::string text, std::shared_ptr<IncludeLoader> loader,
                                                      std::optional<std::string> basePath = std::nullopt);

    /// The file path of one include: `path` against the folder `base`, never above `root`.
    static std::string resolveIncludePath(std::string_view path, std::string_view base, std::string_view root);
    /// The loader's root with a single trailing "/" removed.
    static std::string includeRoot(const IncludeLoader& loader);

    static std::string preprocessMarkdown(std::string_view text);
    static std::string expandSelfClosingTags(std::string_view text);
    /// Rewrites each "<name attributes/>" of ASCII `text` as `rewrite(out, name, attributes, whole)`
    /// writes it at the end of `out`, reading tags as the self-closing patterns do: `nameLength`
    /// measures the name at the start of the text after "<" (0: no name that counts; it is asked
    /// only where a word character, an ASCII letter, digit or "_", follows the "<"), then comes
    /// "/>" at once, or white space and a run of quoted values and characters other than ">" and
    /// quotes up to "/>". With `spaceBeforeSlashApart`, white space just before "/>" (past the
    /// first run) is left out of the attributes. Nothing when a tag is too long to read by hand: the pattern decides
    /// those.
    static std::optional<std::string> rewriteSelfClosingTags(
        std::string_view text, std::size_t (*nameLength)(std::string_view), bool spaceBeforeSlashApart,
        void (*rewrite)(std::string& out, std::string_view name, std::string_view attributes, std::string_view whole));
    static std::string dedent(std::string_view text);

    /// The records of the fragment's top-level elements, in document order.
    static std::vector<TagDataPtr> parseHtmlToTagData(std::string_view text);
    /// The same, keeping in `registrations` (when given) what the parse registered.
    static std::vector<TagDataPtr> parseHtmlToTagData(std::string_view text, ParseRegistrations* registrations);

    /// What `parseHtmlToTagData(text, registrations)` answers and registers, with each part (a
    /// root child element, or a child of one that stands for its many children, as
    /// `ryx_markup::rootParts` finds them) whose text `parts` holds from a parse in the same `context` (what the parse
    /// reads besides its text, written by the caller) taken from there rather than parsed again. `parts` becomes this
    /// parse's. None where the text cannot be read in parts the same way as whole (warnings are being recorded,
    /// Markdown marks, markup the parts cannot be told apart in, a part the quick reading cannot follow, registering
    /// elements in a part, a budget the whole document would overrun): nothing is registered then, but the hooks may
    /// have recorded the text's own user-tag definitions, which a parse of the whole records again.
    static std::optional<std::vector<TagDataPtr>> parseInParts(std::string_view text, std::string_view context,
                                                               DocumentParts& parts, ParseRegistrations* registrations);

    /// The HTML5 fragment parse alone (context `div`), after no rewriting. An end tag closes every
    /// element opened after the open element of its name, unknown names included, as HTML5 has it.
    static MarkupNode parseFragment(std::string_view text);
    /// The blank runs and text stand-ins of the parser's text (ryx_markup/markup_text_runs.h).
    static std::string dropBlankRuns(std::string_view text) { return ryx_markup::dropBlankRuns(text); }
    using ParserText = ryx_markup::ParserText;
    static constexpr char32_t kTextStandIn = ryx_markup::kTextStandIn;
    static ParserText textForParser(std::string_view text) { return ryx_markup::textForParser(text); }
    static std::string restoreTextRuns(std::string_view text, const std::vector<std::string>& runs) {
        return ryx_markup::restoreTextRuns(text, runs);
    }
    /// The record of one parsed element.
    static TagDataPtr elementToTagData(const MarkupNode& element);

    /// The process-wide hooks; never null.
    static MarkupParseHooks& hooks();
    /// Installs hooks (null puts the stand-in back).
    static void setHooks(std::shared_ptr<MarkupParseHooks> hooks);

    /// One of the 20 inline element names.
    static bool isInlineTag(std::string_view tag);
    static bool isVoidElement(std::string_view tag);
    /// The names behind the two tests above, for tools that describe the language.
    static std::span<const std::string_view> inlineTags();
    static std::span<const std::string_view> voidElements();

    // Building records through the tag table.

    /// Builds one record into its element; the child renderer of the builders it calls. The record
    /// it hands on carries "talvo-index" and "talvo-total". Never answers null and never throws on
    /// an author's markup: an unknown tag renders as nothing with a warning of kind "tag".
    static toolkit::WidgetPtr processTag(const TagDataPtr& record, int index, int siblingCount);
    /// `processTag` of each record with its position in the list and the list's length.
    static std::vector<toolkit::WidgetPtr> processChildren(const std::vector<TagDataPtr>& records);
    /// The tag's built builder for `record`, without building children and without writing the
    /// place keys; empty for a missing or unknown name. An unknown name that is not a custom tag
    /// of the configuration is reported like `processTag` reports it.
    static BuiltBuilder getBuilderFunction(std::optional<std::string_view> tag, const TagDataPtr& record, int index,
                                           int siblingCount, const ChildRenderer& renderChild);
    /// The text of the unknown-tag warning: "Unknown tag <name> — rendered as nothing".
    static std::string unknownTagMessage(std::string_view tag);

    static TagBuildServices& buildServices();
    static void setBuildServices(TagBuildServices services);
};

} // namespace talvoapps
