#pragma once

// AppsProcessor: the front of the markup engine. `processContent` turns the markup of a whole
// document into the element of its first screen (includes, user tags, parse, top-level
// configuration, then the build of the first root record); `tagToWidget` builds one record into
// its element and is the child renderer every builder receives; `htmlProcessor` builds markup
// that an element view receives later (a fragment wrapped in a root).
//
// UI thread only. Keeps no state of its own: what a run leaves behind lives in the services it
// calls (configuration, user tags, style aliases, warnings, page variables).

#include "talvoapps/src/controls/records/tag_data.h"
#include "talvoapps/src/document/include_loader.h"

#include "base/task.h"
#include "toolkit/widgets/theme.h"
#include "toolkit/widgets/widget.h"

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace talvoapps {

struct DocumentSettings;

/// A document's records parsed ahead of its render (by a preview deciding whether to render),
/// with what that parse read besides the text. A render handed one takes its records in place of
/// parsing again when the text it would parse is this very text and nothing the parse reads has
/// changed since (the parse hooks, the tag defaults, the app's user-tag definitions, the tag
/// limits); otherwise it parses afresh. Either way the render's document comes out the same.
class ParsedDocument {
public:
    ParsedDocument();
    ~ParsedDocument();
    ParsedDocument(const ParsedDocument&) = delete;
    ParsedDocument& operator=(const ParsedDocument&) = delete;

    /// The records of the text's top elements.
    const std::vector<TagDataPtr>& roots() const { return roots_; }

private:
    friend class AppsProcessor;
    struct Read;

    std::string given_; ///< the text as given, before the fix-up
    std::string text_;  ///< the text parsed: after the self-closing fix-up
    std::vector<TagDataPtr> roots_;
    std::unique_ptr<Read> read_;
};

class AppsProcessor {
public:
    /// The built root element of a whole document.
    static base::Task<toolkit::WidgetPtr> processContent(std::string text);
    /// The same with the document's own settings in place of the process-wide ones: its includes,
    /// its element views' fetches and its `<config>` read and write `settings`.
    static base::Task<toolkit::WidgetPtr> processContent(std::string text, std::shared_ptr<DocumentSettings> settings);
    /// The same, taking the records of `parsed` (when given) where it holds this text's parse.
    static base::Task<toolkit::WidgetPtr> processContent(std::string text, std::shared_ptr<DocumentSettings> settings,
                                                         std::shared_ptr<const ParsedDocument> parsed);
    /// The parse `processContent` makes of a text that holds no include, made now: the records it
    /// would build, for a caller to compare and then hand to the render. Registers what the parse
    /// registers; the page's user-tag definitions in force are left as they were. Its records are
    /// those of the document built last wherever they hold the same (compared deeply), so that
    /// what was built from them is kept. Throws on text the parse cannot read.
    static std::shared_ptr<const ParsedDocument> parseAhead(std::string_view text);

    /// The built element of a fragment received later; synchronous.
    static toolkit::WidgetPtr htmlProcessor(std::string_view markup);

    /// The theme of the engine's pages for one brightness.
    static toolkit::ThemeData ryxTheme(toolkit::Brightness brightness);
    /// `child` (the page stack a host shows) under `theme`, whose text colour is the default of
    /// every text below, pages, pushed routes and dialogs alike, as the surface of a page gives it;
    /// under a dark theme icons take it too.
    static toolkit::WidgetPtr themed(const toolkit::ThemeData& theme, toolkit::WidgetPtr child);

    /// Builds one record; `index` and `total` are its place among its siblings.
    static toolkit::WidgetPtr tagToWidget(const TagDataPtr& record, int index = 0, int total = 1);

    // The document source and the engine's set-up.

    /// Where a document's includes are read (`DocumentSource::set` and `current`).
    using DocumentSource = talvoapps::DocumentSource;
    static void setDocumentSource(DocumentSource source);
    static const DocumentSource& documentSource();

    /// Installs the parse hooks and the configuration's service hooks the engine's own parts fill
    /// in; hooks another subsystem installed already are kept. Called by `processContent`.
    static void installEngineServices();
    /// Installs the real builders of the tag families built so far over the tag table's
    /// stand-ins, once; again after a reset of the process-wide state put the stand-ins back.
    static void installBuilders();

    /// The first step of `processContent`: the tables a document reads from its app (tag defaults
    /// and style aliases, user-tag definitions, the configuration's attributes) start as its
    /// render starts them, under `settings` (else the process-wide ones): those another app or a
    /// remote page left are let go; another document of the same local app keeps what it set.
    /// A caller that parses a text ahead of its first render (`parseAhead`) takes this step first,
    /// so that the parse reads what the render will. Answers the loader of its includes.
    static std::shared_ptr<IncludeLoader> beginDocument(const std::shared_ptr<DocumentSettings>& settings);
    /// The first steps of `processContent`: includes, user-tag files, the self-closing fix-up and
    /// the parse. Answers the root records.
    static base::Task<std::vector<TagDataPtr>> parseDocument(std::string text);
    static base::Task<std::vector<TagDataPtr>> parseDocument(std::string text,
                                                             std::shared_ptr<DocumentSettings> settings);
    static base::Task<std::vector<TagDataPtr>> parseDocument(std::string text,
                                                             std::shared_ptr<DocumentSettings> settings,
                                                             std::shared_ptr<const ParsedDocument> parsed);
    /// The last steps of `processContent`: the top-level configuration, then the build of the
    /// first root record.
    static base::Task<toolkit::WidgetPtr> buildDocument(std::vector<TagDataPtr> roots);
    static base::Task<toolkit::WidgetPtr> buildDocument(std::vector<TagDataPtr> roots,
                                                        std::shared_ptr<DocumentSettings> settings);

    /// Self-closing forms of the tags the HTML parse would not close ("<icon name=x/>") written as
    /// an opening and a closing tag.
    static std::string fixSelfClosingCustomTags(std::string_view markup);
    /// The frame-monitor label of a fragment: its first 40 characters, line feeds made blanks, trimmed.
    static std::string fragmentLabel(std::string_view markup);
};

/// Records a label for each fragment the markup processor builds. Nothing reads the records yet.
class FrameMonitor {
public:
    struct ScreenStats {};

    static FrameMonitor& instance();
    /// Adds an empty record for a label not yet held.
    void setScreen(std::string_view label);
    const std::map<std::string, ScreenStats, std::less<>>& screens() const { return screens_; }

private:
    std::map<std::string, ScreenStats, std::less<>> screens_;
};

} // namespace talvoapps
