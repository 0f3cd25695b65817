#pragma once

#include "platform/state/state_holder.h"

#include <QObject>
#include <QtQml/qqml.h>

class QQmlEngine;
class QJSEngine;

namespace lintra {

class Container;
class DesignSceneScrollOffset;

// The engine's shared scene scroll offset for QML: the conversation view writes it, the scene
// background binds to it.
class DesignSceneScroll : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(double offset READ offset WRITE setOffset NOTIFY offsetChanged)

public:
    explicit DesignSceneScroll(Container& engine, QObject* parent = nullptr);
    static DesignSceneScroll* create(QQmlEngine* qml, QJSEngine* js);
    double offset() const;
    void setOffset(double v);

signals:
    void offsetChanged();

private:
    DesignSceneScrollOffset& holder_;
    Subscription sub_;
};

}  // namespace lintra
