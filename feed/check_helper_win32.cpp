// A built-in check's helper on Windows: no fork here, so each run is a thread of its own (Child::
// Fork), and a helper answers once. A run that does not answer within its timeout is left
// behind, and the next run has a new helper.
#include "feed/check_helper.h"

CheckHelper::CheckHelper(std::unique_ptr<Child> child, int requests)
    : child_(std::move(child)), requests_(requests) {}

CheckHelper::~CheckHelper() = default;

std::unique_ptr<CheckHelper> CheckHelper::Start(const std::function<ChildOutcome()>& check,
                                                std::string& error) {
    std::unique_ptr<Child> child = Child::Fork(check, error);
    if (!child) return nullptr;
    return std::unique_ptr<CheckHelper>(new CheckHelper(std::move(child), 1));
}

// The run began with the helper: it is asked once.
bool CheckHelper::Ask() {
    return requests_-- > 0;
}

std::optional<ChildOutcome> CheckHelper::Serve() {
    if (!child_->Finished()) return std::nullopt;
    ended_ = true;
    outputOpen_ = false;
    const std::string answer = child_->TakeOutput();
    if (answer.empty()) return ChildOutcome{false, "its helper gave no answer"};
    return ChildOutcome{answer.front() == '1', answer.substr(1)};
}
