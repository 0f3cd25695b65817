#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqml.h>

class QQmlEngine;
class QJSEngine;

namespace lintra {

class Container;

// The texts of the backdrop download question, in the interface language of the engine.
class BackdropTexts : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString downloadBody READ downloadBody CONSTANT)
    Q_PROPERTY(QString download READ download CONSTANT)

public:
    explicit BackdropTexts(Container& engine, QObject* parent = nullptr) : QObject(parent), engine_(engine) {}
    static BackdropTexts* create(QQmlEngine* qml, QJSEngine* js);

    Q_INVOKABLE QString downloadTitle(const QString& size) const;
    QString downloadBody() const;
    QString download() const;

private:
    Container& engine_;
};

}  // namespace lintra
