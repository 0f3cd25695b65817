#pragma once
// The settings switch that opens and closes the audience window: on while Connecting or Linked,
// and not to be touched while Connecting.

#include "platform/state/container.h"
#include "platform/state/state_holder.h"

#include <QObject>

namespace lintra {

class ExternalDisplayToggle : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool on READ isOn NOTIFY changed)
    Q_PROPERTY(bool enabled READ isEnabled NOTIFY changed)
    Q_PROPERTY(QString key READ key CONSTANT)
public:
    explicit ExternalDisplayToggle(Container& c, QObject* parent = nullptr);

    bool isOn() const;
    bool isEnabled() const;
    QString key() const { return QStringLiteral("external-display-toggle"); }

    Q_INVOKABLE void setOn(bool on);

signals:
    void changed();

private:
    Container& c_;
    Subscription state_;
};

}  // namespace lintra
