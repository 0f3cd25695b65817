#pragma once

namespace lintra {

// Line scroll time: whole milliseconds, a multiple of 10 from 50 to 2000.
struct LineScroll {
    static constexpr int defaultMs = 730;
    static constexpr int minMs = 50;
    static constexpr int maxMs = 2000;
    static int normalize(double ms);
};

}  // namespace lintra
