// Cuts the byte stream the device receives into frames. "$WD" is a frame by itself; any other
// frame runs up to LF, and a CR right after that LF still belongs to it. Bytes that fit no
// frame (garbage before a heartbeat, an endless line) come out as frames of their own so the
// log shows them, and never stop the frames after them from being found.
//
//   feed          take received bytes, return the frames they complete
//   waitingForCr  a frame ended at LF as the last byte so far; its CR may still come
//   flush         give up waiting for that CR and return the frame as it is
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rizsim {

class FrameSplitter {
public:
    std::vector<std::string> feed(std::string_view bytes);
    bool waitingForCr() const;
    std::optional<std::string> flush();
    void reset() { pending_.clear(); }

private:
    std::string pending_;
};

}  // namespace rizsim
