#pragma once

#include "platform/state/container.h"
#include "platform/state/state_holder.h"

#include <QMap>
#include <QString>

namespace lintra {

class SessionSettingsPort;

struct LanguageAutoStatus {
    QString candidate;
    int count = 0;
    int needed = 5;
    bool operator==(const LanguageAutoStatus&) const = default;
};

// Follows the languages the recogniser detects in each column's final transcripts and switches a
// column once the same other language was heard kAgreeing times in a row.
class LanguageAutoSwitchNotifier : public StateHolder<QMap<int, LanguageAutoStatus>> {
public:
    static constexpr int kAgreeing = 5;
    explicit LanguageAutoSwitchNotifier(SessionSettingsPort& settings) : settings_(settings) {}

    void observeFinalDetection(int colN, const QString& language);
    void clearColumn(int colN);

private:
    SessionSettingsPort& settings_;
};
extern const Provider<LanguageAutoSwitchNotifier> languageAutoSwitchProvider;

}  // namespace lintra
