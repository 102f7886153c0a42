// The bytes a link writes back for one request, in segments with pauses between them.
#pragma once

#include "terminal/frame_codec.h"

#include <chrono>
#include <vector>

namespace termsim {

struct WireSegment {
    std::chrono::milliseconds pauseBefore{0};
    Bytes bytes;
    bool trickled = false;  // each byte goes on its own, `pauseBefore` before every one
};

struct WirePlan {
    std::vector<WireSegment> segments;  // empty: the terminal stays silent
    int baud = 0;                       // pace the bytes at this speed; 0: at once
    std::size_t requestSize = 0;        // bytes of the request (paced links wait for them too)

    bool silent() const { return segments.empty(); }
    Bytes allBytes() const;
};

}  // namespace termsim
