#pragma once

// A generated page of sections that mix paragraphs of inline text, counted loops, loops over a
// list, conditions and user-tag instances, for the benchmarks of large expanded documents.

#include <cstddef>
#include <string>

namespace talvoapps::bench {

/// One block of a section; `n` numbers it, and its kind follows from it.
inline std::string block(int n) {
    std::string i = std::to_string(n);
    switch (n % 6) {
    case 0:
        return "<p style=\"text-sm text-gray-700\">Paragraph " + i +
               " with <b>bold</b> and <i>italic</i> words, and more text to wrap over two lines.</p>\n";
    case 1:
        return "<@for each=\"j in 1 to 3\"><row style=\"gap-2\"><text>Row " + i +
               "</text><badge>@{j}</badge></row></@for>\n";
    case 2:
        return "<info-card title=\"Card " + i + "\" count=\"" + std::to_string(n % 7) + "\"><text>Slot " + i +
               "</text></info-card>\n";
    case 3:
        return "<@if test=\"$count > " + std::to_string(n % 5) + "\"><text>Shown " + i +
               "</text><@else><text style=\"text-gray-400\">Hidden " + i + "</text></@if>\n";
    case 4: return "<@foreach in=\"$items\" as=\"it\"><text>Item " + i + ": @{it.name}</text></@foreach>\n";
    default:
        return "<row style=\"gap-8 items-center\"><icon name=\"star\"/><text>Line " + i +
               "</text><spacer/><button>Go</button></row>\n";
    }
}

/// A page of about `bytes` of markup: sections of twenty blocks each in one column.
inline std::string generatedDocument(std::size_t bytes) {
    std::string text = "<column style=\"p-4 gap-2\">\n"
                       "<globals count=\"3\" items='[{\"name\":\"a\"},{\"name\":\"b\"}]'></globals>\n"
                       "<tag name=\"info-card\" title=\"\" count=\"0\"><card style=\"p-8 rounded-12 bg-white\">"
                       "<text style=\"font-bold\">$title</text><text>$count</text><slot></slot></card></tag>\n";
    int n = 0;
    while (text.size() < bytes) {
        text += "<column style=\"gap-2\">\n";
        for (int k = 0; k < 20; ++k) text += block(n++);
        text += "</column>\n";
    }
    text += "</column>\n";
    return text;
}

} // namespace talvoapps::bench
