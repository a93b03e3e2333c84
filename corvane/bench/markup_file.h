#pragma once

// The markup file the editor's benchmarks type into: an app of `lines` lines, most of them a box
// with a style, an action and accented words.

#include <string>

namespace corvane::bench {

inline std::string markupFile(int lines) {
    std::string text = "<app>\n    <screen>\n        <main>\n";
    for (int i = 0; i < lines - 6; ++i) {
        text += "            <box style=\"p-4 bg-white\" action=\"get:/item/" + std::to_string(i) + "\">Item " +
                std::to_string(i) + " — déjà vu</box>\n";
    }
    text += "        </main>\n    </screen>\n</app>\n";
    return text;
}

} // namespace corvane::bench
