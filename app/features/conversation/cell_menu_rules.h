#pragma once
// The cell speech menu's rules: how it was opened, which rows it lists, the one-per-second
// opening log and the hold latch that lets one touch open one menu.

#include <QList>
#include <QSet>
#include <QString>

#include <cstdint>
#include <optional>

namespace lintra {

enum class CellMenuVia { hold, ctrlClick, hoverButton, longPress, rightClick, doubleTap };
QString viaWord(CellMenuVia via);
std::optional<CellMenuVia> viaFromWord(const QString& word);

enum class CellMenuAction { speak, stop, copy, deleteRow };

struct CellMenuRow {
    CellMenuAction action = CellMenuAction::copy;
    QString textKey;     // the interface text's key
    QString icon;        // the icon's name
    bool enabled = true;
    bool danger = false;
    bool dividerBefore = false;
    bool operator==(const CellMenuRow&) const = default;
};

// Speak (or stop, when the target's cell is the one playing; disabled without a target), copy,
// and, only with a delete action, a divider and delete.
QList<CellMenuRow> cellMenuRows(bool hasTarget, bool targetPlaying, bool hasDelete);

// "CellMenu-Opened" is written once per cell and way within a second.
class CellMenuOpenLog {
public:
    bool shouldLog(std::int64_t nowMs, const QString& cellId, CellMenuVia via);

private:
    std::optional<std::int64_t> lastMs_;
    QString lastCell_;
    CellMenuVia lastVia_ = CellMenuVia::hold;
};

// Touch and stylus pointers down anywhere; a hold opens at most one menu until every finger
// has left the screen.
class CellHoldLatch {
public:
    void touchDown(int pointerId);
    void touchUp(int pointerId);
    // For a hold or double tap: true when this opening may go ahead (and latches); other ways
    // always go ahead.
    bool admit(CellMenuVia via);
    bool latched() const { return latched_; }

private:
    QSet<int> touches_;
    bool latched_ = false;
};

// A press that opens the menu through the pointer scope: the primary button alone, Control held.
bool isCtrlClick(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);

}  // namespace lintra
