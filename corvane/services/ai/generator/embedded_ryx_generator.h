#pragma once

// The on-device front-ends: EmbeddedRyxGenerator writes markup on the writer model (or, for the
// agent's escalation, on the planner model); EmbeddedTutor answers questions about the markup on
// the planner model, grounded in reference excerpts. Neither fails to its caller.

#include "base/task.h"
#include "corvane/services/ai/generator/ryx_generation.h"
#include "corvane/services/ai/generator/writer_turn_grammar.h"
#include "corvane/services/ai/workspace/agent_turn.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

class EmbeddedAi;
class ModelStop;

class EmbeddedRyxGenerator {
public:
    /// `grammar` constrains every generation; `role` is "specialist" or "brain"; `maxTokens` is
    /// the writer's token budget.
    EmbeddedRyxGenerator(EmbeddedAi& ai, std::optional<std::string> grammar, std::string role, int maxTokens = 3072)
        : ai_(ai), grammar_(std::make_shared<WriterGrammar>(std::move(grammar))), role_(std::move(role)),
          maxTokens_(maxTokens) {}

    /// Markup for `prompt`, cleaned; a failed generation says why.
    base::Task<RyxGeneration> generate(std::string prompt, std::optional<double> temperature = std::nullopt);
    /// Whether the model of this role is loaded.
    bool isAvailable() const;
    /// This generator with its calls ended by `stop`: once thrown, a generation fails with the
    /// error "Stopped.".
    EmbeddedRyxGenerator withStop(std::shared_ptr<ModelStop> stop) const;
    /// This generator with `why` giving the sentence a writer generation fails with while the
    /// writer is not loaded (by default "On-device model is still loading.").
    EmbeddedRyxGenerator withUnavailable(std::function<std::string()> why) const;
    /// This generator held to `grammar`, which the generators of one agent share: a turn that adds
    /// the app's tags to it adds them for each of them.
    EmbeddedRyxGenerator withGrammar(std::shared_ptr<WriterGrammar> grammar) const;
    /// The grammar the generations are held to; copies of this generator share it.
    const std::shared_ptr<WriterGrammar>& grammar() const { return grammar_; }

    /// A model reply without think blocks, without whatever follows a chat marker, and without one
    /// fence around the whole text.
    static std::string clean(std::string_view reply);
    /// The writer's system prompt.
    static std::string systemPrompt();

    /// The longest prompt the planner role takes, in characters.
    static constexpr std::size_t kBrainPromptLimit = 18000;

private:
    base::Task<RyxGeneration> run(std::string prompt, double temperature);

    EmbeddedAi& ai_;
    std::shared_ptr<WriterGrammar> grammar_;
    std::string role_;
    int maxTokens_;
    std::shared_ptr<ModelStop> stop_;
    std::function<std::string()> unavailable_;
};

class EmbeddedTutor {
public:
    explicit EmbeddedTutor(EmbeddedAi& ai) : ai_(ai) {}
    /// This tutor with its calls ended by `stop`: once thrown, it answers from the reference alone.
    EmbeddedTutor withStop(std::shared_ptr<ModelStop> stop) const;

    /// The answer to `question`, given the view of the open file and a line naming the project's
    /// files (either may be empty).
    base::Task<QaAnswer> answer(std::string question, std::string openFile, std::string files);

    /// The tutor's system text for these excerpts, files line and open file.
    static std::string systemText(std::string_view excerpts, std::string_view files, std::string_view openFile);

private:
    base::Task<std::string> ask(std::string question, std::string openFile, std::string files);

    EmbeddedAi& ai_;
    std::shared_ptr<ModelStop> stop_;
};

} // namespace corvane
