#include "talvoapps/src/controls/control_tags/control_expansion.h"

#include "talvoapps/src/controls/control_tags/control_flow_tags.h"
#include "talvoapps/src/controls/control_tags/ryx_sandbox_spec.h"
#include "talvoapps/src/controls/language/condition_evaluator.h"
#include "talvoapps/src/controls/language/path_notifier.h"
#include "talvoapps/src/controls/language/ryx_expression.h"
#include "talvoapps/src/controls/language/ryx_random.h"
#include "talvoapps/src/controls/language/ryx_text.h"
#include "talvoapps/src/controls/language/ryx_var_scope.h"
#include "talvoapps/src/controls/language/ryx_warnings.h"

#include "base/notifier.h"
#include "base/regex.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <map>
#include <set>
#include <utility>

// Sections: context and references · bodies, copies and branches · conditional · counted loop ·
// loop over rows · user-tag instances and slots · entry points.

namespace talvoapps {

RyxRowSource::~RyxRowSource() = default;

namespace {

using ScopePtr = std::shared_ptr<const RyxVarScope>;
using Entries = std::vector<RyxSpliceEntry>;

constexpr std::string_view kOutsideOwner = "> outside of <@if>/<@foreach> — ignored";

void warnTag(std::string_view message) { RyxWarnings::warn(RyxWarningKind::tag, message); }

ControlExpansion::UserTagProps& userTagProps() {
    static ControlExpansion::UserTagProps props;
    return props;
}

std::string textOf(const base::Value& value) { return value.isNone() ? std::string() : RyxExpression::text(value); }

/// Callers keep the answer in a function-local static, so each pattern compiles once.
base::Regex regex(const char* pattern, bool caseInsensitive = false) {
    base::RegexOptions options;
    options.caseInsensitive = caseInsensitive;
    return base::Regex::compile(pattern, options).value();
}

std::string withoutDollar(std::string_view text) {
    if (!text.empty() && text.front() == '$') text.remove_prefix(1);
    return std::string(text);
}

/// The type name used in reports of a value that is not a list.
std::string_view typeName(const base::Value& value) {
    switch (value.kind()) {
    case base::Value::Kind::none: return "none";
    case base::Value::Kind::boolean: return "truth value";
    case base::Value::Kind::integer:
    case base::Value::Kind::number: return "number";
    case base::Value::Kind::string: return "text";
    case base::Value::Kind::list: return "list";
    case base::Value::Kind::map: return "map";
    }
    return "value";
}

/// Keys made unique among one loop's iterations: a repeated segment gets "#2", "#3", … so rows with
/// the same key value still build as separate elements with their own state.
class UniqueKeys {
public:
    std::string take(std::string segment) {
        if (used_.insert(segment).second) return segment;
        std::size_t& next = next_[segment];
        for (next = std::max<std::size_t>(next, 2);; ++next) {
            std::string candidate = segment + "#" + std::to_string(next);
            if (used_.insert(candidate).second) {
                ++next;
                return candidate;
            }
        }
    }

private:
    std::set<std::string, std::less<>> used_;
    std::map<std::string, std::size_t, std::less<>> next_; // the next suffix to try per segment
};

// --- context and references -------------------------------------------------------------------

struct Ctx {
    const RyxExpansionHost& host;
    const RyxListenCallback& listen;
    RyxElementBudget::Lease& lease;
    /// The key of the place being expanded, which every key made below it begins with. One buffer
    /// serves the whole expansion: each level appends its segment and takes it off again
    /// (`KeySegment`), so deep nesting does not copy its ever longer keys at every level.
    std::string& key;
    ScopePtr scope;
    std::string_view owner; // the control tag being expanded, as its warnings name it
    EntryRecords records = EntryRecords::copies;

    Ctx nested(ScopePtr other) const { return Ctx{host, listen, lease, key, std::move(other), owner, records}; }
    Ctx ownedBy(std::string_view tag) const { return Ctx{host, listen, lease, key, scope, tag, records}; }

    /// Counts `count` elements against the document's budget. The first refusal is reported and
    /// subscribes the host to the budget's return of elements; after it every take is refused.
    bool take(std::size_t count) const {
        if (lease.refused()) return false;
        if (lease.take(count)) return true;
        warnTag(RyxElementBudget::reached(owner) + " — capped at " + std::to_string(RyxElementBudget::limit()));
        hand(RyxExpansionRead::Kind::budget, {}, RyxElementBudget::freed());
        return false;
    }

    ScopePtr ambientScope() const {
        if (scope) return scope;
        return host.nearestFrame ? host.nearestFrame() : nullptr;
    }

    RyxVariablePtr resolve(std::string_view name) const {
        return ControlExpansion::resolveRyxVar(host, name, scope.get());
    }

    void hand(RyxExpansionRead::Kind kind, std::string name, std::shared_ptr<base::Listenable> notifier) const {
        if (!listen || !notifier) return;
        listen(RyxExpansionRead{kind, std::move(name), std::move(notifier)});
    }

    void listenVar(std::string_view name, const RyxVariablePtr& variable) const {
        hand(RyxExpansionRead::Kind::variable, RyxText::lowerAscii(name), variable);
    }

    void listenCreation(std::string_view name) const {
        hand(RyxExpansionRead::Kind::variablesCreated, RyxText::lowerAscii(name), host.variablesCreated);
    }

    void listenDatabase() const {
        if (host.database && host.database->hasModels())
            hand(RyxExpansionRead::Kind::database, {}, host.database->changeCounter());
    }

    base::Value valueOf(std::string_view name) const {
        auto variable = resolve(name);
        return variable ? variable->value() : base::Value();
    }

    void listenToRefsIn(const std::optional<std::string>& text) const {
        if (!text) return;
        forEachRef(*text, "$#", [&](std::string_view name, std::size_t, std::size_t) {
            if (auto variable = resolve(name)) listenVar(name, variable);
            else listenCreation(name);
        });
    }

    std::string interpolate(std::string_view text) const {
        std::string out;
        std::size_t last = 0;
        forEachRef(text, "$", [&](std::string_view name, std::size_t start, std::size_t end) {
            out.append(text.substr(last, start - last));
            out += textOf(valueOf(name));
            last = end;
        });
        out.append(text.substr(last));
        return out;
    }

    std::optional<double> bound(std::string_view text) const {
        std::string_view trimmed = RyxText::trim(text);
        if (auto number = RyxText::parse(trimmed)) return number->asDouble();
        std::string interpolated = interpolate(trimmed);
        if (auto number = RyxText::parse(RyxText::trim(interpolated))) return number->asDouble();
        auto lookup = [this](std::string_view name) { return valueOf(name); };
        auto result = RyxExpression::evaluate(trimmed, lookup);
        if (!result) return std::nullopt;
        if (result.value().isNumber()) return result.value().asDouble();
        std::string shown = textOf(result.value());
        if (auto number = RyxText::parse(RyxText::trim(shown))) return number->asDouble();
        return std::nullopt;
    }

    /// The integer in the interpolation of a text, or none.
    std::optional<std::int64_t> integer(const std::optional<std::string>& text) const {
        if (!text) return std::nullopt;
        auto number = RyxText::parse(RyxText::trim(interpolate(*text)));
        if (!number || !number->isInt) return std::nullopt;
        return number->i;
    }

    /// Calls `visit(name, start, end)` for every sigil followed by word characters and dots.
    template <typename Visit>
    static void forEachRef(std::string_view text, std::string_view sigils, Visit&& visit) {
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (sigils.find(text[i]) == std::string_view::npos) continue;
            std::size_t end = i + 1;
            while (end < text.size() && (RyxText::isWordChar(text[end]) || text[end] == '.')) ++end;
            if (end == i + 1) continue;
            visit(text.substr(i + 1, end - i - 1), i, end);
            i = end - 1;
        }
    }
};

ScopePtr makeFrame(ScopePtr parent, RyxVarScope::Vars vars, bool instance = false, bool lifted = false,
                   std::shared_ptr<const RyxSandboxSpec> sandbox = nullptr) {
    RyxVarScope::Frame frame;
    frame.vars = std::move(vars);
    frame.parent = std::move(parent);
    frame.instance = instance;
    frame.lifted = lifted;
    frame.sandbox = std::move(sandbox);
    return std::make_shared<const RyxVarScope>(std::move(frame));
}

base::Value loopMeta(std::size_t index, std::size_t count) {
    auto i = static_cast<std::int64_t>(index);
    return base::Value::map({
        {"index", i},
        {"iteration", i + 1},
        {"first", index == 0},
        {"last", index + 1 == count},
        {"count", static_cast<std::int64_t>(count)},
        {"even", index % 2 == 0},
        {"odd", index % 2 == 1},
    });
}

/// The frame of one loop iteration; "loop" is set last so it wins over a variable of that name.
ScopePtr iterationFrame(const ScopePtr& parent, const std::string& name, base::Value value,
                        const std::optional<std::string>& indexName, std::size_t index, std::size_t count) {
    RyxVarScope::Vars vars;
    vars[name] = makeVariable(std::move(value));
    if (indexName) vars[*indexName] = makeVariable(static_cast<std::int64_t>(index));
    vars["loop"] = makeVariable(loopMeta(index, count));
    return makeFrame(parent, std::move(vars));
}

// --- bodies, copies and branches --------------------------------------------------------------

/// What `record` and everything below it count against the budget (each record, and the text it
/// holds), counted up to `stopAfter`.
std::size_t recordCount(const TagData& record, std::size_t stopAfter) {
    std::size_t bytes = record.text ? record.text->size() : 0;
    for (const auto& [name, value] : record.attributes) bytes += value.size();
    std::size_t count = 1 + RyxElementBudget::forText(bytes);
    auto add = [&](const TagDataPtr& part) {
        if (part && count <= stopAfter) count += recordCount(*part, stopAfter - count);
    };
    for (const TagDataPtr& child : record.children) add(child);
    for (const auto& [name, part] : record.compoundTags) add(part);
    return count;
}

bool insideLoop(const RyxVarScope* scope) {
    while (scope && (scope->instance() || scope->lifted())) scope = scope->parent();
    return scope != nullptr;
}

void reportFixedId(const Ctx& ctx, const TagData& child) {
    if (!insideLoop(ctx.scope.get())) return;
    const std::string* id = child.attributes.find("id");
    if (!id || id->find('$') != std::string::npos || id->find("@{") != std::string::npos) return;
    warnTag("<" + child.tag + " id=\"" + *id +
            "\"> inside a loop: every copy gets the same id; make it per row (id=\"" + *id + "-$loop.index\").");
}

/// Appends a segment to an expansion's key while it lives.
class KeySegment {
public:
    KeySegment(std::string& key, std::string_view segment, std::string_view more = {}) : key_(key), size_(key.size()) {
        key += segment;
        key += more;
    }
    ~KeySegment() { key_.resize(size_); }
    KeySegment(const KeySegment&) = delete;
    KeySegment& operator=(const KeySegment&) = delete;

private:
    std::string& key_;
    std::size_t size_;
};

void expandRecord(const Ctx& ctx, const TagDataPtr& record, Entries& out);

/// Appends the entries of a body, each keyed by the context's key, "/" and its position. A control
/// tag is expanded where it stands, from the record itself: only the records handed out are copied,
/// each once.
void expandBody(const Ctx& ctx, const std::vector<TagDataPtr>& children, Entries& out) {
    for (std::size_t i = 0; i < children.size(); ++i) {
        const TagDataPtr& child = children[i];
        if (!child || child->isSkip()) continue;
        if (ctx.lease.refused()) return;
        reportFixedId(ctx, *child);
        KeySegment segment(ctx.key, "/", std::to_string(i));
        if (ControlFlowTags::isControlTag(std::string_view(child->tag))) {
            expandRecord(ctx, child, out);
            continue;
        }
        if (!ctx.take(recordCount(*child, RyxElementBudget::limit()))) return;
        TagDataPtr record = ctx.records == EntryRecords::copies ? ControlExpansion::deepCopyTagData(*child) : child;
        out.push_back(RyxSpliceEntry{std::move(record), ctx.scope, ctx.key, -1, child});
    }
}

/// Whether a loop's body holds nothing to make. Every other body counts against the budget at each
/// iteration (its elements, and each control tag in it), but an empty one counts nothing, so a
/// loop around such a loop ran the square of the iterations each allows; it is not run at all.
bool bodyIsEmpty(const std::vector<TagDataPtr>& children) {
    return std::all_of(children.begin(), children.end(),
                       [](const TagDataPtr& child) { return !child || child->isSkip(); });
}

struct Branch {
    std::string tag;
    std::optional<std::string> test;
    std::vector<TagDataPtr> children;
};

std::optional<std::string> testAttr(const TagAttributes& attributes) {
    return attributes.text({"test", "cond", "condition"});
}

void walkBranches(const std::vector<TagDataPtr>& children, std::initializer_list<std::string_view> names,
                  std::vector<Branch>& branches) {
    for (const TagDataPtr& child : children) {
        if (!child || child->isSkip()) continue;
        bool isBranch = false;
        for (std::string_view name : names) isBranch = isBranch || child->tag == name;
        if (!isBranch) {
            branches.back().children.push_back(child);
            continue;
        }
        branches.push_back(Branch{child->tag, testAttr(child->attributes), {}});
        walkBranches(child->children, names, branches);
    }
}

/// The main branch first, then one branch per branch tag met, flattening unclosed branch tags.
std::vector<Branch> partitionBranches(const std::vector<TagDataPtr>& children,
                                      std::initializer_list<std::string_view> names,
                                      std::optional<std::string> mainTest) {
    std::vector<Branch> branches;
    branches.push_back(Branch{"main", std::move(mainTest), {}});
    walkBranches(children, names, branches);
    return branches;
}

// --- conditional ------------------------------------------------------------------------------

void expandIf(const Ctx& ctx, const TagData& record, Entries& out) {
    ctx.listenDatabase();
    auto test = testAttr(record.attributes);
    if (!test) {
        warnTag("<@if> needs a condition: <@if test=\"$open == true\">");
        return;
    }
    auto branches = partitionBranches(record.children, {"ryx-elseif", "ryx-else"}, test);
    ConditionEvaluator evaluator(
        ConditionEvaluator::overVariables([&ctx](std::string_view name) { return ctx.resolve(name); }),
        [](std::string_view message) {
            RyxWarnings::warn(RyxWarningKind::condition, "<@if>: " + std::string(message));
        });

    std::optional<std::size_t> chosen;
    for (std::size_t i = 0; i < branches.size(); ++i) {
        const Branch& branch = branches[i];
        ctx.listenToRefsIn(branch.test);
        if (chosen) continue;
        if (branch.tag == "ryx-else") {
            chosen = i;
        } else if (branch.test) {
            if (evaluator.evaluate(*branch.test)) chosen = i;
        } else {
            warnTag("<@elseif> without test= — treated as false");
        }
    }
    if (chosen) {
        KeySegment segment(ctx.key, "/ryx-if-branch-", std::to_string(*chosen));
        expandBody(ctx, branches[*chosen].children, out);
    }
    return;
}

// --- counted loop -----------------------------------------------------------------------------

void expandForeach(const Ctx& ctx, const TagData& record, Entries& out);

bool isRangeAttrExcluded(std::string_view name) {
    static const std::set<std::string, std::less<>> excluded{"from",  "to",     "step",  "times",    "as",      "each",
                                                             "key",   "where",  "order", "order-by", "orderby", "sort",
                                                             "limit", "offset", "seed",  "style",    "class",   "id"};
    return excluded.contains(name) || name.starts_with("_") || name.starts_with("@") || name.starts_with("action");
}

std::optional<double> plainNumber(const Ctx& ctx, std::string_view text) {
    auto number = RyxText::parse(RyxText::trim(ctx.interpolate(text)));
    if (!number) return std::nullopt;
    return number->asDouble();
}

std::string countText(std::optional<double> count) {
    if (count && *count < 9e18) return std::to_string(static_cast<std::int64_t>(*count));
    if (count) return RyxText::doubleText(*count);
    return "unbounded";
}

void expandFor(const Ctx& ctx, const TagData& record, Entries& out) {
    const TagAttributes& attributes = record.attributes;
    std::string name = withoutDollar(attributes.get("as"));
    std::optional<std::string> indexName;
    std::optional<RyxRange> range;
    auto bound = [&ctx](std::string_view text) { return ctx.bound(text); };

    if (auto each = attributes.text("each")) {
        auto head = ControlExpansion::parseLoopHead(*each);
        if (!head) {
            warnTag("<@for each=\"" + *each + "\">: write \"x in 1 to 10\" or \"x in $list\"");
            return;
        }
        name = head->name;
        if (head->index) indexName = RyxText::lowerAscii(*head->index);
        if (!RyxRange::looksLike(head->source)) {
            auto rows = record.copy();
            rows->attributes.remove("each");
            rows->attributes.set("in", head->source);
            rows->attributes.set("as", name);
            if (indexName) rows->attributes.set("_index_as", *indexName);
            return expandForeach(ctx, *rows, out);
        }
        ctx.listenToRefsIn(head->source);
        range = RyxRange::parse(head->source, bound);
        if (!range) {
            warnTag("<@for each=\"" + *each + "\">: the range does not evaluate");
            return;
        }
        if (range->step == 0) {
            warnTag("<@for each=\"" + *each + "\">: step 0 never ends; nothing rendered");
            return;
        }
    }

    std::vector<const TagAttributes::Entry*> rangeAttrs;
    if (!range) {
        for (const auto& entry : attributes) {
            if (!isRangeAttrExcluded(entry.first) && RyxRange::looksLike(entry.second)) rangeAttrs.push_back(&entry);
        }
    }
    ctx.listenToRefsIn(attributes.text("times"));
    for (const auto& [key, value] : attributes) {
        if (key == "from" || key == "to" || key == "step") ctx.listenToRefsIn(value);
    }
    for (const auto* entry : rangeAttrs) ctx.listenToRefsIn(entry->second);

    if (!range) {
        auto times = attributes.text("times");
        if (!rangeAttrs.empty()) {
            if (name.empty()) name = rangeAttrs.front()->first;
            range = RyxRange::parse(rangeAttrs.front()->second, bound);
        } else if (!times) {
            auto start = plainNumber(ctx, attributes.get("from", "1"));
            auto end = plainNumber(ctx, attributes.get("to"));
            double step = plainNumber(ctx, attributes.get("step", "1")).value_or(1);
            if (start && end && step != 0) range = RyxRange{*start, *end, step, false};
        } else if (auto count = plainNumber(ctx, *times)) {
            range = RyxRange{1, *count, 1, false};
        }
    }
    name = name.empty() ? std::string("i") : RyxText::lowerAscii(name);
    if (!range) {
        warnTag("<@for> needs bounds: times=\"5\", from=/to=, i=\"1 to 10\", or each=\"i in 1 to 10\"");
        return;
    }
    if (range->step == 0) {
        warnTag("<@for> step 0 never ends; nothing rendered");
        return;
    }

    if (bodyIsEmpty(record.children)) {
        // Nothing to make at any count: the range is not walked, only told when past the cap.
        const std::optional<double> count = range->count();
        if (!count || *count > double(ControlExpansion::kMaxIterations))
            warnTag("<@for> range has " + countText(count) + " steps — capped at 10000");
        return;
    }
    auto values = range->values(ControlExpansion::kMaxIterations + 1);
    if (values.size() > ControlExpansion::kMaxIterations) {
        values.resize(ControlExpansion::kMaxIterations);
        warnTag("<@for> range has " + countText(range->count()) + " steps — capped at 10000");
    }

    ScopePtr parent = ctx.ambientScope();
    UniqueKeys keys;
    for (std::size_t j = 0; j < values.size() && !ctx.lease.refused(); ++j) {
        auto frame = iterationFrame(parent, name, values[j], indexName, j, values.size());
        KeySegment segment(ctx.key, "/ryx-for-", keys.take(textOf(values[j])));
        expandBody(ctx.nested(frame), record.children, out);
    }
    return;
}

// --- loop over rows ---------------------------------------------------------------------------

bool isBindingExcluded(std::string_view name) {
    static const std::set<std::string, std::less<>> excluded{"in",      "as",    "where", "order",  "order-by",
                                                             "orderby", "sort",  "limit", "offset", "key",
                                                             "seed",    "style", "class", "id",     "test"};
    return excluded.contains(name) || name.starts_with("_") || name.starts_with("@") || name.starts_with("action") ||
           name.starts_with("var-") || name.starts_with("data-");
}

struct Binding {
    std::string variable;
    std::string source;
};

Binding parseForeachBinding(const TagAttributes& attributes) {
    std::vector<const TagAttributes::Entry*> bindings;
    for (const auto& entry : attributes) {
        if (!isBindingExcluded(entry.first)) bindings.push_back(&entry);
    }
    Binding binding;
    if (auto in = attributes.text("in")) {
        if (!bindings.empty())
            warnTag("<@foreach> has both in= and a \"" + bindings.front()->first + "=\" binding — using in=");
        binding.source = *in;
        binding.variable = withoutDollar(attributes.get("as"));
        if (binding.variable.empty()) {
            std::string source = *in;
            if (auto dollar = source.find('$'); dollar != std::string::npos) source.erase(dollar, 1);
            std::string last = source.substr(source.rfind('.') == std::string::npos ? 0 : source.rfind('.') + 1);
            std::string singular = singularizeRyx(last);
            binding.variable = singular == RyxText::lowerAscii(last) ? std::string("item") : singular;
        }
    } else if (bindings.empty()) {
        warnTag("<@foreach> needs a source: <@foreach todos=\"$todo\"> or <@foreach in=\"$todos\" as=\"todo\">");
        binding.variable = "item";
    } else {
        if (bindings.size() > 1) {
            std::string names;
            for (const auto* entry : bindings) names += (names.empty() ? "" : ", ") + entry->first;
            warnTag("<@foreach> has multiple possible bindings (" + names + ") — using \"" + bindings.front()->first +
                    "\"; a typo in an option attribute?");
        }
        binding.source = bindings.front()->first;
        binding.variable = withoutDollar(RyxText::trim(bindings.front()->second));
        if (binding.variable.empty()) binding.variable = singularizeRyx(binding.source);
    }
    binding.variable = RyxText::lowerAscii(binding.variable);
    return binding;
}

struct RowQuery {
    std::optional<std::int64_t> limit;
    std::optional<std::int64_t> offset;
    std::optional<std::string> order;
    std::optional<std::string> filter;
};

RyxQueryEngine::Resolver resolverOf(const Ctx& ctx) {
    return [&ctx](std::string_view name) { return ctx.resolve(name); };
}

void page(base::ValueList& rows, std::optional<std::int64_t> limit, std::optional<std::int64_t> offset) {
    if (offset && *offset > 0)
        rows.erase(rows.begin(),
                   rows.begin() + static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(*offset, rows.size())));
    if (limit && *limit >= 0 && static_cast<std::uint64_t>(*limit) < rows.size())
        rows.resize(static_cast<std::size_t>(*limit));
}

base::ValueList scalarsOrRows(const Ctx& ctx, const base::ValueList& list, std::string_view source,
                              const RowQuery& query) {
    bool allMaps = true;
    for (const base::Value& item : list) allMaps = allMaps && item.isMap();
    if (allMaps) {
        auto sink = [](std::string_view message) { warnTag("<@foreach> where: " + std::string(message)); };
        RyxQueryEngine::Options options{query.order, query.limit, query.offset, resolverOf(ctx)};
        return RyxQueryEngine::apply(list, sink, query.filter, options);
    }
    if (query.filter || query.order)
        warnTag("<@foreach> where/order need a list of objects; \"" + std::string(source) + "\" holds scalars");
    base::ValueList rows = list;
    page(rows, query.limit, query.offset);
    return rows;
}

bool isExpressionSource(std::string_view source) {
    std::string_view trimmed = RyxText::trim(source);
    return source.find('(') != std::string_view::npos || (!trimmed.empty() && trimmed.front() == '[');
}

base::ValueList resolveForeachRows(const Ctx& ctx, std::string_view rawSource, const RowQuery& query) {
    std::string source(RyxText::trim(rawSource));
    if (source.empty()) return {};
    if (isExpressionSource(source)) {
        ctx.listenToRefsIn(source);
        auto lookup = [&ctx](std::string_view name) { return ctx.valueOf(name); };
        auto result = RyxExpression::evaluate(source, lookup);
        if (!result) {
            warnTag("<@foreach in=\"" + source + "\">: " + result.error().message);
            return {};
        }
        if (!result.value().isList()) {
            warnTag("<@foreach in=\"" + source + "\"> gives " + std::string(typeName(result.value())) + ", not a list");
            return {};
        }
        return scalarsOrRows(ctx, *result.value().asList(), source, query);
    }

    bool hasDollar = source.front() == '$';
    std::string name = withoutDollar(source);
    std::string lowerName = RyxText::lowerAscii(name);
    RyxVariablePtr variable = ctx.resolve(name);
    const RyxRowSource* database = ctx.host.database;
    bool isModel = !hasDollar && source.find('$') == std::string::npos && database && database->hasModel(lowerName);
    if (lowerName == "me" && isModel && database->isMeModel(lowerName)) variable = nullptr;
    if (isModel && variable && !variable->value().isList() && !variable->value().isMap()) {
        warnTag("<@foreach in=\"" + source + "\">: $" + name + " is a " + std::string(typeName(variable->value())) +
                ", so the loop reads the model \"" + name + "\". Rename one of them to keep them apart.");
        variable = nullptr;
    }
    if (isModel && !variable) {
        ctx.hand(RyxExpansionRead::Kind::table, lowerName, database->tableVersion(lowerName));
        RyxQueryEngine::Options options{query.order, query.limit, query.offset, resolverOf(ctx)};
        return database->query(lowerName, query.filter, options);
    }
    if (variable) {
        ctx.listenVar(name, variable);
        const base::Value& value = variable->value();
        if (value.isList()) return scalarsOrRows(ctx, *value.asList(), source, query);
        if (value.isMap()) {
            base::ValueList entries;
            for (const auto& [key, item] : *value.asMap())
                entries.push_back(base::Value::map({{"key", key}, {"value", item}}));
            return scalarsOrRows(ctx, entries, source, query);
        }
        if (value.isNone() || (value.isString() && value.asString().empty())) return {};
        warnTag("<@foreach> source \"" + source + "\" is " + std::string(typeName(value)) + ", not a list");
        return {};
    }
    ctx.listenCreation(name);
    warnTag("<@foreach> source \"" + source + "\" — no such variable" + (hasDollar ? "" : " or model"));
    return {};
}

std::string rowIdentity(const base::Value& row, std::string_view keyField, std::size_t position) {
    if (row.isMap()) {
        if (const base::Value* key = row.asMap()->find(keyField); key && !key->isNone()) return textOf(*key);
    }
    return "#" + std::to_string(position);
}

void expandForeach(const Ctx& ctx, const TagData& record, Entries& out) {
    ctx.listenDatabase();
    const TagAttributes& attributes = record.attributes;
    Binding binding = parseForeachBinding(attributes);
    RowQuery query;
    query.filter = attributes.text("where");
    query.order = attributes.text({"order", "order-by", "orderby", "sort"});
    auto limitText = attributes.text("limit");
    auto offsetText = attributes.text("offset");
    query.limit = ctx.integer(limitText);
    query.offset = ctx.integer(offsetText);
    ctx.listenToRefsIn(query.filter);
    ctx.listenToRefsIn(query.order);
    ctx.listenToRefsIn(limitText);
    ctx.listenToRefsIn(offsetText);
    std::string keyField = attributes.get("key", "id");

    base::ValueList rows;
    if (RyxRandom::isRandomOrder(query.order)) {
        auto seedAttr = attributes.text("seed");
        ctx.listenToRefsIn(seedAttr);
        rows =
            resolveForeachRows(ctx, binding.source, RowQuery{std::nullopt, std::nullopt, std::nullopt, query.filter});
        std::string seed = seedAttr ? ctx.interpolate(*seedAttr)
                                    : attributes.get("_seed", "0") + "|" + textOf(ctx.valueOf("loop.index"));
        auto keyOf = [&keyField](const base::Value& row) { return RyxRandom::keyOf(row, keyField); };
        rows = RyxRandom::loopOrder(rows, seed, keyOf);
        page(rows, query.limit, query.offset);
    } else {
        rows = resolveForeachRows(ctx, binding.source, query);
    }

    auto branches = partitionBranches(record.children, {"ryx-empty", "ryx-none", "ryx-else"}, std::nullopt);
    if (rows.empty()) {
        if (branches.size() > 1) {
            KeySegment segment(ctx.key, "/empty");
            expandBody(ctx, branches[1].children, out);
        }
        return;
    }
    if (rows.size() > ControlExpansion::kMaxIterations) {
        warnTag("<@foreach> has " + std::to_string(rows.size()) + " rows — capped at 10000");
        rows.resize(ControlExpansion::kMaxIterations);
    }
    std::optional<std::string> indexName = attributes.text("_index_as");
    if (indexName) *indexName = RyxText::lowerAscii(*indexName);
    if (bodyIsEmpty(branches[0].children)) return;
    ScopePtr parent = ctx.ambientScope();
    UniqueKeys keys;
    for (std::size_t i = 0; i < rows.size() && !ctx.lease.refused(); ++i) {
        auto frame = iterationFrame(parent, binding.variable, rows[i], indexName, i, rows.size());
        KeySegment segment(ctx.key, "/ryx-foreach-", keys.take(rowIdentity(rows[i], keyField, i)));
        expandBody(ctx.nested(frame), branches[0].children, out);
    }
    return;
}

// --- user-tag instances and slots ---------------------------------------------------------------

/// The sandbox that applies to markup written inside `frame`: the limits of the nearest sandboxed
/// instance, or what was in force where the nearest unsandboxed instance or slot stands, or (when
/// no such frame is above) what is in force at the host. Never null: a lifted scope when nothing
/// limits the markup.
std::shared_ptr<const ToolSandboxValues> sandboxInForce(const Ctx& ctx, const RyxVarScope* frame) {
    if (auto found = ControlExpansion::sandboxOf(frame)) return found;
    auto ambient = ctx.host.sandbox ? ctx.host.sandbox() : nullptr;
    return ambient ? ambient : ToolSandboxValues::liftedScope();
}

RyxNameSet splitList(std::string_view text) {
    RyxNameSet out;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t comma = text.find(',', start);
        std::string_view item =
            text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        if (!item.empty()) out.emplace(item);
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return out;
}

/// A prop's value from its text, or the default with a report when the text does not fit.
base::Value coerceProp(const RyxTagProp& prop, std::string_view tag, std::string_view written, std::string_view text) {
    auto [fits, value] = prop.coerce(text);
    if (fits) return value;
    std::string kind = prop.type == "int" ? std::string("an int") : "a " + prop.type;
    warnTag("<" + std::string(tag) + " " + prop.name + "=\"" + std::string(written) + "\">: not " + kind +
            "; the default \"" + prop.defaultText + "\" stands.");
    return prop.defaultValue();
}

/// The text of a prop written with templates and references, every template evaluated.
std::string propText(const Ctx& ctx, const RyxTagProp& prop, std::string_view tag, const std::string& written) {
    static const base::Regex templatePart = regex(R"(@\{([^{}]*)\})");
    bool templated = written.find("@{") != std::string::npos;
    if (!templated && written.find('$') == std::string::npos) return written;
    ctx.listenToRefsIn(written);
    if (!templated) return ctx.interpolate(written);
    std::string evaluated =
        templatePart.replaceAll(written, [&](std::string_view subject, const base::RegexMatch& match) {
            auto lookup = [&ctx](std::string_view name) { return ctx.valueOf(name); };
            auto result = RyxExpression::evaluate(RyxText::trim(match.text(subject, 1)), lookup);
            if (!result) {
                warnTag("<" + std::string(tag) + " " + prop.name + "=\"" + written +
                        "\">: @{…} is not an expression; empty.");
                return std::string();
            }
            return textOf(result.value());
        });
    return ctx.interpolate(evaluated);
}

base::Value propValue(const Ctx& ctx, const RyxTagProp& prop, std::string_view tag, const std::string& written,
                      std::optional<std::string_view> reference) {
    if (!reference) return coerceProp(prop, tag, written, propText(ctx, prop, tag, written));
    RyxVariablePtr variable = ctx.resolve(*reference);
    if (variable) ctx.listenVar(*reference, variable);
    else ctx.listenCreation(*reference);
    base::Value value = variable ? variable->value() : base::Value();
    if (prop.type == "text" && !value.isNone() && !value.isString()) return value;
    return coerceProp(prop, tag, written, textOf(value));
}

void expandUserTag(const Ctx& ctx, const TagData& record, Entries& out) {
    static const base::Regex pureReference = regex(R"(^\$([\w.-]+)$)");
    const TagAttributes& attributes = record.attributes;
    std::string tag = attributes.get("_tag");
    RyxVarScope::Vars vars;
    auto bindProp = [&](const RyxTagProp& prop) {
        auto written = attributes.text(prop.name);
        std::optional<std::string_view> reference;
        std::string_view trimmed = written ? RyxText::trim(*written) : std::string_view();
        auto match = written ? pureReference.search(trimmed) : std::nullopt;
        if (match) reference = match->text(trimmed, 1);
        if (prop.bind && reference) return;
        base::Value value = written ? propValue(ctx, prop, tag, *written, reference) : prop.defaultValue();
        auto variable = makeVariable(std::move(value));
        vars[prop.name] = variable;
        if (prop.name.find('-') != std::string::npos) {
            std::string underscored = prop.name;
            std::replace(underscored.begin(), underscored.end(), '-', '_');
            vars[underscored] = variable;
        }
    };
    const ControlExpansion::UserTagProps& props = userTagProps();
    if (!props || !props(tag, bindProp)) {
        warnTag("<" + tag + ">: no definition (was it loaded?); rendered as nothing.");
        return;
    }

    ScopePtr parent = ctx.ambientScope();
    auto spec = std::make_shared<RyxSandboxSpec>();
    spec->tag = tag;
    spec->outer = sandboxInForce(ctx, parent.get());
    if (attributes.get("_sandbox") == "1") {
        spec->limited = true;
        spec->ids = splitList(attributes.get("_ids"));
        spec->allow = splitList(attributes.get("_allow"));
        for (const auto& entry : vars) spec->vars.insert(entry.first);
    }
    auto frame = makeFrame(parent, std::move(vars), true, false, std::move(spec));
    KeySegment segment(ctx.key, "/tag");
    expandBody(ctx.nested(frame), record.children, out);
    return;
}

void expandSlot(const Ctx& ctx, const TagData& record, Entries& out) {
    ScopePtr ambient = ctx.ambientScope();
    const RyxVarScope* instance = ambient.get();
    while (instance && !instance->instance()) instance = instance->parent();
    // The chain owns every frame in it, so the parent is kept alive through `ambient`.
    ScopePtr parent = instance && instance->parent() ? ScopePtr(ambient, instance->parent()) : nullptr;

    // The caller wrote the slot's content: it keeps the sandbox in force where the instance stands.
    auto spec = std::make_shared<RyxSandboxSpec>();
    if (instance && instance->sandbox()) {
        spec->tag = instance->sandbox()->tag;
        spec->outer = instance->sandbox()->outer;
    }
    if (!spec->outer) spec->outer = sandboxInForce(ctx, instance ? instance->parent() : ambient.get());
    auto frame = makeFrame(std::move(parent), {}, false, true, std::move(spec));
    KeySegment segment(ctx.key, "/slot");
    expandBody(ctx.nested(frame), record.children, out);
    return;
}

// --- dispatch ---------------------------------------------------------------------------------

/// The name a control tag goes by in the budget's warning; none for a tag that expansion does not
/// know (a branch tag met outside its owner).
std::optional<std::string> ownerOf(const TagData& record) {
    const std::string& tag = record.tag;
    if (tag == "ryx-for" || tag == "ryx-repeat") return "<@for>";
    if (tag == "ryx-foreach" || tag == "ryx-each" || tag == "ryx-one") return "<@foreach>";
    if (tag == "ryx-if") return "<@if>";
    if (tag == "ryx-tag") return "<" + record.attributes.get("_tag") + ">";
    if (tag == "ryx-slot") return "<slot>";
    return std::nullopt;
}

void expandRecord(const Ctx& outer, const TagDataPtr& record, Entries& out) {
    if (!record || outer.lease.refused()) return;
    const std::string& tag = record->tag;
    std::optional<std::string> owner = ownerOf(*record);
    if (!owner) {
        std::string shown = tag;
        if (auto at = shown.find("ryx-"); at != std::string::npos) shown.erase(at, 4);
        warnTag("<@" + shown + std::string(kOutsideOwner));
        return;
    }
    // The control tag itself counts, so nesting costs what it makes even where it makes nothing else.
    Ctx ctx = outer.ownedBy(*owner);
    if (!ctx.take(1)) return;
    if (tag == "ryx-foreach" || tag == "ryx-each") return expandForeach(ctx, *record, out);
    if (tag == "ryx-one") return expandForeach(ctx, *ControlFlowTags::oneAsForeach(*record), out);
    if (tag == "ryx-for" || tag == "ryx-repeat") return expandFor(ctx, *record, out);
    if (tag == "ryx-if") return expandIf(ctx, *record, out);
    if (tag == "ryx-tag") return expandUserTag(ctx, *record, out);
    return expandSlot(ctx, *record, out);
}

} // namespace

// --- entry points -----------------------------------------------------------------------------

std::vector<RyxSpliceEntry> ControlExpansion::expand(const RyxExpansionHost& host, const TagDataPtr& record,
                                                     const RyxListenCallback& listen, std::string_view keyPrefix,
                                                     std::shared_ptr<const RyxVarScope> scope, EntryRecords records) {
    RyxElementBudget::Lease oneCall;
    std::string key(keyPrefix);
    Ctx ctx{host, listen, host.lease ? *host.lease : oneCall, key, std::move(scope), {}, records};
    Entries out;
    expandRecord(ctx, record, out);
    return out;
}

std::vector<RyxSpliceEntry> ControlExpansion::expandChildren(const RyxExpansionHost& host, const TagData& record,
                                                             const RyxListenCallback& listen,
                                                             std::shared_ptr<const RyxVarScope> scope) {
    Entries out;
    for (std::size_t p = 0; p < record.children.size(); ++p) {
        const TagDataPtr& child = record.children[p];
        if (!child || child->isSkip()) continue;
        if (!ControlFlowTags::isControlTag(std::string_view(child->tag))) {
            out.push_back(RyxSpliceEntry{deepCopyTagData(*child), scope, "splice-static-" + std::to_string(p),
                                         static_cast<int>(p), child});
            continue;
        }
        for (auto& entry : expand(host, child, listen, "splice-" + std::to_string(p), scope))
            out.push_back(std::move(entry));
    }
    return out;
}

RyxVariablePtr ControlExpansion::resolveRyxVar(const RyxExpansionHost& host, std::string_view rawName,
                                               const RyxVarScope* scope) {
    std::string name = RyxText::lowerAscii(rawName);
    ScopePtr nearest;
    if (!scope && host.nearestFrame) {
        nearest = host.nearestFrame();
        scope = nearest.get();
    }
    if (auto hit = RyxVarScope::lookupIn(scope, name)) return hit;
    if (host.elementVar) return host.elementVar(name);
    if (name.starts_with("app.") && RyxVarScope::insideInstance(scope)) name.erase(0, 4);
    auto page = [&host](std::string_view n) { return host.pageVariable ? host.pageVariable(n) : nullptr; };
    if (auto hit = page(name)) return hit;
    auto database = [&host](std::string_view n) { return host.database ? host.database->materializeVar(n) : nullptr; };
    if (name.find('.') == std::string::npos) return database(name);
    auto parts = splitRyxPath(name);
    for (std::size_t n = parts.size() - 1; n >= 1; --n) {
        std::string prefix = parts[0];
        for (std::size_t k = 1; k < n; ++k) prefix += "." + parts[k];
        auto base = page(prefix);
        if (base && (base->value().isMap() || base->value().isList()))
            return std::make_shared<PathNotifier>(base, std::vector<std::string>(parts.begin() + n, parts.end()));
    }
    return database(name);
}

void ControlExpansion::setUserTagProps(UserTagProps props) { userTagProps() = std::move(props); }

std::shared_ptr<const ToolSandboxValues> ControlExpansion::sandboxOf(const RyxVarScope* frame) {
    for (; frame; frame = frame->parent()) {
        const auto& spec = frame->sandbox();
        if (!spec || !(frame->instance() || frame->lifted())) continue;
        if (frame->instance() && spec->limited) return spec->toolValues();
        return spec->outer ? spec->outer : ToolSandboxValues::liftedScope();
    }
    return nullptr;
}

TagDataPtr ControlExpansion::deepCopyTagData(const TagData& record) {
    auto copy = record.copy();
    for (TagDataPtr& child : copy->children) {
        if (child) child = deepCopyTagData(*child);
    }
    for (auto& [name, part] : copy->compoundTags) {
        if (part) part = deepCopyTagData(*part);
    }
    base::ValueMap extras;
    for (const auto& [key, value] : record.extras) extras.set(key, value.deepCopy());
    copy->extras = std::move(extras);
    return copy;
}

std::optional<ControlExpansion::LoopHead> ControlExpansion::parseLoopHead(std::string_view rawHead) {
    static const base::Regex headIn = regex(
        R"(^(?:\$?(?<name>[A-Za-z_]\w*)|\(\s*\$?(?<name2>[A-Za-z_]\w*)\s*,\s*\$?(?<index>[A-Za-z_]\w*)\s*\))\s+(?:in|of)\s+(?<source>.+?)\s*$)",
        true);
    static const base::Regex headAs = regex(R"(^(?<source>.+?)\s+as\s+\$?(?<name>[A-Za-z_]\w*)\s*$)", true);
    std::string_view head = RyxText::trim(rawHead);
    if (auto match = headIn.search(head)) {
        LoopHead result;
        bool pair = match->group("name2").has_value();
        result.name = std::string(match->text(head, pair ? "name2" : "name"));
        if (pair) result.index = std::string(match->text(head, "index"));
        result.source = std::string(RyxText::trim(match->text(head, "source")));
        return result;
    }
    if (auto match = headAs.search(head)) {
        LoopHead result;
        result.name = std::string(match->text(head, "name"));
        result.source = std::string(RyxText::trim(match->text(head, "source")));
        return result;
    }
    return std::nullopt;
}

// --- ranges -----------------------------------------------------------------------------------

namespace {

const base::Regex& toPattern() {
    static const base::Regex pattern = regex(R"(^(.+?)\s+(down\s*to|to|through|thru|until)\s+(.+)$)", true);
    return pattern;
}

} // namespace

bool RyxRange::looksLike(std::string_view text) {
    return toPattern().search(RyxText::trim(text)).has_value() || text.find("..") != std::string_view::npos;
}

std::optional<RyxRange> RyxRange::parse(std::string_view rawText, const Bound& bound) {
    static const base::Regex stepPattern = regex(R"(\s+(?:step|by)\s+(\S.*)$)", true);
    std::string_view text = RyxText::trim(rawText);
    std::optional<double> step;
    if (auto match = stepPattern.search(text)) {
        step = bound(match->text(text, 1));
        if (!step) return std::nullopt;
        text = text.substr(0, match->group(0)->start);
    }
    RyxRange range;
    bool descending = false;
    std::string_view startText;
    std::string_view endText;
    if (auto match = toPattern().search(text)) {
        startText = match->text(text, 1);
        endText = match->text(text, 3);
        std::string word = RyxText::lowerAscii(match->text(text, 2));
        descending = word.starts_with("down");
        range.exclusive = word == "until";
    } else {
        auto dots = text.find("..");
        if (dots == std::string_view::npos) return std::nullopt;
        startText = text.substr(0, dots);
        endText = text.substr(dots + 2);
        if (!endText.empty() && endText.front() == '<') {
            endText.remove_prefix(1);
            range.exclusive = true;
        }
    }
    auto start = bound(startText);
    auto end = bound(endText);
    if (!start || !end) return std::nullopt;
    range.start = *start;
    range.end = *end;
    if (!step) range.step = descending ? -1 : 1;
    else range.step = descending && *step > 0 ? -*step : *step;
    return range;
}

namespace {

bool inRange(const RyxRange& range, double value) {
    if (range.step > 0) return range.exclusive ? value < range.end : value <= range.end;
    return range.exclusive ? value > range.end : value >= range.end;
}

} // namespace

std::optional<double> RyxRange::count() const {
    if (step == 0 || std::isnan(step) || !inRange(*this, start)) return 0.0;
    if (!std::isfinite(start) || !std::isfinite(end) || !std::isfinite(step) || start + step == start)
        return std::nullopt;
    double span = (end - start) / step;
    if (!std::isfinite(span)) return std::nullopt;
    if (exclusive) return std::max(1.0, std::ceil(span));
    return std::floor(span) + 1;
}

std::vector<base::Value> RyxRange::values(std::size_t cap) const {
    std::vector<base::Value> out;
    if (step == 0) return out;
    constexpr double kExactInts = 9007199254740992.0; // 2^53
    bool whole = std::isfinite(start) && std::isfinite(step) && start == std::trunc(start) &&
                 step == std::trunc(step) && std::abs(start) < kExactInts && std::abs(step) < kExactInts;
    double value = start;
    while (out.size() < cap && inRange(*this, value)) {
        if (whole && std::abs(value) < kExactInts) out.emplace_back(static_cast<std::int64_t>(value));
        else out.emplace_back(value);
        value += step;
    }
    return out;
}

} // namespace talvoapps
