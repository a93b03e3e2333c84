#pragma once

// A small fixture for control-tag expansion: page variables, a variable-creation notifier, a fake
// app database, the reads the expansion hands out and the warnings it records.

#include "talvoapps/src/controls/control_tags/control_expansion.h"
#include "talvoapps/src/controls/control_tags/ryx_element_budget.h"
#include "talvoapps/src/controls/language/ryx_expression.h"
#include "talvoapps/src/controls/language/ryx_var_scope.h"
#include "talvoapps/src/controls/language/ryx_warnings.h"

#include "base/notifier.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace talvoapps::testing {

inline TagDataPtr el(std::string tag, TagAttributes attributes = {}, std::vector<TagDataPtr> children = {}) {
    return TagData::element(std::move(tag), std::move(attributes), std::move(children));
}

/// One model "tasks" with fixed rows; its where and order go through the query engine.
class FakeRows final : public RyxRowSource {
public:
    bool hasModels() const override { return true; }
    std::shared_ptr<base::Listenable> changeCounter() const override { return counter; }
    bool hasModel(std::string_view name) const override { return name == "tasks" || name == "me"; }
    bool isMeModel(std::string_view name) const override { return name == "me"; }
    std::shared_ptr<base::Listenable> tableVersion(std::string_view) const override { return version; }
    base::ValueList query(std::string_view model, std::optional<std::string_view> where,
                          const RyxQueryEngine::Options& options) const override {
        if (model != "tasks") return {};
        return RyxQueryEngine::apply(rows, {}, where, options);
    }
    RyxVariablePtr materializeVar(std::string_view) const override { return nullptr; }

    base::ValueList rows;
    std::shared_ptr<base::ChangeNotifier> counter = std::make_shared<base::ChangeNotifier>();
    std::shared_ptr<base::ChangeNotifier> version = std::make_shared<base::ChangeNotifier>();
};

class ExpansionTest : public ::testing::Test {
protected:
    void SetUp() override {
        RyxWarnings::setEnabled(true);
        host.pageVariable = [this](std::string_view name) -> RyxVariablePtr {
            auto found = page.find(std::string(name));
            return found == page.end() ? nullptr : found->second;
        };
        host.variablesCreated = created;
    }

    void set(const std::string& name, base::Value value) {
        page[name] = std::make_shared<RyxVariable>(std::move(value));
    }

    std::vector<RyxSpliceEntry> run(const TagDataPtr& record, std::string_view prefix = {},
                                    std::shared_ptr<const RyxVarScope> scope = nullptr) {
        RyxListenCallback listen = [this](const RyxExpansionRead& read) { reads.push_back(read); };
        return ControlExpansion::expand(host, record, listen, prefix, std::move(scope));
    }

    static std::vector<std::string> keys(const std::vector<RyxSpliceEntry>& entries) {
        std::vector<std::string> out;
        for (const auto& entry : entries) out.push_back(entry.key);
        return out;
    }

    /// The text of a variable as the entry's frame sees it ("-" when it sees none).
    static std::string seen(const RyxSpliceEntry& entry, std::string_view name) {
        auto variable = RyxVarScope::lookupIn(entry.scope.get(), name);
        return variable ? RyxExpression::text(variable->value()) : "-";
    }

    static std::vector<std::string> seenAll(const std::vector<RyxSpliceEntry>& entries, std::string_view name) {
        std::vector<std::string> out;
        for (const auto& entry : entries) out.push_back(seen(entry, name));
        return out;
    }

    static std::vector<std::string> warnings() {
        std::vector<std::string> out;
        for (const auto& warning : RyxWarnings::list()) out.push_back(warning.message);
        return out;
    }

    bool heard(RyxExpansionRead::Kind kind, std::string_view name = {}) const {
        for (const auto& read : reads) {
            if (read.kind == kind && (name.empty() || read.name == name)) return true;
        }
        return false;
    }

    std::map<std::string, RyxVariablePtr> page;
    std::shared_ptr<base::ChangeNotifier> created = std::make_shared<base::ChangeNotifier>();
    RyxExpansionHost host;
    std::vector<RyxExpansionRead> reads;
};

} // namespace talvoapps::testing
