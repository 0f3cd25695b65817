#pragma once

#include "app/domain/settings/column_setting.h"
#include "platform/state/container.h"

#include <QString>

#include <memory>

namespace lintra {

class AiCaller;

// What the session engine needs of the settings: the live columns, a column's language, and
// whether arriving text is animated. The default reads and writes the settings holder.
class SessionSettingsPort {
public:
    virtual ~SessionSettingsPort() = default;
    virtual ColumnSettingsList liveColumns() const = 0;
    virtual void setColumnLanguage(int colN, const QString& code) = 0;
    virtual bool transcriptionAnimation() const = 0;
    // Whether the assistant answers spoken questions.
    virtual bool vexaMode() const { return false; }
    // The language of the interface, in which summaries are written.
    virtual QString uiLanguage() const { return QStringLiteral("en"); }
};
extern const Provider<SessionSettingsPort> sessionSettingsPortProvider;

// The AI caller the pipeline uses; the gateway wiring of the engine sets it. Without one every
// call fails as "not set up".
struct SessionAiCaller {
    std::shared_ptr<AiCaller> caller;
};
extern const Provider<SessionAiCaller> sessionAiCallerProvider;

}  // namespace lintra
