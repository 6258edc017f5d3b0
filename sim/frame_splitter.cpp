#include "sim/frame_splitter.h"

#include <utility>

namespace rizsim {

namespace {

constexpr std::string_view kHeartbeat = "$WD";
// A line longer than any frame is garbage; cut it off so the buffer stays bounded.
constexpr std::size_t kLongestLine = 256;

}  // namespace

std::vector<std::string> FrameSplitter::feed(std::string_view bytes) {
    pending_.append(bytes);
    std::vector<std::string> frames;
    for (;;) {
        const std::size_t heartbeat = pending_.find(kHeartbeat);
        const std::size_t lf = pending_.find('\n');
        if (heartbeat != std::string::npos && (lf == std::string::npos || heartbeat < lf)) {
            if (heartbeat > 0) {
                frames.push_back(pending_.substr(0, heartbeat));
            }
            frames.emplace_back(kHeartbeat);
            pending_.erase(0, heartbeat + kHeartbeat.size());
            continue;
        }
        if (lf != std::string::npos) {
            if (lf + 1 == pending_.size()) {
                break;  // the CR that may follow has not arrived yet
            }
            const std::size_t end = pending_[lf + 1] == '\r' ? lf + 2 : lf + 1;
            frames.push_back(pending_.substr(0, end));
            pending_.erase(0, end);
            continue;
        }
        if (pending_.size() > kLongestLine) {
            // Keep a tail that may be the start of a heartbeat.
            const std::size_t cut = pending_.size() - (kHeartbeat.size() - 1);
            frames.push_back(pending_.substr(0, cut));
            pending_.erase(0, cut);
        }
        break;
    }
    return frames;
}

bool FrameSplitter::waitingForCr() const {
    return !pending_.empty() && pending_.back() == '\n';
}

std::optional<std::string> FrameSplitter::flush() {
    if (!waitingForCr()) {
        return std::nullopt;
    }
    return std::exchange(pending_, {});
}

}  // namespace rizsim
