/*
 * Ranks passages of the reference manual against a question by rare-word weight and packs the best
 * into a character budget. Section bodies are cut into passages, whose words go into inverted
 * indexes; the query goes through the same lower-casing and stemming, so both sides meet on equal
 * words. The manual's index is built on first use and then shared read-only, while a caller's own
 * passages are indexed afresh for each call. Both routes end in the same scoring and packing
 * function. Lengths are counted in UTF-16 code units throughout, though the text itself is UTF-8.
 */
#include "corvane/services/ai/grounding/ryx_grounding.h"

#include "base/ascii.h"
#include "base/utf16.h"
#include "talvo_core/src/language/ryx_reference.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

namespace corvane {

namespace {

constexpr std::size_t kWholePiece = 1400;  // characters: a part this long stays one passage
constexpr std::size_t kParagraphCut = 900; // characters: long prose is cut at a paragraph end after this
constexpr int kFallbackBudget = 2500;

// These are compared after stemming, so "needs" is caught by "need". "apps" has only four letters
// and keeps its "s", which is why it stands here beside "app".
constexpr std::array<std::string_view, 57> kStopWords = {
    "the",  "and",  "for",   "with",   "that",   "this",    "what",  "how",   "can",   "does",   "from", "into",
    "show", "make", "want",  "just",   "like",   "have",    "when",  "where", "which", "your",   "you",  "are",
    "not",  "but",  "use",   "get",    "should", "would",   "could", "there", "their", "them",   "then", "than",
    "its",  "my",   "mine",  "change", "file",   "explain", "ryx",   "app",   "apps",  "please", "way",  "need",
    "tell", "give", "about", "some",   "any",    "all",     "one",   "two",   "do"};

struct Chunk {
    std::string title;
    std::string text;
    std::size_t characters = 0; // UTF-16 code units
    bool fenced = false;        // holds "```"
};

// The passages with inverted indexes from a word to the passages whose body or title holds it.
struct Tables {
    // A posting is an index into this vector, so the chunks must keep their order once the
    // postings are filled.
    std::vector<Chunk> chunks;
    std::unordered_map<std::string, std::vector<std::uint32_t>> bodyPostings; // size of a list = df
    std::unordered_map<std::string, std::vector<std::uint32_t>> titlePostings;
};

bool startsWord(char c) { return (c >= 'a' && c <= 'z') || c == '@'; }
bool continuesWord(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-'; }

// Calls `word` with every match of "[a-z@][a-z0-9_-]{2,}" in an already lower-cased text.
template <typename Word>
void eachRawWord(std::string_view lower, Word&& word) {
    std::size_t i = 0;
    while (i < lower.size()) {
        if (!startsWord(lower[i])) {
            ++i;
            continue;
        }
        std::size_t end = i + 1;
        while (end < lower.size() && continuesWord(lower[end])) ++end;
        if (end - i >= 3) {
            word(lower.substr(i, end - i));
            i = end;
        } else {
            // Too short a run moves on by one character, as a regex search would, so in "a@if" the
            // "a" is passed over and "@if" is still found.
            ++i;
        }
    }
}

// Passages and queries must both pass through here or their words no longer meet. "styles" becomes
// "style", "class" keeps its double "s", and "rows" is too short to be cut.
std::string stemmed(std::string_view word) {
    if (word.size() >= 5 && word.ends_with('s') && !word.ends_with("ss")) word.remove_suffix(1);
    return std::string(word);
}

std::unordered_set<std::string> wordSet(std::string_view text) {
    std::unordered_set<std::string> words;
    // The views handed to the callback point into this string, so it has to outlive the scan;
    // stemming makes the copies that are kept.
    const std::string lower = base::toLowerAscii(text);
    eachRawWord(lower, [&](std::string_view word) { words.insert(stemmed(word)); });
    return words;
}

bool startsFence(std::string_view line) { return base::trimAsciiLeft(line).starts_with("```"); }

Tables tablesOf(const std::vector<RyxGrounding::Passage>& passages) {
    Tables out;
    for (const RyxGrounding::Passage& passage : passages) {
        const auto index = static_cast<std::uint32_t>(out.chunks.size());
        // The set holds a word once per passage, so a passage adds at most one posting to a list
        // and the list's length is the number of passages with that word, which the scoring relies
        // on.
        for (const std::string& word : wordSet(passage.text)) out.bodyPostings[word].push_back(index);
        for (const std::string& word : wordSet(passage.title)) out.titlePostings[word].push_back(index);
        Chunk chunk{passage.title, passage.text};
        chunk.characters = base::utf16Length(chunk.text);
        chunk.fenced = chunk.text.find("```") != std::string::npos;
        out.chunks.push_back(std::move(chunk));
    }
    return out;
}

// The passages of the reference manual's topics, appendices left out, built once per process.
const Tables& tables() {
    // A function-local static is initialised once even when several threads arrive together, and
    // later callers get a const reference to the same tables.
    static const Tables built = [] {
        std::vector<RyxGrounding::Passage> passages;
        for (const talvo_core::RefSection& section : talvo_core::RyxReference::topics()) {
            if (section.id.starts_with("appendix")) continue;
            for (std::string& piece : RyxGrounding::pieces(section.body))
                passages.push_back({section.title, std::move(piece)});
        }
        return tablesOf(passages);
    }();
    return built;
}

bool isReferenceTag(std::string_view name) { return talvo_core::RyxReference::tag(name).has_value(); }

// The first `count` UTF-16 code units of `text`, never splitting a code point.
std::string firstCharacters(std::string_view text, std::size_t count) {
    std::size_t units = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        const base::DecodedCodePoint point = base::decodeUtf8(text, at);
        const std::size_t width = point.value > 0xFFFF ? 2 : 1;
        // A code point above 0xFFFF takes two units and is left out whole if only one is free:
        // with a count of 2, "a" followed by an emoji gives just "a".
        if (units + width > count) break;
        units += width;
        // A decoded length of zero still advances one byte, so the loop must end.
        at += point.length == 0 ? 1 : point.length;
    }
    return std::string(text.substr(0, at));
}

// The excerpts of `query` among the passages of `t`; below.
std::string excerptsIn(const Tables& t, std::string_view query, int budget,
                       const std::function<bool(std::string_view)>& isTag);

} // namespace

base::Hook<std::string(const std::string& query, int budget)>& RyxGrounding::excerpts() {
    static base::Hook<std::string(const std::string& query, int budget)> hook(
        "RyxGrounding::excerpts",
        [](const std::string& query, int budget) { return referenceExcerpts(query, budget); });
    return hook;
}

base::Hook<std::string(const std::string& query)>& RyxGrounding::fallback() {
    static base::Hook<std::string(const std::string& query)> hook(
        "RyxGrounding::fallback", [](const std::string& question) { return referenceAnswer(question); });
    return hook;
}

// Expects a word as wordsOf makes it: the comparison is exact, so "The" would not be recognised.
bool RyxGrounding::isStopWord(std::string_view word) {
    return std::find(kStopWords.begin(), kStopWords.end(), word) != kStopWords.end();
}

// Words come out in the order of their first appearance, and duplicates are judged after stemming:
// "pages page" gives one "page".
std::vector<std::string> RyxGrounding::wordsOf(std::string_view text) {
    std::vector<std::string> out;
    std::unordered_set<std::string> seen;
    const std::string lower = base::toLowerAscii(text);
    eachRawWord(lower, [&](std::string_view raw) {
        std::string word = stemmed(raw);
        if (seen.insert(word).second) out.push_back(std::move(word));
    });
    return out;
}

std::vector<std::string> RyxGrounding::pieces(std::string_view body) {
    // Parts: cut before every line that begins "### " or "#### ", the line feed dropped.
    std::vector<std::string_view> parts;
    std::size_t partStart = 0;
    for (std::size_t at = body.find('\n'); at != std::string_view::npos; at = body.find('\n', at + 1)) {
        // When the line feed is the last byte this is an empty view, not an error, and starts no
        // part. A heading at the very start of the body needs no cut, since the first part begins
        // there anyway.
        const std::string_view rest = body.substr(at + 1);
        if (!rest.starts_with("### ") && !rest.starts_with("#### ")) continue;
        parts.push_back(body.substr(partStart, at - partStart));
        partStart = at + 1;
    }
    parts.push_back(body.substr(partStart));

    std::vector<std::string> out;
    // Trimming happens before the empty test, so a part of nothing but white space yields no
    // passage.
    auto emit = [&](std::string_view text) {
        std::string piece(base::trimUnicodeSpace(text));
        if (!piece.empty()) out.push_back(std::move(piece));
    };
    for (std::string_view part : parts) {
        if (base::utf16Length(part) <= kWholePiece) {
            emit(part);
            continue;
        }
        std::string buffer;
        std::size_t bufferCharacters = 0;
        bool inFence = false;
        for (std::string_view line : base::splitAt(part, '\n')) {
            // The flag flips before the cut tests, so an opening fence line already counts as
            // inside its block and a closing one as outside.
            if (startsFence(line)) inFence = !inFence;
            const std::string_view lead = base::trimAsciiLeft(line);
            const bool item = lead.starts_with('-') || lead.starts_with('*') || lead.starts_with('|');
            // Long lists and tables may have no blank line to cut at, so past the larger limit a
            // new item or row starts the next piece. With 1450 characters buffered, a line
            // starting with "|" is moved to a fresh buffer.
            if (!inFence && bufferCharacters > kWholePiece && item) {
                emit(buffer);
                buffer.clear();
                bufferCharacters = 0;
            }
            buffer += line;
            buffer += '\n';
            bufferCharacters += base::utf16Length(line) + 1;
            // The blank line has already been added when this is tested, so it ends the old piece.
            // The limits say when a cut may happen, not how long a piece can get: one long
            // paragraph or fenced block runs past both.
            if (!inFence && base::trimUnicodeSpace(line).empty() && bufferCharacters > kParagraphCut) {
                emit(buffer);
                buffer.clear();
                bufferCharacters = 0;
            }
        }
        emit(buffer);
    }
    return out;
}

std::string RyxGrounding::referenceExcerpts(std::string_view query, int budget) {
    return excerptsIn(tables(), query, budget, isReferenceTag);
}

std::string RyxGrounding::excerptsOver(const std::vector<Passage>& passages, std::string_view query, int budget,
                                       const std::function<bool(std::string_view)>& isTag) {
    // The temporary tables live until the call has returned its own string, so nothing refers to
    // them afterwards.
    return excerptsIn(tablesOf(passages), query, budget, isTag);
}

namespace {

std::string excerptsIn(const Tables& t, std::string_view query, int budget,
                       const std::function<bool(std::string_view)>& isTag) {
    std::unordered_set<std::string> queryWords;
    for (std::string& word : RyxGrounding::wordsOf(query)) {
        if (!RyxGrounding::isStopWord(word)) queryWords.insert(std::move(word));
    }
    // The budget is converted to an unsigned size further down, where a negative value would turn
    // into a huge limit.
    if (queryWords.empty() || budget <= 0) return {};

    // Tag words: `<?([a-z@][a-z-]+)>?` whose group names a tag or an alias; only query words matter.
    const std::string lower = base::toLowerAscii(query);
    std::unordered_set<std::string> tagWords;
    for (std::size_t i = 0; i < lower.size();) {
        if (!startsWord(lower[i])) {
            ++i;
            continue;
        }
        std::size_t end = i + 1;
        while (end < lower.size() && ((lower[end] >= 'a' && lower[end] <= 'z') || lower[end] == '-')) ++end;
        if (end - i < 2) {
            ++i;
            continue;
        }
        const std::string name(lower.substr(i, end - i));
        // The name is compared unstemmed with the stemmed query words: "button" can count as a tag
        // word, while "buttons" is held as "button" and does not match. The callback comes last,
        // so it is asked only about names that passed the cheaper tests.
        if (queryWords.contains(name) && !tagWords.contains(name) && isTag(name)) {
            tagWords.insert(name);
        }
        i = end;
    }

    const double passages = static_cast<double>(t.chunks.size());
    auto idf = [&](const std::string& word) {
        auto found = t.bodyPostings.find(word);
        const double df = found == t.bodyPostings.end() ? 0.0 : static_cast<double>(found->second.size());
        // Rare words weigh more. Among 100 passages, a word in 9 of them weighs log(10), about
        // 2.3, one in 99 weighs 0, and one in all 100 comes out slightly negative. The added 1
        // also avoids a division by zero for a word that occurs only in titles.
        return std::log(passages / (df + 1.0));
    };
    // Scores add up through the postings of the query words, so a long query costs its words only.
    std::unordered_map<std::uint32_t, double> body;
    std::unordered_map<std::uint32_t, double> title;
    for (const std::string& word : queryWords) {
        const double weight = idf(word);
        if (auto found = t.bodyPostings.find(word); found != t.bodyPostings.end()) {
            const double bodyWeight = tagWords.contains(word) ? 2 * weight : weight;
            for (std::uint32_t index : found->second) body[index] += bodyWeight;
        }
        if (auto found = t.titlePostings.find(word); found != t.titlePostings.end()) {
            // A title hit adds twice the word's weight on top of the body's score; the doubling
            // for tag words applies to bodies alone.
            for (std::uint32_t index : found->second) title[index] += 2 * weight;
        }
    }
    std::vector<std::pair<double, std::uint32_t>> kept;
    // Candidates come from the body scores, so a title match lifts a passage whose body holds a
    // query word but cannot bring one in by itself.
    for (const auto& [index, bodyScore] : body) {
        if (bodyScore == 0.0) continue;
        double score = bodyScore;
        if (auto found = title.find(index); found != title.end()) score += found->second;
        const Chunk& chunk = t.chunks[index];
        // Up to 600 characters there is no length penalty; beyond that the score falls with the
        // square root, so 2400 characters halve it. Without this, long passages would win just by
        // holding more words.
        score /= std::sqrt(std::max(1.0, static_cast<double>(chunk.characters) / 600.0));
        if (chunk.fenced) score *= 1.3;
        if (score > 0) kept.emplace_back(score, index);
    }
    // Highest first; equal scores keep the passages' own order.
    std::sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) {
        // The tie-break on the index is needed because the scores come from an unordered map and
        // std::sort is not stable; without it equal passages could change places.
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    });

    const auto limit = static_cast<std::size_t>(budget);
    std::string out;
    std::size_t used = 0;
    for (const auto& [score, index] : kept) {
        const Chunk& chunk = t.chunks[index];
        const std::string entry = "[" + chunk.title + "]\n" + chunk.text + "\n\n";
        const std::size_t characters = base::utf16Length(entry);
        // A passage that does not fit is skipped and smaller ones after it still get their chance:
        // with a limit of 2500, entries of 1500, 1200 and 800 give the first and the third.
        if (used + characters <= limit) {
            out += entry;
            used += characters;
        } else if (out.empty()) {
            // Only when nothing has been taken yet is an entry cut to size, so a small budget
            // still gets the start of a passage. Marking the budget as used up keeps later entries
            // out.
            out = firstCharacters(entry, limit);
            used = limit;
        }
    }
    return std::string(base::trimUnicodeSpace(out));
}

} // namespace

std::string RyxGrounding::referenceAnswer(std::string_view question) {
    std::string description;
    for (std::string_view line : base::splitAt(talvo_core::RyxReference::shortFormText(), '\n')) {
        // The carriage return goes first, so a quote line that is otherwise empty is not taken for
        // the description.
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line.starts_with("> ") && line.size() > 2) {
            description = std::string(line.substr(2));
            break;
        }
    }
    const std::string passages = referenceExcerpts(question, kFallbackBudget);
    std::string answer = description;
    // Either half may be missing: without passages the description stands alone, and without a
    // description no blank lines precede the heading.
    if (!passages.empty()) {
        if (!answer.empty()) answer += "\n\n";
        answer += "From the RYX reference:\n\n" + passages;
    }
    return answer;
}

// Builds the tables if nothing has used them yet. The byte count is an estimate from capacities
// plus two pointers per map entry; the maps' bucket arrays are not counted, and the word count
// covers bodies, not titles.
RyxGrounding::TableSize RyxGrounding::tableSize() {
    const Tables& t = tables();
    TableSize size;
    size.passages = t.chunks.size();
    size.words = t.bodyPostings.size();
    for (const Chunk& chunk : t.chunks) size.bytes += sizeof(Chunk) + chunk.title.capacity() + chunk.text.capacity();
    for (const auto* postings : {&t.bodyPostings, &t.titlePostings}) {
        for (const auto& [word, list] : *postings) {
            size.bytes += sizeof(std::pair<const std::string, std::vector<std::uint32_t>>) + word.capacity() +
                          list.capacity() * sizeof(std::uint32_t) + 2 * sizeof(void*);
        }
    }
    return size;
}

} // namespace corvane
