#include "app/design/text/interface_font.h"

#include "app/design/text/app_text_styles.h"

#include <QGuiApplication>
#include <QMetaProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>

namespace lintra {
namespace {

// The objects of a window that may carry a font: its items in the visual tree and the objects
// they own (a popup that is closed is no item of the tree).
void collect(QObject* object, QSet<QObject*>& seen, QList<QObject*>& out) {
    if (!object || seen.contains(object)) return;
    seen.insert(object);
    out << object;
    for (QObject* child : object->children()) collect(child, seen, out);
    if (auto* item = qobject_cast<QQuickItem*>(object))
        for (QQuickItem* child : item->childItems()) collect(child, seen, out);
}

}  // namespace

QFont interfaceFont(const QStringList& families) {
    QFont font = QGuiApplication::font();
    font.setFamilies(families);
    return font;
}

int applyInterfaceFont(QQuickWindow* window, const QStringList& families) {
    if (families.isEmpty() || !qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return 0;
    const QStringList previous = QGuiApplication::font().families();
    if (previous != families) QGuiApplication::setFont(interfaceFont(families));
    if (!window) return 0;
    QSet<QObject*> seen;
    QList<QObject*> objects;
    collect(window->contentItem(), seen, objects);
    int changed = 0;
    for (QObject* object : objects) {
        const QMetaObject* meta = object->metaObject();
        const int index = meta->indexOfProperty("font");
        if (index < 0) continue;
        const QMetaProperty property = meta->property(index);
        if (property.metaType() != QMetaType::fromType<QFont>() || !property.isWritable()) continue;
        QFont font = property.read(object).value<QFont>();
        // A text that chose its family keeps it; one that carries the default takes the new one.
        if (font.families() == families || font.families() != previous) continue;
        font.setFamilies(families);
        if (property.write(object, font)) ++changed;
    }
    return changed;
}

int applyInterfaceFont(QQuickWindow* window, const AppTextStyles& styles) {
    return applyInterfaceFont(window, styles.uiFontFamilies());
}

}  // namespace lintra
