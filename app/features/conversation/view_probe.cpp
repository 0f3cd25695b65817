#include "app/features/conversation/view_probe.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

namespace lintra {

namespace {

// Every card in the item tree: its column number and the text it exposes.
void collectCards(QQuickItem* item, QMap<int, QStringList>& out) {
    const QString name = item->objectName();
    if (name.startsWith(QLatin1String("message-card-")) && item->isVisible()) {
        const QStringList parts = name.split(QLatin1Char('-'));
        bool ok = false;
        const int colN = parts.value(2).toInt(&ok);
        if (ok && parts.size() > 3) {
            const QObject* cell = item->property("cell").value<QObject*>();
            const QString text = cell ? cell->property("text").toString() : QString();
            if (!text.isEmpty()) out[colN] << text;
        }
    }
    for (QQuickItem* child : item->childItems()) collectCards(child, out);
}

void answer(QQuickItem* view, const QString& dir, const QString& role, int request) {
    QQuickWindow* window = view->window();
    if (!window) return;
    const QString base = QStringLiteral("%1/%2-%3").arg(dir, role).arg(request);
    window->grabWindow().save(base + QStringLiteral(".png"));
    QMap<int, QStringList> cards;
    collectCards(window->contentItem(), cards);
    QJsonObject columns;
    for (auto it = cards.cbegin(); it != cards.cend(); ++it)
        columns.insert(QString::number(it.key()), QJsonArray::fromStringList(it.value()));
    QFile f(base + QStringLiteral(".json"));
    if (f.open(QIODevice::WriteOnly)) f.write(QJsonDocument(QJsonObject{{QStringLiteral("columns"), columns}}).toJson());
    f.close();
    QFile done(base + QStringLiteral(".done"));
    if (done.open(QIODevice::WriteOnly)) done.close();
}

}  // namespace

void startViewProbe(QQuickItem* view, const QString& dir, const QString& role) {
    auto* timer = new QTimer(view);
    QPointer<QQuickItem> guard(view);
    auto answered = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, view, [guard, dir, role, answered] {
        if (!guard) return;
        // "request" holds the number of the latest request.
        QFile f(dir + QStringLiteral("/request"));
        if (!f.open(QIODevice::ReadOnly)) return;
        const int n = f.readAll().trimmed().toInt();
        if (n <= *answered) return;
        *answered = n;
        answer(guard, dir, role, n);
    });
    timer->start(200);
}

}  // namespace lintra
