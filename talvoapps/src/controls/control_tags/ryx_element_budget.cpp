#include "talvoapps/src/controls/control_tags/ryx_element_budget.h"

#include "base/hook.h"
#include "base/notifier.h"

namespace talvoapps {

namespace {

struct BudgetState {
    std::uint64_t document = 1;
    std::size_t used = 0;
    std::size_t limit = RyxElementBudget::kDocumentElements;
    bool anyRefused = false; // some lease of this document was refused since the last tell
    std::shared_ptr<base::ChangeNotifier> freed = std::make_shared<base::ChangeNotifier>();
};

BudgetState& budgetState() {
    static auto* budget = new BudgetState();
    static const std::uint64_t joined = base::ResettableState::join("RyxElementBudget", [] {
        RyxElementBudget::setLimit(0);
        RyxElementBudget::beginDocument();
    });
    (void)joined;
    return *budget;
}

void tellFreed() {
    BudgetState& budget = budgetState();
    if (!budget.anyRefused) return;
    budget.anyRefused = false;
    // The listeners expand again and may be refused again, which marks the state anew.
    auto freed = budget.freed;
    freed->notifyListeners();
}

} // namespace

RyxElementBudget::Lease::~Lease() { giveBack(); }

bool RyxElementBudget::Lease::take(std::size_t count) {
    BudgetState& budget = budgetState();
    if (document_ != budget.document) {
        document_ = budget.document;
        held_ = 0;
        heldBefore_ = 0;
    }
    if (count > budget.limit - std::min(budget.used, budget.limit)) {
        refused_ = true;
        budget.anyRefused = true;
        return false;
    }
    budget.used += count;
    held_ += count;
    return true;
}

std::size_t RyxElementBudget::Lease::held() const { return document_ == budgetState().document ? held_ : 0; }

void RyxElementBudget::Lease::restart() {
    heldBefore_ = held();
    giveBack();
    refused_ = false;
}

void RyxElementBudget::Lease::finish() {
    if (held() < heldBefore_) tellFreed();
    heldBefore_ = 0;
}

void RyxElementBudget::Lease::release() {
    bool held = this->held() > 0;
    giveBack();
    heldBefore_ = 0;
    refused_ = false;
    if (held) tellFreed();
}

void RyxElementBudget::Lease::giveBack() {
    BudgetState& budget = budgetState();
    if (document_ == budget.document) budget.used -= std::min(budget.used, held_);
    held_ = 0;
}

void RyxElementBudget::beginDocument() {
    BudgetState& budget = budgetState();
    ++budget.document;
    budget.used = 0;
    budget.anyRefused = false;
}

std::size_t RyxElementBudget::used() { return budgetState().used; }

std::size_t RyxElementBudget::limit() { return budgetState().limit; }

void RyxElementBudget::setLimit(std::size_t elements) { budgetState().limit = elements ? elements : kDocumentElements; }

std::shared_ptr<base::Listenable> RyxElementBudget::freed() { return budgetState().freed; }

std::string RyxElementBudget::reached(std::string_view owner) {
    return std::string(owner) + ": the page's loops, conditionals and user tags would make more than " +
           std::to_string(limit()) + " elements";
}

} // namespace talvoapps
