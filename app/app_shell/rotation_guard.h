#pragma once
// The hint that asks a handset held the wrong way round to turn, with guide lines to the two
// rail controls it hides. Handsets only: on this platform the guard shows its child unchanged.

#include "app/infrastructure/runtime/app_runtime_role.h"  // PhoneHold, classifyHold

#include <QPointF>
#include <QSizeF>

#include <vector>

namespace lintra {



class RotateHintBudget {
public:
    bool tryConsume() {
        if (used_ > 2) return false;
        ++used_;
        return true;
    }
    int used() const { return used_; }

private:
    int used_ = 0;
};

struct RotateHintLayout {
    QPointF topLeft;
    QPointF origin;  // where the guide lines start
};

inline constexpr double kRotateHintWidth = 168.0;

// targets: the centres of the assistant-mode and settings controls that are laid out.
RotateHintLayout computeRotateHintLayout(QSizeF window, const std::vector<QPointF>& targets, double leftPadding,
                                         double topPadding);

// The phone icon's turns at progress p of its 1980 ms: three half turns with pauses.
double rotateHintFlipTurns(double progress);
// The whole hint's opacity at life progress t: fades in over the first tenth, out over the last.
double rotateHintOpacity(double t);

}  // namespace lintra
