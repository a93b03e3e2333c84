#include "corvane/services/ai/workspace/agent_operations.h"

#include "base/json.h"
#include "corvane/services/ai/workspace/agent_turn.h"

namespace corvane {

std::string ToolCall::toString() const {
    if (arguments.empty()) return name;
    return name + "(" + base::dumpJson(base::Value::map(arguments)) + ")";
}

std::string Plan::summary() const {
    if (question) return "answer a question";
    std::string creates;
    std::string edits;
    for (const TargetFile& target : targets) {
        std::string& list = target.op == FileOp::create ? creates : edits;
        list += (list.empty() ? "" : ", ") + target.path;
    }
    std::string out = creates.empty() ? "" : "create " + creates;
    if (!edits.empty()) out += (out.empty() ? "" : " · ") + std::string("edit ") + edits;
    return out;
}

ToolCall ToolCall::fromJson(const base::ValueMap& object) {
    const auto present = [&](std::string_view key, std::string_view otherKey) {
        const base::Value* value = object.find(key);
        if (!value || value->isNone()) value = object.find(otherKey);
        return value && !value->isNone() ? *value : base::Value();
    };
    ToolCall call;
    const base::Value name = present("name", "tool");
    call.name = name.isString() ? name.asString() : name.isNone() ? std::string() : base::dumpJson(name);
    const base::Value arguments = present("arguments", "args");
    if (arguments.isMap()) call.arguments = *arguments.asMap();
    return call;
}

} // namespace corvane
