// The countdown: a stateful control on a one-second periodic timer of the current clock. It
// rests while a show gate hides it and fires "done" once per run, after the last tick or,
// for a countdown that starts at zero or below, after its first frame.

#include "talvoapps/src/tags/builders/countdown_builders.h"

#include "talvoapps/src/controls/language/style_numbers.h"
#include "talvoapps/src/styles/style_tokens.h"
#include "talvoapps/src/styles/text_style_tokens.h"
#include "talvoapps/src/tags/builders/element_run_hooks.h"
#include "talvoapps/src/tags/tag_registry.h"

#include "base/clock.h"
#include "toolkit/animation/scheduler.h"
#include "toolkit/widgets/text.h"
#include "toolkit/widgets/widget_of.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <optional>

namespace talvoapps {

using namespace toolkit;

namespace {

constexpr double kDefaultFontSize = 32;
constexpr int kDefaultSeconds = 60;

constexpr std::array<std::string_view, 10> kWeightWords = {
    "font-thin",     "font-extralight", "font-light", "font-normal",    "font-medium",
    "font-semibold", "font-bold",       "bold",       "font-extrabold", "font-black",
};

struct CountdownArgs {
    long long seconds = kDefaultSeconds;
    std::string format;
    TagAttributes attributes;
    bool styleSetsSize = false;
    bool styleSetsWeight = false;
};

class CountdownWidgetState;

class CountdownWidget final : public StatefulWidgetOf<CountdownWidget, CountdownArgs, CountdownWidgetState> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~CountdownWidget() override;
    std::string debugName() const override { return "CountdownWidget"; }
};

CountdownWidget::~CountdownWidget() = default;

class CountdownWidgetState final : public State<CountdownWidget> {
public:
    void initState() override { remaining_ = widget().args.seconds; }

    void didChangeDependencies() override {
        bool hidden = ElementRunHooks::hiddenIn(context());
        if (hidden_ && *hidden_ == hidden) return;
        hidden_ = hidden;
        timer_.cancel();
        if (hidden) {
            remaining_ = widget().args.seconds;
            fired_ = false;
            return;
        }
        start();
    }

    void dispose() override {
        timer_.cancel();
        *alive_ = false;
    }

    WidgetPtr build(BuildContext& context) override {
        const CountdownArgs& args = widget().args;
        const TextStyle& ambient = DefaultTextStyle::of(context).style;
        TextStyle style;
        style.fontSize = args.styleSetsSize ? ambient.fontSize.value_or(14) : kDefaultFontSize;
        style.fontWeight = args.styleSetsWeight ? ambient.fontWeight.value_or(FontWeight::normal) : FontWeight::bold;
        style.fontFeatures = std::vector<FontFeature>{{"tnum", 1}};
        return Text::make({.text = LayoutBuilders::formatCountdown(remaining_, args.format), .style = style});
    }

private:
    void start() {
        if (remaining_ > 0) {
            std::weak_ptr<bool> alive = alive_;
            timer_ = base::Timer::periodic(std::chrono::seconds(1), [this, alive] {
                if (auto flag = alive.lock(); flag && *flag) tick();
            });
            return;
        }
        SchedulerBinding* scheduler = SchedulerBinding::instance();
        if (!scheduler) return;
        std::weak_ptr<bool> alive = alive_;
        scheduler->addPostFrameCallback([this, alive] {
            if (auto flag = alive.lock(); flag && *flag) finish();
        });
    }

    void tick() {
        if (!mounted()) return;
        setState([this] { --remaining_; });
        if (remaining_ < 1) finish();
    }

    void finish() {
        timer_.cancel();
        if (fired_ || !mounted() || hidden_.value_or(false)) return;
        fired_ = true;
        ElementRunHooks::fireEvent(context(), "done", widget().args.attributes);
    }

    long long remaining_ = 0;    // seconds still to count
    base::Timer timer_;          // the running one-second tick
    std::optional<bool> hidden_; // as last seen; none before the first check
    bool fired_ = false;         // "done" fired since the last reset
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

std::string padded(long long value) {
    char text[32];
    std::snprintf(text, sizeof text, "%02lld", value);
    return text;
}

/// The token without its leading condition prefixes: words of a lower-case letter followed by
/// lower-case letters, digits and hyphens, each ending in ":".
std::string_view withoutConditionPrefixes(std::string_view token) {
    for (;;) {
        if (token.empty() || token[0] < 'a' || token[0] > 'z') return token;
        std::size_t i = 1;
        while (i < token.size() &&
               ((token[i] >= 'a' && token[i] <= 'z') || (token[i] >= '0' && token[i] <= '9') || token[i] == '-'))
            ++i;
        if (i >= token.size() || token[i] != ':') return token;
        token.remove_prefix(i + 1);
    }
}

} // namespace

std::string LayoutBuilders::formatCountdown(long long remaining, const std::string& format) {
    long long r = remaining < 0 ? 0 : remaining;
    if (format == "hh:mm:ss") return padded(r / 3600) + ":" + padded(r % 3600 / 60) + ":" + padded(r % 60);
    if (format == "ss") return std::to_string(r);
    return padded(r / 60) + ":" + padded(r % 60);
}

BuiltBuilder LayoutBuilders::buildCountdown(const TagDataPtr& record, int, int, const ChildRenderer&) {
    CountdownArgs args;
    args.attributes = record->attributes;
    if (const std::string* seconds = record->attributes.find("seconds"))
        args.seconds = StyleNumbers::integer(*seconds).value_or(kDefaultSeconds);
    const std::string* format = record->attributes.find("format");
    args.format = format ? *format : "mm:ss";
    const std::string* onDone = record->attributes.find("on-done");
    if (onDone && !onDone->empty() && !args.attributes.contains("action-done"))
        args.attributes.set("action-done", *onDone);

    const std::string* style = record->attributes.find("style");
    for (const std::string& word : splitStyleTokens(style ? std::string_view(*style) : std::string_view())) {
        std::string_view token = withoutConditionPrefixes(word);
        if (TextStyleTokens::fontSizeForToken(token)) args.styleSetsSize = true;
        if (token.starts_with("font-weight-") ||
            std::find(kWeightWords.begin(), kWeightWords.end(), token) != kWeightWords.end())
            args.styleSetsWeight = true;
    }
    return [args = std::move(args)](std::vector<WidgetPtr>) -> WidgetPtr {
        return std::make_shared<const CountdownWidget>(args);
    };
}

void LayoutBuilders::installCountdownBuilders() {
    TagRegistry::rebindBuilder("LayoutBuilders::buildCountdown", &buildCountdown);
}

} // namespace talvoapps
