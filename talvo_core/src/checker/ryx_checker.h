#pragma once

// checkRyx: checks one markup document and returns its sorted findings. A `Checker` is made for the
// text, runs its passes once in a fixed order (the document scan with its tag and attribute checks,
// the tool parts, the user tags, the engine comparison and the screen check while the structure is
// sound, the interpolations, the unwired readings and the references to readings) and is dropped.
//
// Inside the checker every offset is a byte offset into the UTF-8 `source`; `add` turns offsets
// (and those of a fix) into UTF-16 code units, lines and columns. Each pass lives in a file of its
// own (`checker_*.cpp`) as a member of `Checker`. Nothing throws on any text.

#include "talvo_core/src/checker/ryx_project.h"
#include "talvo_core/src/checker/ryx_report.h"
#include "talvo_core/src/language/ryx_vocabulary.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace base {
class Regex;
} // namespace base

namespace talvo_core {

/// Checks `text` with the font families `fonts` known to exist and the app's facts `project`.
RyxReport checkRyx(std::string_view text, const std::set<std::string, std::less<>>& fonts = {},
                   const RyxProject* project = nullptr);

/// The names of the checker's passes, in the order they run (for timing them one by one).
enum class CheckerPass {
    scan,
    toolPart,
    toolHosts,
    userTagChecks,
    compareWithEngine,
    noScreen,
    interpolations,
    unwired,
    readings,
};
inline constexpr std::size_t kCheckerPassCount = 9;
std::string_view toString(CheckerPass pass);

class Checker {
public:
    using Names = std::set<std::string, std::less<>>;

    /// One opening tag of the document, as the scan reads it.
    struct El {
        std::string tag;       // lower case, a leading "@" spelt "ryx-"
        std::string name;      // the name as written
        std::size_t start = 0; // the tag's "<"
        std::size_t end = 0;   // just behind the tag's ">"
        El* parent = nullptr;  // the element open around it
        std::size_t depth = 0; // how many elements were open around it
        std::size_t childCount = 0;
        bool hasControlChild = false; // a direct child's tag begins with "ryx-"
        std::optional<int> columns;   // a <flex>'s column count, set by the attribute check
        std::string_view attrs;       // the raw text between the name and ">", in `source`
        bool hasSticky = false;       // a direct child is a <sticky>
        std::vector<El*> children;
        std::optional<std::size_t> closeStart; // the "<" of the closing tag that closed it
        bool inSeed = false;                   // an ancestor is a <seed>
        /// The tokens of its style, read from `attrs` when first asked for (`elementTokens`).
        mutable std::optional<std::vector<std::string>> styleTokens;
    };
    /// The first value and value offset of each attribute of one tag, by lower-cased name.
    using AttributeValues = std::map<std::string, std::pair<std::string, std::size_t>, std::less<>>;

    Checker(std::string_view source, const Names& fonts, const RyxProject* project);

    /// Runs every pass and returns the sorted report.
    RyxReport run();
    /// Runs one pass (the report is built by `report`).
    void runPass(CheckerPass pass);
    /// The findings so far, sorted by offset.
    RyxReport report() const;

    /// Records a finding at byte offset `offset` (a fix's offsets are bytes too).
    void add(std::string_view code, RyxSeverity severity, std::string message, std::size_t offset,
             std::optional<std::string> hint = std::nullopt, std::optional<RyxFix> fix = std::nullopt);
    /// Records a finding at UTF-16 offset `units`, as the user-tag readers give offsets.
    void addAtUnits(std::string_view code, RyxSeverity severity, std::string message, std::size_t units,
                    std::optional<std::string> hint = std::nullopt);
    /// A fix replacing bytes `start`..`end` of the source (converted by `add`).
    static RyxFix fix(std::size_t start, std::size_t end, std::string text, std::string label, bool safe);

    /// Whether an ancestor of `element` (not the element itself) is a <seed>.
    static bool inSeed(const El& element) { return element.inSeed; }
    /// The custom tag names (`<config tag-NAME="…">` and the user tags), built on first use.
    const Names& custom();
    /// The user tags known to the document, built on first use.
    const RyxProject::ByName<TagDefinition>& userTags();
    /// The style alias names, built on first use.
    const Names& aliases();
    /// `styleTokenKnown` of a token with the document's aliases and fonts, each token asked once.
    bool styleTokenKnownHere(std::string_view token);
    /// `styleTokens` of a style value, each value of the document cut once.
    const std::vector<StyleToken>& styleTokensHere(std::string_view style);

    // The passes, in their order.
    void scan();
    void toolPart();
    void toolHosts();
    void userTagChecks();
    void compareWithEngine();
    void noScreen();
    void interpolations();
    void unwired();
    void readings();

    /// The document as the engine parses it: without scripts, after the engine's pre-passes.
    static std::string engineInput(std::string_view text);
    /// `engineInput(text)`, written into `rewritten` only where it differs from `text`: else `text`.
    static std::string_view engineInput(std::string_view text, std::string& rewritten);

    // Tag and attribute checks of the scan.
    void openTag(El& element, std::string_view name, std::string_view attrs);
    void attribute(El& element, std::string_view tag, std::string_view name, std::string_view lowerName,
                   std::string_view value, std::size_t nameOffset, std::size_t valueOffset);
    void tokenOnTag(const El& element, std::string_view lowerName, std::string_view token, std::size_t offset);
    /// A bracketed style value such as font-[Barlow Condensed]: the engine reads no brackets.
    void bracketToken(const std::string& token, std::string_view bare, const std::string& prefixPart, std::size_t at);
    void selfBound(const El& element, std::string_view tag, std::string_view name, std::string_view value,
                   std::size_t valueOffset);
    /// A <form>-category tag's value or checked, which shows the control's own value.
    static bool boundValue(std::string_view tag, std::string_view lowerName);
    /// The user tag's slot attribute on a child of a user tag.
    bool slotTarget(const El& element, std::string_view lowerName);
    /// A tag whose spec entry takes attributes of any name.
    static bool freeAttributes(const El& element);

    // Statement checks of action and where attributes.
    void commands(std::string_view action, std::size_t offset, bool onNavigate);
    void wholePageSwap(const El& element, std::string_view action, std::size_t offset);
    void wordOperators(std::string_view where, std::size_t offset);
    void counterSet(const std::string& model, std::string_view verb, std::string_view statement, std::size_t offset);

    // Checks of the other passes that the scan calls.
    void flexChildren(El& element);
    void display(El& element);
    void innerScroller(El& element, std::string_view description);
    void syncUrl(El& element, std::string_view name, std::string_view value, std::size_t nameOffset,
                 std::size_t valueOffset);
    void syncShares(El& element, std::string_view name, std::string_view value, std::size_t nameOffset);
    void roundPadding(El& element, std::string_view value, std::size_t valueOffset);
    void destructiveConfirm(El& element, std::string_view name, std::string_view attrs);
    /// A watch's touch target: `attributes` are the element's own, read by `openTag`.
    void tapTarget(const El& element, const AttributeValues& attributes);
    /// Where an expression stands: what the engine shows for a call it cannot work out differs.
    enum class ExpressionPlace { elementText, attribute };
    void functions(std::string_view text, std::size_t offset, std::string_view context,
                   ExpressionPlace place = ExpressionPlace::attribute);

    std::string_view source; // the text checked: the caller's, which outlives the checker
    Names fonts;
    RyxProject project;
    std::vector<std::size_t> lineStarts; // UTF-16 offsets of the line starts, ascending; never empty
    std::vector<RyxProblem> problems;
    std::deque<El> elements; // in document order; a deque keeps the pointers between them stable
    bool broken = false;
    std::set<const El*> reported; // elements the display checks have reported on

private:
    /// A fix that changes the document's structure (its text or what it replaces holds "<" or
    /// ">"), in bytes: the index of its finding and the fix.
    struct StructuralFix {
        std::size_t problem = 0; ///< its finding, whose fix holds the text put in
        std::size_t start = 0;   ///< bytes of the source the fix replaces
        std::size_t end = 0;
    };
    /// At most this many structural fixes are checked in one report; a structural fix beyond them
    /// is not offered.
    static constexpr std::size_t kCheckedFixes = 8;
    /// Past this many findings no structural fix is checked, so none is offered: checking one
    /// holds a second report beside the first, and a text that broken would then take memory
    /// out of proportion to its size.
    static constexpr std::size_t kMostFindingsForCheckedFixes = 200;
    /// Takes away every structural fix whose result has a finding the text has not (more findings
    /// of some code than now): the text with the fix made is checked again, without this step.
    void dropWorseningFixes();
    /// The close-tag fix of `open`, never closed before byte `before`: straight after its start
    /// tag for an element that holds no screen content, before its first <screen> child for one
    /// that holds a screen only by the missing closer, else at `before`.
    RyxFix closeFix(const El& open, std::size_t before, std::string_view beforeWhat, bool safe);
    void close(std::vector<El*>& stack, std::string_view tag, std::string_view name, std::size_t start,
               std::size_t end);
    /// The UTF-16 offset of a byte offset, as `base::Utf16Index` gives it (inside a code point: its
    /// start; past the end: the end).
    std::size_t units(std::size_t byteOffset) const;
    /// Records a finding at UTF-16 offset `at`, its fix already in UTF-16 offsets.
    void record(std::string_view code, RyxSeverity severity, std::string message, std::size_t at,
                std::optional<std::string> hint, std::optional<RyxFix> fix);

    // A code point's first byte and its UTF-16 offset, one at least every `kCheckpointBytes` bytes:
    // an offset is counted from the checkpoint before it, which keeps a few bytes a kilobyte rather
    // than a record for every run of characters beyond ASCII.
    struct Checkpoint {
        std::size_t byte = 0;
        std::size_t unit = 0;
    };
    static constexpr std::size_t kCheckpointBytes = 256;
    std::vector<Checkpoint> checkpoints_;
    std::size_t utf16Length_ = 0;
    std::optional<Names> aliases_;
    std::optional<Names> custom_;
    std::optional<RyxProject::ByName<TagDefinition>> userTags_;
    // Whether each style token read so far is known: the answer depends only on the token, the
    // aliases and the fonts, which stay as they are while the checker runs.
    struct TokenHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view token) const { return std::hash<std::string_view>()(token); }
    };
    std::unordered_map<std::string, bool, TokenHash, std::equal_to<>> knownTokens_;
    std::unordered_map<std::string, std::vector<StyleToken>, TokenHash, std::equal_to<>> styleTokens_;
    // Which of the words the whole-text patterns begin with the text may hold (`caselessWordsIn`):
    // a pattern whose word it cannot hold is not run.
    static constexpr std::uint32_t kMayHoldStyles = 1;
    static constexpr std::uint32_t kMayHoldScript = 2;
    static constexpr std::uint32_t kMayHoldConfig = 4;
    std::uint32_t mayHold_ = 0;
    Names givenFonts_;
    std::optional<RyxProject> givenProject_;
    bool checkFixes_ = true;
    std::vector<StructuralFix> structuralFixes_;
};

/// The names each between `before` and `after`, joined by `separator`.
std::string joinNames(const std::vector<std::string>& names, std::string_view before, std::string_view after,
                      std::string_view separator);

/// A pattern of the checker; a pattern that does not compile matches nothing.
base::Regex checkerPattern(std::string_view pattern, bool ignoreCase = false);
/// Whether an attribute name is an event handler's ("onclick", any case): "on" and word characters.
bool isEventAttributeName(std::string_view name);

/// The documented spelling of each internal control tag name ("ryx-if" is written "@if").
const std::map<std::string, std::string, std::less<>>& kInternalControlNames();
/// The known tag nearest to a lower-cased tag name (at most two edits; names beginning "ryx-"
/// are never proposed), or none.
std::optional<std::string> nearestTag(std::string_view tag);
/// Levenshtein distance in code units; 99 when the lengths differ by more than 2.
int tagDistance(std::string_view a, std::string_view b);

/// The leaf statements of an action text, in order, each trimmed and none empty.
std::vector<std::string> actionStatements(std::string_view action);
/// The comma-separated parts of a text, commas inside quotes not counted; never empty.
std::vector<std::string> splitOutside(std::string_view text);
/// Whether a command name holding "{n}" matches a verb with a number or word in each "{n}".
bool numberedCommand(std::string_view name, std::string_view verb);

/// The type word of an attribute on a tag key (the tag's own table, then every tag's), or none.
std::optional<std::string> attributeType(std::string_view tag, std::string_view name);

/// The engine's own ids (ad, app, auth, darkmode, db, device, …, system), never an element's.
bool isReservedId(std::string_view lowerId);
/// The control-flow tags (ryx-each, ryx-else, …, ryx-repeat), whose elements publish nothing.
bool isControlFlowTag(std::string_view tag);

/// The project of a drawing-tool part in `text`: the sandbox's pad alias as an id of the pad tag.
RyxProject partProject(std::string_view text);

} // namespace talvo_core
