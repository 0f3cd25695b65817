#include "app/features/audio/cut_input/cut_key_event.h"

#include <QChar>
#include <QKeySequence>
#include <QStringList>

#include <algorithm>

namespace lintra {

bool isModifierKey(int k) {
    return k == Qt::Key_Shift || k == Qt::Key_Control || k == Qt::Key_Alt || k == Qt::Key_Meta ||
           k == Qt::Key_AltGr || k == Qt::Key_Super_L || k == Qt::Key_Super_R || k == Qt::Key_Hyper_L ||
           k == Qt::Key_Hyper_R;
}

QSet<int> collapseModifierKeys(const QSet<int>& keys) {
    // The toolkit reports Shift, Control and Alt once for both sides; the super and hyper keys are
    // the sides of Meta.
    QSet<int> out;
    for (int k : keys) {
        if (k == Qt::Key_Super_L || k == Qt::Key_Super_R || k == Qt::Key_Hyper_L || k == Qt::Key_Hyper_R) k = Qt::Key_Meta;
        else if (k == Qt::Key_AltGr) k = Qt::Key_Alt;
        out.insert(k);
    }
    return out;
}

QString keyboardCutBinding(const QSet<int>& logicalKeys) {
    QList<int> ids(logicalKeys.begin(), logicalKeys.end());
    std::sort(ids.begin(), ids.end());
    QStringList parts;
    for (int id : ids) parts << QString::number(id);
    return QStringLiteral("key:") + parts.join(QLatin1Char(','));
}

QString logicalKeyLabel(int logicalKey) {
    if (logicalKey <= 0 || logicalKey == Qt::Key_unknown) return {};
    // Below the special keys a key is its character; one that prints nothing has no label.
    if (logicalKey < Qt::Key_Escape && !QChar::isPrint(char32_t(logicalKey))) return {};
    return QKeySequence(logicalKey).toString(QKeySequence::NativeText);
}

}  // namespace lintra
