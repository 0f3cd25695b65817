#pragma once
// A key event as the CUT router and the input monitor see it. Logical keys are the UI toolkit's
// key values (stable from run to run, so they may be stored in the settings file).

#include <QSet>
#include <QString>

#include <cstdint>
#include <optional>

namespace lintra {

enum class CutKeyPhase { down, up, repeat };

struct CutKeyEvent {
    CutKeyPhase phase = CutKeyPhase::down;
    // Sent by the toolkit to resynchronise its key state rather than by a key.
    bool synthesized = false;
    int physicalKey = 0;
    int logicalKey = 0;
    QString logicalKeyLabel;
    std::optional<int> physicalUsage;  // USB HID usage of the physical key, when known
    QString deviceType = QStringLiteral("keyboard");
    std::int64_t timestampUs = 0;
    bool operator==(const CutKeyEvent&) const = default;
};

// Shift, Control, Alt and Meta: keys that alone never form a binding.
bool isModifierKey(int logicalKey);
// One key per modifier, whichever side was pressed.
QSet<int> collapseModifierKeys(const QSet<int>& logicalKeys);
// "key:" and the ids ascending, joined with ",".
QString keyboardCutBinding(const QSet<int>& logicalKeys);
// The toolkit's label of a logical key; empty when it has none.
QString logicalKeyLabel(int logicalKey);

}  // namespace lintra
