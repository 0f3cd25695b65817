#pragma once

#include <QObject>
#include <QPointer>
#include <QtQml/qqml.h>

class QQuickItem;

namespace lintra {

class DesignBridge;

// Where the session has no file chooser of its own, a file dialog is drawn by Qt Quick in the
// style's colours, which know nothing of the design: in a dark design its chosen row read white
// on pale blue, and it opened small in the window's corner, its rows cut. Attached to such a
// dialog, this paints it in the design's colours, with a highlight its text stands out from, and
// gives it most of the window, centred, each time it opens.
class ToolkitDialogLook : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("ToolkitDialogLook is an attached property")
    QML_ATTACHED(lintra::ToolkitDialogLook)
    Q_PROPERTY(lintra::DesignBridge* design READ design WRITE setDesign NOTIFY designChanged)

public:
    explicit ToolkitDialogLook(QObject* dialog);
    static ToolkitDialogLook* qmlAttachedProperties(QObject* object) { return new ToolkitDialogLook(object); }

    DesignBridge* design() const { return design_; }
    void setDesign(DesignBridge* design);

signals:
    void designChanged();

private slots:
    void apply();

private:
    // The file dialog Qt Quick draws for the attachee while it shows, else null.
    QQuickItem* drawnDialog() const;

    QObject* dialog_ = nullptr;
    QPointer<DesignBridge> design_;
    QMetaObject::Connection paletteWatch_;
    QMetaObject::Connection rowWatch_;
};

}  // namespace lintra
