#include "talvo_core/src/checker/ryx_source_check.h"

#include "talvo_core/src/checker/ryx_checker.h"
#include "talvo_core/src/checker/ryx_project.h"
#include "talvo_core/src/project/app_folder.h"
#include "talvo_core/src/project/host_language.h"

#include "base/utf16.h"

#include <algorithm>

namespace talvo_core {

namespace {

// Appends `text[from, to)` blanked: line feeds kept, every other character one space per UTF-16 unit.
void appendBlanked(std::string& out, std::string_view text, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to;) {
        base::DecodedCodePoint point = base::decodeUtf8(text, i);
        if (text[i] == '\n') {
            out += '\n';
        } else {
            out.append(point.valid && point.value > 0xFFFF ? 2 : 1, ' ');
        }
        i += std::max<std::size_t>(point.length, 1);
    }
}

// Lines and columns of UTF-16 offsets in one text.
class LineTable {
public:
    explicit LineTable(std::string_view text) {
        std::size_t units = 0;
        for (std::size_t i = 0; i < text.size();) {
            base::DecodedCodePoint point = base::decodeUtf8(text, i);
            units += point.valid && point.value > 0xFFFF ? 2 : 1;
            if (text[i] == '\n') starts_.push_back(units);
            i += std::max<std::size_t>(point.length, 1);
        }
    }
    void place(RyxProblem& problem) const {
        auto after = std::upper_bound(starts_.begin(), starts_.end(), problem.offset);
        problem.line = static_cast<std::size_t>(after - starts_.begin());
        problem.column = problem.offset - *(after - 1) + 1;
    }

private:
    std::vector<std::size_t> starts_{0};
};

// One replacement put into the template before it was split again: its start in the patched text and
// the change in length it made, both in UTF-16 units.
struct Patch {
    std::size_t start = 0;
    std::ptrdiff_t change = 0;
};

} // namespace

std::string jsxRyx(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t copied = 0;
    for (std::size_t open = text.find("{/*"); open != std::string_view::npos; open = text.find("{/*", copied)) {
        std::size_t close = text.find("*/}", open + 3);
        if (close == std::string_view::npos) break;
        out.append(text, copied, open - copied);
        appendBlanked(out, text, open, close + 3);
        copied = close + 3;
    }
    out.append(text, copied);
    return out;
}

RyxReport checkHostTemplate(const HostLanguage& language, std::string_view text, const FontNames& fonts,
                            const RyxProject* project) {
    const HostSplit first = language.split(text);
    const base::Utf16Index index(text);
    const std::size_t length = index.utf16Length();

    // Check the markup as the app gets it once each clash with a fix is fixed.
    std::vector<Patch> patches;
    std::string patched;
    std::size_t copied = 0;
    std::ptrdiff_t shift = 0;
    for (const HostClash& clash : first.clashes()) {
        if (!clash.serious || clash.fix.empty()) continue;
        const std::size_t from = index.byteOffset(clash.start), to = index.byteOffset(clash.end);
        if (from < copied) continue;
        patched.append(text, copied, from - copied);
        patched += clash.fix;
        copied = to;
        const std::ptrdiff_t change = static_cast<std::ptrdiff_t>(base::utf16Length(clash.fix)) -
                                      static_cast<std::ptrdiff_t>(clash.end - clash.start);
        patches.push_back({static_cast<std::size_t>(static_cast<std::ptrdiff_t>(clash.start) + shift), change});
        shift += change;
    }
    std::optional<HostSplit> again;
    if (!patches.empty()) {
        patched.append(text, copied);
        again = language.split(patched);
    }
    const HostSplit& split = again ? *again : first;

    auto back = [&](std::size_t p) {
        std::ptrdiff_t at = static_cast<std::ptrdiff_t>(p);
        for (const Patch& patch : patches) {
            if (patch.start < p) at -= patch.change;
        }
        return static_cast<std::size_t>(std::clamp<std::ptrdiff_t>(at, 0, static_cast<std::ptrdiff_t>(length)));
    };

    const LineTable lines(text);
    std::vector<RyxProblem> problems;
    for (RyxProblem& problem : checkRyx(split.ryx(), fonts, project).problems()) {
        if (split.problemIsHost(problem.offset)) continue;
        problem.offset = back(split.toSource(problem.offset));
        if (problem.fix) {
            if (split.touchesHost(problem.fix->start, problem.fix->end)) {
                problem.fix.reset();
            } else {
                problem.fix->start = back(split.toSource(problem.fix->start));
                problem.fix->end = back(split.toSource(problem.fix->end));
            }
        }
        lines.place(problem);
        problems.push_back(std::move(problem));
    }
    for (const HostClash& clash : first.clashes()) {
        RyxProblem problem;
        problem.code = "RYX060";
        problem.severity = clash.serious ? RyxSeverity::warning : RyxSeverity::info;
        problem.message = clash.message;
        problem.offset = clash.start;
        if (!clash.fix.empty()) {
            problem.hint = "Write " + clash.fix + (clash.hint ? ", " + *clash.hint : std::string()) + " (" +
                           language.name + " sends it as RYX).";
        } else {
            problem.hint = clash.hint;
        }
        if (clash.serious && !clash.fix.empty())
            problem.fix = RyxFix{clash.start, clash.end, clash.fix, "write " + clash.fix, false};
        lines.place(problem);
        problems.push_back(std::move(problem));
    }
    std::stable_sort(problems.begin(), problems.end(),
                     [](const RyxProblem& a, const RyxProblem& b) { return a.offset < b.offset; });
    return RyxReport(std::move(problems));
}

RyxReport checkRyxSource(std::string_view path, std::string_view text, const std::optional<std::string>& templateId,
                         const FontNames& fonts, const RyxProject* project) {
    std::optional<std::string_view> id;
    if (templateId) id = *templateId;
    const HostLanguage* language = hostLanguageOf(path, id);
    const bool jsx = !language && ryxSourceKind(path, templateId) == RyxSourceKind::jsx;
    if (!language && !jsx) return checkRyx(text, fonts, project);
    RyxProject served;
    served.remote = true;
    const RyxProject remote = project ? project->merged(served) : served;
    if (language) return checkHostTemplate(*language, text, fonts, &remote);
    return checkRyx(jsxRyx(text), fonts, &remote);
}

} // namespace talvo_core
