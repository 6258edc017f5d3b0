#include "feed/check_helper.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// One answer a line: '1' healthy or '0', then the check's line.
constexpr char kHealthy = '1', kFailing = '0';

// In the helper: a run for each byte that comes, until the feeder lets go of its end.
ChildOutcome AnswerEveryRequest(const std::function<ChildOutcome()>& check) {
    for (;;) {
        char request = 0;
        const ssize_t got = ::read(STDIN_FILENO, &request, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return {true, ""};
        const ChildOutcome outcome = check();
        std::string line = outcome.line;
        std::replace(line.begin(), line.end(), '\n', ' ');
        WriteAll(STDOUT_FILENO, (outcome.healthy ? kHealthy : kFailing) + line + "\n");
    }
}

}  // namespace

CheckHelper::CheckHelper(std::unique_ptr<Child> child, int requests)
    : child_(std::move(child)), requests_(requests) {}

CheckHelper::~CheckHelper() {
    ::close(requests_);
    // The child's own end: its group is killed, and it is reaped now or later.
    child_.reset();
}

std::unique_ptr<CheckHelper> CheckHelper::Start(const std::function<ChildOutcome()>& check,
                                                std::string& error) {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        error = std::string("cannot make a socket pair: ") + std::strerror(errno);
        return nullptr;
    }
    const int helperEnd = ends[1];
    std::unique_ptr<Child> child = Child::Fork(
        [&check, helperEnd] {
            // Its requests come on standard input; nothing else of the feeder's stays open.
            ::dup2(helperEnd, STDIN_FILENO);
            ::close_range(3, ~0U, 0);
            return AnswerEveryRequest(check);
        },
        error);
    ::close(helperEnd);
    if (!child) {
        ::close(ends[0]);
        return nullptr;
    }
    return std::unique_ptr<CheckHelper>(new CheckHelper(std::move(child), ends[0]));
}

bool CheckHelper::Ask() {
    if (ended_) return false;
    answer_.clear();
    child_->TakeOutput();
    const char request = 'r';
    return ::send(requests_, &request, 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1;
}

std::optional<ChildOutcome> CheckHelper::Serve() {
    if (ended_) return std::nullopt;
    if (outputOpen_) outputOpen_ = child_->ReadOutput();
    answer_ += child_->TakeOutput();
    if (const auto newline = answer_.find('\n'); newline != std::string::npos) {
        const bool healthy = answer_.front() == kHealthy;
        const std::string line = OneLine(std::string_view(answer_).substr(1, newline - 1));
        answer_.erase(0, newline + 1);
        return ChildOutcome{healthy, line};
    }
    if (!child_->Finished()) return std::nullopt;
    // Ended without an answer: it crashed, or was killed.
    ended_ = true;
    return ChildOutcome{false, child_->EndText()};
}
