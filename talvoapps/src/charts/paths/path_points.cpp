/*
 * Reads numbers out of free text by scanning for runs of digits and stepping over whatever lies
 * between, then pairs them into points. The point reader calls the number reader without a limit,
 * so both agree on what a number is.
 */
#include "talvoapps/src/charts/paths/path_points.h"

#include "base/ascii.h"

#include <charconv>

namespace talvoapps {

std::vector<double> PathBuilders::parseNumbers(std::string_view text, std::size_t limit) {
    std::vector<double> numbers;
    std::size_t i = 0;
    while (i < text.size() && numbers.size() < limit) {
        std::size_t start = i;
        bool negative = text[i] == '-';
        std::size_t digits = negative ? i + 1 : i;
        if (digits >= text.size() || !base::isAsciiDigit(text[digits])) {
            ++i;
            continue;
        }
        std::size_t end = digits;
        while (end < text.size() && base::isAsciiDigit(text[end])) ++end;
        // A point belongs to the number only when a digit follows it: "5." gives 5, and "1.2.3"
        // gives 1.2 and then 3.
        if (end + 1 < text.size() && text[end] == '.' && base::isAsciiDigit(text[end + 1])) {
            end += 1;
            while (end < text.size() && base::isAsciiDigit(text[end])) ++end;
        }
        double value = 0;
        std::from_chars(text.data() + start, text.data() + end, value);
        numbers.push_back(value);
        i = end;
    }
    return numbers;
}

std::vector<toolkit::Offset> PathBuilders::parsePoints(std::string_view text) {
    std::vector<double> numbers = parseNumbers(text);
    std::vector<toolkit::Offset> points;
    points.reserve(numbers.size() / 2);
    for (std::size_t i = 0; i + 1 < numbers.size(); i += 2) points.push_back({numbers[i], numbers[i + 1]});
    return points;
}

} // namespace talvoapps
