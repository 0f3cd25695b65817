/*
 * Holds the providers for display mode and layout override, and sorts a window size into a layout
 * class. The class then gives the columns per page, where no value means that the columns are not
 * paged.
 */
#include "app/app_shell/display_mode.h"

#include <algorithm>

namespace lintra {

const Provider<DisplayModeNotifier> displayModeProvider{"displayMode", [](Container&) {
    return std::make_unique<DisplayModeNotifier>();
}};
const Provider<LayoutOverrideNotifier> layoutOverrideProvider{"layoutOverride", [](Container&) {
    return std::make_unique<LayoutOverrideNotifier>();
}};

std::optional<int> columnsPerPage(LayoutClass c) {
    switch (c) {
        case LayoutClass::WideGrid: return std::nullopt;
        case LayoutClass::PortraitSingle: return 1;
        case LayoutClass::LandscapeDouble: return 2;
    }
    return std::nullopt;
}

LayoutClass classifyLayout(double width, double height, std::optional<LayoutClass> override) {
    if (override) return *override;
    // The shorter side decides first: 1280 × 720 is WideGrid, 900 × 500 is LandscapeDouble, and
    // 500 × 500 is PortraitSingle because width must exceed height.
    if (std::min(width, height) >= 600) return LayoutClass::WideGrid;
    return width > height ? LayoutClass::LandscapeDouble : LayoutClass::PortraitSingle;
}

const char* layoutClassName(LayoutClass c) {
    switch (c) {
        case LayoutClass::WideGrid: return "WideGrid";
        case LayoutClass::PortraitSingle: return "PortraitSingle";
        case LayoutClass::LandscapeDouble: return "LandscapeDouble";
    }
    return "";
}

}  // namespace lintra
