#pragma once
// How the main window is arranged: rails shown or folded away (display mode), and columns side
// by side or paged (layout class, from the window's own size).

#include "platform/state/container.h"
#include "platform/state/state_holder.h"

#include <optional>

namespace lintra {

enum class DisplayMode { Normal, FocusMode };

// One per window engine; every start begins in Normal.
class DisplayModeNotifier : public StateHolder<DisplayMode> {
public:
    DisplayModeNotifier() : StateHolder<DisplayMode>(DisplayMode::Normal) {}
    DisplayMode enterFocus() {
        setState(DisplayMode::FocusMode);
        return state();
    }
    DisplayMode exitFocus() {
        setState(DisplayMode::Normal);
        return state();
    }
};
extern const Provider<DisplayModeNotifier> displayModeProvider;

enum class LayoutClass { WideGrid, PortraitSingle, LandscapeDouble };

// None: all columns side by side.
std::optional<int> columnsPerPage(LayoutClass c);
inline bool usesPagingFsm(LayoutClass c) { return columnsPerPage(c).has_value(); }

// A forced layout class; nothing sets one, but readers honour it.
class LayoutOverrideNotifier : public StateHolder<std::optional<LayoutClass>> {};
extern const Provider<LayoutOverrideNotifier> layoutOverrideProvider;

// WideGrid when the shortest side is at least 600, else paged: landscape two columns per page,
// portrait (a square counts as portrait) one.
LayoutClass classifyLayout(double width, double height, std::optional<LayoutClass> override = std::nullopt);

const char* layoutClassName(LayoutClass c);

}  // namespace lintra
