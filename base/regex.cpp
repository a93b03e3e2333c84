/*
 * Compiles patterns with PCRE2 and runs them over UTF-8 text to search, replace and split.
 * Compiling turns the options into PCRE2 flags, rewrites the white space classes where ECMAScript
 * rules are asked for, and leaves a constant object that copies of a Regex share. Matching goes
 * through `match`, which writes its offsets into match data belonging to the calling thread. `run`
 * copies those offsets into a RegexMatch before another match on the thread can overwrite them.
 * `findAll` and `split` step through the text with `run`, and `replaceAll` joins the results of
 * `findAll`, while `contains` and `matches` need only the return code.
 */
#include "base/regex.h"

#include "base/utf16.h"

// Must come before the include: it makes PCRE2's unsuffixed names mean the library for 8-bit code
// units, which UTF-8 text needs.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <cctype>

namespace base {

namespace {

// PCRE2 takes this limit in KiB, so 64 * 1024 means 64 MiB; the two stack sizes below are in
// bytes.
constexpr std::uint32_t kHeapLimitKiB = 64 * 1024;
constexpr std::size_t kJitStackStart = 32 * 1024;
constexpr std::size_t kJitStackMax = 1024 * 1024;

// Match context, JIT stack and match data of the calling thread, so one compiled pattern can run on many
// threads and a match allocates nothing of PCRE2's. The match data grows to the most groups asked for.
struct ThreadMatchState {
    pcre2_match_context* context = pcre2_match_context_create(nullptr);
    pcre2_jit_stack* jitStack = pcre2_jit_stack_create(kJitStackStart, kJitStackMax, nullptr);
    pcre2_match_data* data = nullptr;
    // Offset pairs that `data` has room for; 0 while there is none, so the first `dataFor` on a
    // thread allocates.
    std::uint32_t dataPairs = 0;

    ThreadMatchState() {
        // With a null callback PCRE2 takes the last argument as the stack itself. If either
        // allocation failed nothing is assigned, and JIT code runs on its smaller default stack.
        if (context && jitStack) pcre2_jit_stack_assign(context, nullptr, jitStack);
    }
    ~ThreadMatchState() {
        // PCRE2's free functions accept null, so members that were never made need no check.
        pcre2_match_data_free(data);
        pcre2_jit_stack_free(jitStack);
        pcre2_match_context_free(context);
    }
    ThreadMatchState(const ThreadMatchState&) = delete;
    ThreadMatchState& operator=(const ThreadMatchState&) = delete;

    // Match data with room for `pairs` offset pairs, or null when it cannot be made.
    pcre2_match_data* dataFor(std::uint32_t pairs) {
        if (pairs > dataPairs) {
            // The new block is made before the old one is freed, so a failure leaves the old one
            // usable for smaller patterns. The minimum of 16 saves regrowth: a pattern with 3
            // groups asks for 4 pairs and gets 16, and one with 12 groups then fits as it is.
            pcre2_match_data* grown = pcre2_match_data_create(std::max<std::uint32_t>(pairs, 16), nullptr);
            if (!grown) return nullptr;
            pcre2_match_data_free(data);
            data = grown;
            dataPairs = pcre2_get_ovector_count(grown);
        }
        return data;
    }
};

ThreadMatchState& threadMatchState() {
    // Built at the thread's first match and freed when the thread ends; no lock is needed because
    // no other thread reaches it.
    thread_local ThreadMatchState state;
    return state;
}

std::string errorText(int code) {
    PCRE2_UCHAR buffer[256];
    int length = pcre2_get_error_message(code, buffer, sizeof(buffer));
    // Negative when PCRE2 does not know the code or the message does not fit the buffer; the
    // number is then reported instead.
    if (length < 0) return "unknown error " + std::to_string(code);
    return std::string(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(length));
}

std::size_t codePointLengthAt(std::string_view text, std::size_t offset) {
    std::size_t length = decodeUtf8(text, offset).length;
    // A length of 0 counts as 1, so that `findAll` and `split` always move forward after an empty
    // match.
    return length == 0 ? 1 : length;
}

// ECMAScript's white space as the inside of a character class, and its complement.
constexpr std::string_view kEcmaSpace = "\\t\\n\\x{0b}\\f\\r \\x{a0}\\x{1680}\\x{2000}-\\x{200a}\\x{2028}\\x{2029}"
                                        "\\x{202f}\\x{205f}\\x{3000}\\x{feff}";
// Spelled out as ranges because a negated set cannot be merged into a surrounding class such as
// `[\S,]`. The surrogates U+D800 to U+DFFF are left out, since PCRE2 rejects them in a UTF
// pattern.
constexpr std::string_view kEcmaNonSpace =
    "\\x{00}-\\x{08}\\x{0e}-\\x{1f}\\x{21}-\\x{9f}\\x{a1}-\\x{167f}\\x{1681}-\\x{1fff}\\x{200b}-\\x{2027}"
    "\\x{202a}-\\x{202e}\\x{2030}-\\x{205e}\\x{2060}-\\x{2fff}\\x{3001}-\\x{d7ff}\\x{e000}-\\x{fefe}"
    "\\x{ff00}-\\x{10ffff}";

// The pattern with \s and \S spelled out as ECMAScript's white space, inside classes and out.
std::string ecmaScriptPattern(std::string_view pattern) {
    std::string out;
    out.reserve(pattern.size() + 64);
    bool inClass = false;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        char c = pattern[i];
        // A backslash takes the next character along, so `\[` and `\]` do not change `inClass`,
        // and in `\\s` the `s` stays a plain letter. A lone backslash at the end is copied for
        // PCRE2 to judge.
        if (c == '\\' && i + 1 < pattern.size()) {
            char next = pattern[++i];
            if (next == 's' || next == 'S') {
                std::string_view set = next == 's' ? kEcmaSpace : kEcmaNonSpace;
                // Inside a class the set joins the members already there: `[\s,]` becomes one
                // class, while `a\s` needs brackets of its own.
                if (inClass) {
                    out += set;
                } else {
                    out += '[';
                    out += set;
                    out += ']';
                }
                continue;
            }
            out += c;
            out += next;
            continue;
        }
        if (!inClass && c == '[') {
            inClass = true;
            out += c;
            // A "]" or "^]" right after the opening bracket would be a literal to PCRE2, but an
            // ECMAScript class ends there; such empty classes do not occur in our patterns.
            continue;
        }
        if (inClass && c == ']') inClass = false;
        out += c;
    }
    return out;
}

} // namespace

// What the copies of a Regex share. It owns the compiled code and frees it with the last copy;
// copying is deleted because two owners would free the same code.
struct Regex::Impl {
    pcre2_code* code = nullptr;
    std::string pattern;
    RegexOptions options;
    std::size_t captureCount = 0;
    // Shared with each RegexMatch, so names can still be looked up in a match after its Regex is
    // gone.
    std::shared_ptr<const RegexMatch::NameTable> names;

    Impl() = default;
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
    ~Impl() { pcre2_code_free(code); }

    // Gives the first entry with this name. `expand` uses it only to learn whether the name
    // exists, because with duplicate names another entry may hold the group that took part.
    std::optional<std::size_t> groupIndex(std::string_view name) const {
        for (const auto& [groupName, index] : *names) {
            if (groupName == name) return index;
        }
        return std::nullopt;
    }
};

// RegexMatch

std::optional<RegexSpan> RegexMatch::group(std::size_t index) const {
    // A number out of range gives the same answer as a group that took no part.
    if (index >= groups_.size()) return std::nullopt;
    return groups_[index];
}

std::optional<RegexSpan> RegexMatch::group(std::string_view name) const {
    if (!names_) return std::nullopt;
    // Several groups may share a name with (?J); the first one that took part wins.
    for (const auto& [groupName, index] : *names_) {
        if (groupName == name && index < groups_.size() && groups_[index]) return groups_[index];
    }
    return std::nullopt;
}

std::string_view RegexMatch::text(std::string_view subject, std::size_t index) const {
    auto span = group(index);
    // The span holds only offsets, so a subject shorter than the searched text is possible;
    // `substr` would throw for a start past its end.
    if (!span || span->end > subject.size() || span->start > span->end) return {};
    return subject.substr(span->start, span->length());
}

std::string_view RegexMatch::text(std::string_view subject, std::string_view name) const {
    auto span = group(name);
    if (!span || span->end > subject.size() || span->start > span->end) return {};
    return subject.substr(span->start, span->length());
}

// Regex

Result<Regex> Regex::compile(std::string_view pattern, const RegexOptions& options) {
    // With PCRE2_MATCH_INVALID_UTF, broken UTF-8 in the subject is simply never matched, instead
    // of making the whole match fail.
    std::uint32_t flags = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF;
    // Without UCP, \w, \d and \b are ASCII; case folding of other letters still follows Unicode.
    if (!options.ecmaScript) flags |= PCRE2_UCP;
    // PCRE2's `$` also matches before a final line break: without this flag `abc$` would be found
    // in "abc\n".
    if (options.ecmaScript && !options.multiline) flags |= PCRE2_DOLLAR_ENDONLY;
    if (options.caseInsensitive) flags |= PCRE2_CASELESS;
    if (options.multiline) flags |= PCRE2_MULTILINE;
    if (options.dotAll) flags |= PCRE2_DOTALL;
    if (options.extended) flags |= PCRE2_EXTENDED;
    if (options.javaScriptEscapes) flags |= PCRE2_ALT_BSUX;

    pcre2_compile_context* context = pcre2_compile_context_create(nullptr);
    if (options.javaScriptEscapes && context) pcre2_set_compile_extra_options(context, PCRE2_EXTRA_ALT_BSUX);
    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    // `source` may be a view into `ecma`, so `ecma` has to live until `pcre2_compile` returns.
    const std::string ecma = options.ecmaScript ? ecmaScriptPattern(pattern) : std::string();
    const std::string_view source = options.ecmaScript ? std::string_view(ecma) : pattern;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source.data()), source.size(), flags, &errorCode,
                                     &errorOffset, context);
    pcre2_compile_context_free(context);
    if (!code) {
        return Error("The regular expression is not valid at offset " + std::to_string(errorOffset) + ": " +
                     errorText(errorCode) + ".");
    }
    // Without JIT support (or when it fails for this pattern) the interpreter runs the same pattern.
    pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);

    auto impl = std::make_shared<Impl>();
    impl->code = code;
    // Keeps the caller's pattern, not the rewritten one, so `pattern()` returns what was passed
    // in.
    impl->pattern = std::string(pattern);
    impl->options = options;
    std::uint32_t captures = 0;
    pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &captures);
    impl->captureCount = captures;

    auto names = std::make_shared<RegexMatch::NameTable>();
    std::uint32_t nameCount = 0;
    std::uint32_t entrySize = 0;
    PCRE2_SPTR table = nullptr;
    pcre2_pattern_info(code, PCRE2_INFO_NAMECOUNT, &nameCount);
    pcre2_pattern_info(code, PCRE2_INFO_NAMEENTRYSIZE, &entrySize);
    pcre2_pattern_info(code, PCRE2_INFO_NAMETABLE, &table);
    for (std::uint32_t i = 0; i < nameCount && table; ++i) {
        PCRE2_SPTR entry = table + std::size_t(i) * entrySize;
        // An entry starts with the group number in two bytes, high byte first, then the name ended
        // by a zero. The bytes 0, 3 and then "year" give group 3; 1 and 2 would give 258.
        std::size_t number = (std::size_t(entry[0]) << 8) | entry[1];
        names->emplace_back(reinterpret_cast<const char*>(entry + 2), number);
    }
    impl->names = std::move(names);
    return Regex(std::move(impl));
}

std::string Regex::escape(std::string_view text) {
    std::string out;
    out.reserve(text.size() * 2);
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        // Letters and digits stay bare because a backslash would give many of them a meaning, as
        // in `\d`. Bytes from 0x80 up belong to longer characters and are copied whole. So "a.b_c"
        // becomes "a\.b_c".
        if (byte < 0x80 && !std::isalnum(byte) && c != '_') out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

const std::string& Regex::pattern() const {
    // Static because the function returns a reference, which must outlive the call for a Regex
    // without a pattern too.
    static const std::string none;
    return impl_ ? impl_->pattern : none;
}

std::size_t Regex::captureCount() const { return impl_ ? impl_->captureCount : 0; }

std::vector<std::pair<std::string, std::size_t>> Regex::groupNames() const {
    if (!impl_) return {};
    return *impl_->names;
}

// Runs the pattern once from `start`; the result is PCRE2's (at most 0: no match, a limit reached or a
// JIT stack overflow), with the offsets in the thread's match data.
int Regex::match(std::string_view text, std::size_t start, std::uint32_t extraOptions) const {
    // `start` may equal the size, so an empty match at the very end can still be found.
    if (!impl_ || start > text.size()) return 0;
    while (start < text.size() && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) ++start;

    ThreadMatchState& state = threadMatchState();
    pcre2_match_context* context = state.context;
    if (context) {
        // The context serves whichever pattern the thread runs next, so the limits are set again
        // before each match.
        pcre2_set_match_limit(context, impl_->options.matchLimit);
        pcre2_set_depth_limit(context, impl_->options.depthLimit);
        pcre2_set_heap_limit(context, kHeapLimitKiB);
    }
    // One pair more than the groups, for the whole match. Too few pairs would make PCRE2 return 0
    // for a successful match, which callers read as no match.
    pcre2_match_data* matchData = state.dataFor(static_cast<std::uint32_t>(impl_->captureCount + 1));
    if (!matchData) return 0;
    return pcre2_match(impl_->code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), start, extraOptions,
                       matchData, context);
}

std::optional<RegexMatch> Regex::run(std::string_view text, std::size_t start, std::uint32_t extraOptions) const {
    const int rc = match(text, start, extraOptions);
    if (rc <= 0) return std::nullopt;

    pcre2_match_data* matchData = threadMatchState().data;
    PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(matchData);
    std::uint32_t pairs = pcre2_get_ovector_count(matchData);
    RegexMatch match;
    match.names_ = impl_->names;
    match.groups_.resize(impl_->captureCount + 1);
    for (std::size_t i = 0; i < match.groups_.size() && i < pairs; ++i) {
        // `rc` is one more than the highest group that took part. For `(a)|(b)`, "a" gives 2, so
        // group 2 stays empty; "b" gives 3, with group 1 marked PCRE2_UNSET.
        if (i >= static_cast<std::size_t>(rc) || ovector[2 * i] == PCRE2_UNSET) continue;
        match.groups_[i] = RegexSpan{ovector[2 * i], ovector[2 * i + 1]};
    }
    if (!match.groups_[0]) return std::nullopt;
    if (match.groups_[0]->end < match.groups_[0]->start) // \K tricks can report end before start
        match.groups_[0]->end = match.groups_[0]->start;
    return match;
}

bool Regex::contains(std::string_view text) const { return match(text, 0, 0) > 0; }

std::optional<RegexMatch> Regex::search(std::string_view text, std::size_t start) const { return run(text, start, 0); }

// Anchoring both ends during the match lets PCRE2 try other alternatives: `a|ab` matches all of
// "ab", although a plain search would stop at "a".
bool Regex::matches(std::string_view text) const { return match(text, 0, PCRE2_ANCHORED | PCRE2_ENDANCHORED) > 0; }

std::vector<RegexMatch> Regex::findAll(std::string_view text) const {
    std::vector<RegexMatch> all;
    std::size_t position = 0;
    // Includes the end of the text, where an empty match may still lie. `x*` over "axb" gives the
    // spans 0-0, 1-2, 2-2 and 3-3.
    while (position <= text.size()) {
        auto match = run(text, position, 0);
        if (!match) break;
        std::size_t end = match->end();
        bool empty = end == match->start();
        all.push_back(std::move(*match));
        if (!empty) {
            position = end;
            continue;
        }
        if (end >= text.size()) break;
        // Searching again from `end` would find the same empty match forever; a whole code point
        // is skipped so as not to land inside a character.
        position = end + codePointLengthAt(text, end);
    }
    return all;
}

std::string Regex::expand(std::string_view subject, const RegexMatch& match, std::string_view replacement) const {
    std::string out;
    out.reserve(replacement.size());
    const std::size_t groups = captureCount();
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    for (std::size_t i = 0; i < replacement.size(); ++i) {
        char c = replacement[i];
        if (c != '$' || i + 1 >= replacement.size()) {
            out.push_back(c);
            continue;
        }
        char next = replacement[i + 1];
        if (next == '$') {
            out.push_back('$');
            ++i;
            continue;
        }
        if (next == '&') {
            out += match.text(subject, 0);
            ++i;
            continue;
        }
        if (isDigit(next)) {
            std::size_t number = std::size_t(next - '0');
            std::size_t used = 1;
            if (i + 2 < replacement.size() && isDigit(replacement[i + 2])) {
                // Two digits count only if such a group exists: `$12` is group 12 in a pattern
                // with 12 groups, but group 1 followed by "2" in a pattern with 3.
                std::size_t twoDigits = number * 10 + std::size_t(replacement[i + 2] - '0');
                if (twoDigits <= groups) {
                    number = twoDigits;
                    used = 2;
                }
            }
            if (number > groups) {
                // Only the dollar is written here; the loop then copies the characters after it,
                // which keeps the reference as written.
                out.push_back('$');
                continue;
            }
            out += match.text(subject, number);
            // Stops on the last digit used, and the loop's own step moves past it.
            i += used;
            continue;
        }
        if (next == '{') {
            std::size_t close = replacement.find('}', i + 2);
            if (close == std::string_view::npos) {
                out.push_back('$');
                continue;
            }
            std::string_view reference = replacement.substr(i + 2, close - i - 2);
            // At most nine digits, so `std::stoul` cannot overflow and throw; a longer number is
            // looked up as a name instead.
            bool numeric = !reference.empty() && reference.size() <= 9;
            for (char r : reference) numeric = numeric && isDigit(r);
            std::optional<std::size_t> index;
            if (numeric && std::stoul(std::string(reference)) <= groups) index = std::stoul(std::string(reference));
            else if (!numeric && impl_) index = impl_->groupIndex(reference);
            if (!index) {
                out.push_back('$');
                continue;
            }
            // A name is resolved again through the match, which picks the group that took part
            // among several with the same name.
            out += numeric ? match.text(subject, *index) : match.text(subject, reference);
            i = close;
            continue;
        }
        out.push_back('$');
    }
    return out;
}

std::string Regex::replaceAll(std::string_view text, std::string_view replacement) const {
    return replaceAll(
        text, [&](std::string_view subject, const RegexMatch& match) { return expand(subject, match, replacement); });
}

std::string
Regex::replaceAll(std::string_view text,
                  const std::function<std::string(std::string_view subject, const RegexMatch& match)>& replacer) const {
    std::string out;
    out.reserve(text.size());
    std::size_t copied = 0;
    // The matches are all collected before the first call of `replacer`, so it may run patterns
    // itself without disturbing this loop.
    for (const RegexMatch& match : findAll(text)) {
        out.append(text.substr(copied, match.start() - copied));
        out += replacer(text, match);
        copied = match.end();
    }
    out.append(text.substr(copied));
    return out;
}

std::vector<std::string> Regex::split(std::string_view text) const {
    if (text.empty()) {
        // Empty text gives no pieces if the pattern can match it, otherwise one empty piece.
        if (search(text)) return {};
        return {std::string()};
    }
    std::vector<std::string> pieces;
    std::size_t pieceStart = 0;
    std::size_t position = 0;
    while (position < text.size()) {
        auto match = run(text, position, 0);
        // A match at the very end is ignored, so an empty one there adds no empty last piece. A
        // real separator still does: "a," split by "," gives "a" and "".
        if (!match || match->start() >= text.size()) break;
        // With an empty pattern on "abc", the match at 0 is skipped and the one at 1 yields "a".
        // The search then meets 1 again, skips it, and 2 yields "b"; "c" is left for the end.
        if (match->end() == pieceStart) {
            // An empty match where the current piece begins would give an empty piece: look further on.
            position = match->start() + codePointLengthAt(text, match->start());
            continue;
        }
        pieces.emplace_back(text.substr(pieceStart, match->start() - pieceStart));
        pieceStart = match->end();
        position = pieceStart;
    }
    pieces.emplace_back(text.substr(pieceStart));
    return pieces;
}

} // namespace base
