// The `format` patterns of the expression language, over ICU's number formatter, and its time form.

#include "talvoapps/src/controls/language/ryx_expression.h"

#include "talvoapps/src/controls/language/ryx_text.h"

#include "base/ascii.h"

#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/unistr.h>

#include <cmath>
#include <map>
#include <memory>
#include <set>

namespace talvoapps {

namespace {

namespace icunum = icu::number;

const std::set<std::string>& availableLocales() {
    static const std::set<std::string> names = [] {
        std::set<std::string> result;
        int32_t count = 0;
        const icu::Locale* locales = icu::Locale::getAvailableLocales(count);
        for (int32_t i = 0; i < count; ++i) {
            result.insert(locales[i].getName());
            result.insert(locales[i].getLanguage());
        }
        return result;
    }();
    return names;
}

// The locale to format in: the given name with "-" read as "_", or "en_US" when blank or unknown by
// its full name and by its language.
std::string resolveLocale(std::optional<std::string_view> given) {
    std::string name(given ? RyxText::trim(*given) : std::string_view());
    if (name.empty()) return "en_US";
    for (char& c : name) {
        if (c == '-') c = '_';
    }
    const auto& known = availableLocales();
    if (known.count(name)) return name;
    std::string language = name.substr(0, name.find('_'));
    if (!language.empty() && known.count(language)) return name;
    return "en_US";
}

RyxFormatError patternError(std::string_view pattern, std::string message) {
    return RyxFormatError{std::move(message), std::string(pattern), -1};
}

std::string twoDigits(std::int64_t n) {
    std::string out = n < 10 ? "0" : "";
    RyxText::appendInt(out, n);
    return out;
}

std::string time(const RyxNumber& number, bool hours, bool remaining) {
    double seconds = number.asDouble();
    // Beyond whole 64-bit seconds (or not finite) there is no clock reading; show the number itself.
    if (!number.isInt && (!std::isfinite(seconds) || std::fabs(seconds) >= 9.2e18)) return RyxText::doubleText(seconds);
    std::uint64_t s =
        number.isInt ? (number.i < 0 ? 0 - static_cast<std::uint64_t>(number.i) : static_cast<std::uint64_t>(number.i))
                     : static_cast<std::uint64_t>(std::floor(std::fabs(seconds)));
    auto h = static_cast<std::int64_t>(s / 3600);
    auto m = static_cast<std::int64_t>(s % 3600 / 60);
    auto sec = static_cast<std::int64_t>(s % 60);
    std::string out;
    if (seconds < 0 || (remaining && s > 0)) out.push_back('-');
    if (h > 0 || hours) {
        RyxText::appendInt(out, h);
        out += ":" + twoDigits(m) + ":" + twoDigits(sec);
    } else {
        RyxText::appendInt(out, m);
        out += ":" + twoDigits(sec);
    }
    return out;
}

// Formatters are costly to make; keep the ones in use, keyed by pattern name, argument and locale.
struct FormatterCache {
    std::map<std::string, std::unique_ptr<icunum::LocalizedNumberFormatter>> formatters;
};

FormatterCache& formatterCache() {
    static auto* cache = new FormatterCache();
    return *cache;
}

} // namespace

RyxResult<std::string> RyxExpression::format(const base::Value& value, std::string_view pattern,
                                             std::optional<std::string_view> locale) {
    if (value.isNone()) return std::string();
    std::string valueText = text(value);
    if (RyxText::trim(valueText).empty()) return std::string();
    std::optional<RyxNumber> number;
    if (value.isInt()) number = RyxNumber{true, value.asInt(), 0};
    else if (value.isDouble()) number = RyxNumber{false, 0, value.asDouble()};
    else if (!value.isBool()) number = RyxText::parse(RyxText::trim(valueText));
    if (!number) return valueText;

    std::string_view rest = RyxText::trim(pattern);
    bool plus = false;
    bool remaining = false;
    if (!rest.empty() && rest.front() == '+') {
        plus = true;
        rest.remove_prefix(1);
    }
    if (!rest.empty() && rest.front() == '-') {
        remaining = true;
        rest.remove_prefix(1);
    }
    auto colon = rest.find(':');
    std::string name = RyxText::lowerAscii(rest.substr(0, colon));
    std::string argument(colon == std::string_view::npos ? std::string_view() : RyxText::trim(rest.substr(colon + 1)));
    bool hasArgument = colon != std::string_view::npos;

    if (remaining && name != "time")
        return patternError(pattern,
                            "\"" + std::string(pattern) + "\": a leading - (a remaining time) is for the time pattern");

    bool isPositive = number->isInt ? number->i > 0 : number->d > 0;
    auto withSign = [&](std::string out) { return plus && isPositive ? "+" + out : out; };

    if (name == "time") {
        std::string lower = RyxText::lowerAscii(argument);
        if (hasArgument && !lower.empty() && lower != "h")
            return patternError(pattern, "\"" + std::string(pattern) + "\": time takes no argument, or :h");
        return withSign(time(*number, lower == "h", remaining));
    }

    bool takesDigits = name == "number" || name == "fixed" || name == "percent" || name == "compact";
    bool isMoney = name == "money" || name == "currency";
    if (!takesDigits && !isMoney)
        return patternError(pattern, "Unknown format \"" + std::string(pattern) +
                                         "\" (number, fixed, money, percent, compact, time)");

    std::optional<int> digits;
    if (takesDigits && !argument.empty()) {
        bool allDigits = argument.size() <= 2;
        for (char c : argument) allDigits = allDigits && c >= '0' && c <= '9';
        int count = allDigits ? std::stoi(argument) : -1;
        if (count < 0 || count > 10)
            return patternError(pattern, "\"" + std::string(pattern) + "\": expected a digit count");
        digits = count;
    }
    std::string currency =
        isMoney ? (argument.empty() ? std::string("USD") : base::toUpperAscii(argument)) : std::string();
    if (isMoney) {
        bool code = currency.size() == 3;
        for (char c : currency) code = code && c >= 'A' && c <= 'Z';
        if (!code) return patternError(pattern, "\"" + std::string(pattern) + "\": expected a currency code");
    }

    std::string localeName = resolveLocale(locale);
    std::string key =
        name + "\x1f" + (digits ? std::to_string(*digits) : std::string()) + "\x1f" + currency + "\x1f" + localeName;
    auto& cache = formatterCache().formatters;
    auto found = cache.find(key);
    if (found == cache.end()) {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale loc(localeName.c_str());
        auto base = icunum::NumberFormatter::withLocale(loc).roundingMode(UNUM_ROUND_HALFUP);
        icunum::LocalizedNumberFormatter made;
        if (name == "number") {
            made = base.precision(digits ? icunum::Precision::fixedFraction(*digits)
                                         : icunum::Precision::minMaxFraction(0, 3));
        } else if (name == "fixed") {
            made = base.grouping(UNUM_GROUPING_OFF).precision(icunum::Precision::fixedFraction(digits.value_or(0)));
        } else if (name == "percent") {
            made = base.unit(icu::NoUnit::percent())
                       .scale(icunum::Scale::powerOfTen(2))
                       .precision(icunum::Precision::fixedFraction(digits.value_or(0)));
        } else if (name == "compact") {
            made = base.notation(icunum::Notation::compactShort())
                       .precision(icunum::Precision::minMaxFraction(0, digits.value_or(2)));
        } else {
            icu::UnicodeString code = icu::UnicodeString::fromUTF8(currency);
            icu::CurrencyUnit unit(code.getTerminatedBuffer(), status);
            if (U_FAILURE(status))
                return patternError(pattern, "\"" + std::string(pattern) + "\": expected a currency code");
            made = base.unit(unit).unitWidth(UNUM_UNIT_WIDTH_SHORT);
        }
        if (cache.size() >= 64) cache.erase(cache.begin());
        found = cache.emplace(key, std::make_unique<icunum::LocalizedNumberFormatter>(std::move(made))).first;
    }

    UErrorCode status = U_ZERO_ERROR;
    icunum::FormattedNumber formatted =
        number->isInt ? found->second->formatInt(number->i, status) : found->second->formatDouble(number->d, status);
    icu::UnicodeString out = formatted.toString(status);
    if (U_FAILURE(status)) return withSign(number->isInt ? std::to_string(number->i) : RyxText::doubleText(number->d));
    std::string utf8;
    out.toUTF8String(utf8);
    return withSign(std::move(utf8));
}

} // namespace talvoapps
