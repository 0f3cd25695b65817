/*
 * Decides how a cell's speech menu opens, what it lists and when an opening is logged, without
 * drawing anything. The rows are built afresh from three flags, while the log filter and the hold
 * latch keep state between calls. The latch relies on each touchDown being matched by a touchUp
 * with the same pointer id.
 */
#include "app/features/conversation/cell_menu_rules.h"

namespace lintra {

QString viaWord(CellMenuVia via) {
    switch (via) {
    case CellMenuVia::hold: return QStringLiteral("hold");
    case CellMenuVia::ctrlClick: return QStringLiteral("ctrl_click");
    case CellMenuVia::hoverButton: return QStringLiteral("hover_button");
    case CellMenuVia::longPress: return QStringLiteral("long_press");
    case CellMenuVia::rightClick: return QStringLiteral("right_click");
    case CellMenuVia::doubleTap: return QStringLiteral("double_tap");
    }
    return {};
}

std::optional<CellMenuVia> viaFromWord(const QString& word) {
    // Searching through viaWord keeps both directions in step, but a new way must be added to this
    // list as well.
    for (CellMenuVia v : {CellMenuVia::hold, CellMenuVia::ctrlClick, CellMenuVia::hoverButton, CellMenuVia::longPress,
                          CellMenuVia::rightClick, CellMenuVia::doubleTap})
        if (viaWord(v) == word) return v;
    return std::nullopt;
}

QList<CellMenuRow> cellMenuRows(bool hasTarget, bool targetPlaying, bool hasDelete) {
    QList<CellMenuRow> rows;
    if (hasTarget && targetPlaying)
        rows.push_back({CellMenuAction::stop, QStringLiteral("contents.speech.stop"), QStringLiteral("stop"), true});
    else
        rows.push_back({CellMenuAction::speak, QStringLiteral("contents.speech.speak"), QStringLiteral("volume_up"), hasTarget});
    rows.push_back({CellMenuAction::copy, QStringLiteral("contents.speech.copy"), QStringLiteral("content_copy"), true});
    if (hasDelete)
        rows.push_back({CellMenuAction::deleteRow, QStringLiteral("contents.speech.deleteRow"), QStringLiteral("delete"), true,
                        true, true});
    return rows;
}

bool CellMenuOpenLog::shouldLog(std::int64_t nowMs, const QString& cellId, CellMenuVia via) {
    // A refused opening does not move the time: the same opening at 0, 600 and 1100 ms passes, is
    // refused, then passes.
    if (lastMs_ && lastCell_ == cellId && lastVia_ == via && nowMs - *lastMs_ < 1000) return false;
    lastMs_ = nowMs;
    lastCell_ = cellId;
    lastVia_ = via;
    return true;
}

void CellHoldLatch::touchDown(int pointerId) {
    // A hold admitted with no touch down leaves the latch set, so the first finger of a new touch
    // clears it.
    if (touches_.isEmpty()) latched_ = false;
    touches_.insert(pointerId);
}

void CellHoldLatch::touchUp(int pointerId) {
    touches_.remove(pointerId);
    if (touches_.isEmpty()) latched_ = false;
}

bool CellHoldLatch::admit(CellMenuVia via) {
    if (via != CellMenuVia::hold && via != CellMenuVia::doubleTap) return true;
    if (latched_) return false;
    latched_ = true;
    return true;
}

bool isCtrlClick(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
    // Equality refuses left and right pressed together; extra modifiers are allowed.
    return buttons == Qt::LeftButton && (modifiers & Qt::ControlModifier);
}

}  // namespace lintra
