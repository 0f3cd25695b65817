#pragma once

namespace lintra {

// Line-spacing offset in em: a multiple of 0.01 from -0.3 to 0.3.
struct LineSpacing {
    static constexpr double defaultEm = 0.0;
    static constexpr double minEm = -0.3;
    static constexpr double maxEm = 0.3;
    static double normalize(double em);
};

}  // namespace lintra
