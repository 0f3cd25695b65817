#include "app/features/session/state/language_auto_switch.h"

#include "app/features/session/state/session_ports.h"

namespace lintra {

void LanguageAutoSwitchNotifier::observeFinalDetection(int colN, const QString& language) {
    const QString code = language.trimmed();
    const ColumnSetting column = byColN(settings_.liveColumns(), colN);
    auto next = state();
    // Nothing to switch to: an unknown detection, a column that is gone, or its own language.
    if (code.isEmpty() || column.id != colN || column.language == code) {
        if (next.remove(colN) > 0) setState(std::move(next));
        return;
    }
    LanguageAutoStatus status = next.value(colN);
    status.needed = kAgreeing;
    status.count = status.candidate == code ? status.count + 1 : 1;
    status.candidate = code;
    if (status.count >= kAgreeing) {
        next.remove(colN);
        setState(std::move(next));
        settings_.setColumnLanguage(colN, code);
        return;
    }
    next.insert(colN, status);
    setState(std::move(next));
}

void LanguageAutoSwitchNotifier::clearColumn(int colN) {
    auto next = state();
    if (next.remove(colN) > 0) setState(std::move(next));
}

const Provider<LanguageAutoSwitchNotifier> languageAutoSwitchProvider{
    "languageAutoSwitch",
    [](Container& c) { return std::make_unique<LanguageAutoSwitchNotifier>(c.read(sessionSettingsPortProvider)); }};

}  // namespace lintra
