#pragma once

#include "app/design/ink/ink_program.h"

#include <QObject>
#include <QString>
#include <QtQml/qqml.h>

#include <map>

class QQmlEngine;
class QJSEngine;

namespace lintra {

class Container;

// The ink programs of one engine as QML sees them: a live text takes an instance of the ink
// shader when it appears and gives it back when it goes.
class InkPrograms : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString flareFragment READ flareFragment NOTIFY settled)

public:
    explicit InkPrograms(Container& engine, QObject* parent = nullptr);
    ~InkPrograms() override;
    static InkPrograms* create(QQmlEngine* qml, QJSEngine* js);

    // An instance id (0: none for now; try again on settled()) and its program's address.
    Q_INVOKABLE int take();
    Q_INVOKABLE void give(int id);
    Q_INVOKABLE QString fragmentOf(int id) const { return id > 0 ? kTranscriptInkFragment : QString(); }
    QString flareFragment();

signals:
    // A program finished loading (or failed): instances may now be had, or never will.
    void settled();

private:
    TranscriptInkProgram& program_;
    InkFlareProgram& flare_;
    std::map<int, InkShader> out_;
};

}  // namespace lintra
