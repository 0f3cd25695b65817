/*
 * Lets another process look at a running window and press things in it, through files in a shared
 * directory. A timer polls for a request number; for each new one answer() carries out the action
 * file, if there is one, saves a picture of the window and writes a JSON report. The report is
 * gathered by walking the item tree and recognising items by object name, so those names and the
 * properties read here must match the QML. An empty .done file is written last and tells the
 * reader that the rest is complete.
 */
#include "app/features/conversation/view_probe.h"

#include "app/features/conversation/conversation_items.h"

#include "app/domain/cell/cell_state.h"
#include "app/features/conversation/conversation_model.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QMouseEvent>
#include <QCoreApplication>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

namespace lintra {

namespace {

// Every card in the item tree: its column number and the text it exposes.
void collectCards(QQuickItem* item, QMap<int, QStringList>& out) {
    const QString name = item->objectName();
    // For a visible card, "message-card-3-x" splits into four parts, the third being column 3. A
    // name without a part after the number, or with no number there, is passed over.
    if (name.startsWith(QLatin1String("message-card-")) && item->isVisible()) {
        const QStringList parts = name.split(QLatin1Char('-'));
        bool ok = false;
        const int colN = parts.value(2).toInt(&ok);
        if (ok && parts.size() > 3) {
            const QObject* cell = item->property("cell").value<QObject*>();
            const QString text = cell ? cell->property("text").toString() : QString();
            // Texts are added in tree order, and a card drawn twice is listed twice here, unlike
            // in collectShown().
            if (!text.isEmpty()) out[colN] << text;
        }
    }
    // The walk goes on below a card too, since cards may be nested at any depth.
    for (QQuickItem* child : item->childItems()) collectCards(child, out);
}

bool pictureShown(QQuickItem* card) {
    // Looks at direct children only, and the first picture found decides.
    for (QQuickItem* child : card->childItems())
        if (auto* picture = qobject_cast<CardPicture*>(child)) return picture->shown();
    return false;
}

QJsonArray sceneRectOf(QQuickItem* item) {
    // In scene coordinates, so cards under different parents can be compared.
    const QRectF r = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    return QJsonArray{r.x(), r.y(), r.width(), r.height()};
}

// Every card a user sees, text or not, with the state and look its cell has: what two windows
// showing one room must agree on. A card drawn twice (a column tail over its aligned row) counts once.
void collectShown(QQuickItem* item, QMap<QString, QJsonObject>& out) {
    if (!item->isVisible()) return;
    // A card's picture names its cell too; the card itself is read.
    if (item->objectName().startsWith(QLatin1String("message-card-")) && !qobject_cast<CardPicture*>(item)) {
        if (const auto* cell = qobject_cast<const ConversationCell*>(item->property("cell").value<QObject*>())) {
            // Column and message together name a cell, as in "2/abc". A later insert under the
            // same key replaces the earlier one, so the copy met last gives the rect. The map
            // sorts by this text, which gives the cells an order that does not depend on the tree;
            // column 10 comes before column 2.
            const QString key = QStringLiteral("%1/%2").arg(cell->colN()).arg(cell->msgId());
            out.insert(key, QJsonObject{{QStringLiteral("colN"), cell->colN()},
                                        {QStringLiteral("row"), QString::number(cell->timestamp())},
                                        {QStringLiteral("msgId"), cell->msgId()},
                                        {QStringLiteral("state"), cell::className(cell->state())},
                                        {QStringLiteral("mark"), cell->mark()},
                                        {QStringLiteral("startLost"), cell->startLostLabel()},
                                        {QStringLiteral("spinning"), cell->spinning()},
                                        {QStringLiteral("framed"), cell->framed()},
                                        {QStringLiteral("text"), cell->text()},
                                        // Shown as its picture, and where the card stands in the window.
                                        {QStringLiteral("picture"), pictureShown(item)},
                                        {QStringLiteral("rect"), sceneRectOf(item)}});
        }
    }
    for (QQuickItem* child : item->childItems()) collectShown(child, out);
}

// What the live meters of each column footer show now, read from the items' own properties.
void collectMeters(QQuickItem* item, int colN, QJsonObject& out) {
    const QString name = item->objectName();
    // The number applies to everything below this item, as colN is passed down by value. The
    // prefix is 14 characters long, so "column-footer-3" gives 3, while "column-footer-banner"
    // gives no number and keeps the column it is in.
    if (name.startsWith(QLatin1String("column-footer-"))) {
        bool ok = false;
        const int n = name.mid(14).toInt(&ok);
        if (ok) colN = n;
    }
    // The settings panel's input rows: the level bar beside each gain knob.
    if (name.startsWith(QLatin1String("input-")) && name.endsWith(QLatin1String("-level"))) {
        // toObject() returns a copy, so the rows are read, extended and put back; otherwise each
        // input row would replace the ones before it.
        QJsonObject rows = out.value(QStringLiteral("settings")).toObject();
        rows.insert(name, QJsonObject{{QStringLiteral("visible"), item->isVisible()},
                                      {QStringLiteral("fraction"), item->property("fraction").toDouble()},
                                      {QStringLiteral("frames"), item->property("frames").toDouble()}});
        out.insert(QStringLiteral("settings"), rows);
    }
    // Column -1 means no footer has been met on the way down, and items there belong to no column.
    if (colN >= 0) {
        const QString key = QString::number(colN);
        // A column's meters are met in separate calls, so each one adds to what the earlier ones
        // stored.
        QJsonObject col = out.value(key).toObject();
        auto number = [item](const char* p) { return item->property(p).toDouble(); };
        if (name == QLatin1String("speech-detect-level")) {
            // This item does not hold the column's state itself: it is read two parents up, and a
            // threshold of -1 reports that none was found there.
            const QObject* chrome = item->parentItem() && item->parentItem()->parentItem()
                                        ? item->parentItem()->parentItem()->property("chrome").value<QObject*>()
                                        : nullptr;
            col.insert(QStringLiteral("level"), QJsonObject{{QStringLiteral("visible"), item->isVisible()},
                                                            {QStringLiteral("level"), number("level")},
                                                            {QStringLiteral("fraction"), number("fraction")},
                                                            {QStringLiteral("frames"), number("frames")},
                                                            {QStringLiteral("threshold"), chrome ? chrome->property("threshold").toDouble() : -1}});
        } else if (name == QLatin1String("column-waveform")) {
            col.insert(QStringLiteral("waveform"), QJsonObject{{QStringLiteral("visible"), item->isVisible()},
                                                               {QStringLiteral("strokes"), number("strokes")},
                                                               {QStringLiteral("peak"), number("peak")},
                                                               {QStringLiteral("frames"), number("frames")}});
        } else if (name == QLatin1String("column-footer-banner")) {
            // value(0) gives null for a banner without children, and the text is then reported
            // empty.
            const QQuickItem* text = item->childItems().value(0);
            col.insert(QStringLiteral("banner"), QJsonObject{{QStringLiteral("visible"), item->isVisible()},
                                                             {QStringLiteral("text"), text ? text->property("text").toString() : QString()}});
        } else if (name == QLatin1String("listen-toggle")) {
            const QObject* chrome = item->property("chrome").value<QObject*>();
            col.insert(QStringLiteral("listen"), QJsonObject{{QStringLiteral("visible"), item->isVisible()},
                                                             {QStringLiteral("label"), chrome ? chrome->property("toggleLabel").toString() : QString()}});
        } else if (name == QLatin1String("mic-button")) {
            const QObject* chrome = item->property("chrome").value<QObject*>();
            col.insert(QStringLiteral("button"), QJsonObject{{QStringLiteral("visible"), item->isVisible()},
                                                             {QStringLiteral("label"), chrome ? chrome->property("buttonLabel").toString() : QString()}});
        }
        // Items that are no meter leave no empty entry for their column.
        if (!col.isEmpty()) out.insert(key, col);
    }
    // Hidden items are walked as well, which is why each meter reports its own `visible`.
    for (QQuickItem* child : item->childItems()) collectMeters(child, colN, out);
}

// The first shown item of that name: a user cannot press what is not drawn.
QQuickItem* findNamed(QQuickItem* item, const QString& name) {
    // A hidden item ends the search of its whole branch, so a shown item of the same name
    // elsewhere can still be found.
    if (!item->isVisible()) return nullptr;
    if (item->objectName() == name) return item;
    for (QQuickItem* child : item->childItems())
        if (QQuickItem* found = findNamed(child, name)) return found;
    return nullptr;
}

// The toast on screen, if any: its text and where the bubble and the text stand in the window
// (whose own size is given too, in the same units).
QJsonValue toastOf(QQuickWindow* window) {
    QQuickItem* bubble = findNamed(window->contentItem(), QStringLiteral("anchored-toast"));
    // A null in the report tells "no toast" apart from a toast with an empty text.
    if (!bubble) return QJsonValue::Null;
    // Searched inside the bubble, not the window, so the text belongs to this toast.
    QQuickItem* text = findNamed(bubble, QStringLiteral("anchored-toast-text"));
    const auto rectOf = [](QQuickItem* item) {
        const QRectF r = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        return QJsonObject{{QStringLiteral("x"), r.x()}, {QStringLiteral("y"), r.y()},
                           {QStringLiteral("width"), r.width()}, {QStringLiteral("height"), r.height()}};
    };
    return QJsonObject{{QStringLiteral("text"), text ? text->property("label").toString() : QString()},
                       {QStringLiteral("window"), rectOf(window->contentItem())},
                       {QStringLiteral("bubble"), rectOf(bubble)},
                       {QStringLiteral("textRect"), text ? QJsonValue(rectOf(text)) : QJsonValue::Null}};
}

// A press, release or click at a point of a named item, through the window's own input:
// {"click": {"item": name, "within": name, "x": 0..1, "y": 0..1}}; "find" only looks, and gives
// where the item stands on the screen in `found` (for a pointer the X server moves). False when
// there was an action whose item is not shown.
bool act(QQuickWindow* window, const QString& file, QJsonValue& found) {
    QFile f(file);
    // No action file means the request only wants a report, and that counts as done. A file that
    // does not parse gives an empty object and ends the same way.
    if (!f.open(QIODevice::ReadOnly)) return true;
    const QJsonObject action = QJsonDocument::fromJson(f.readAll()).object();
    // The order is fixed here, whatever the order in the file: a "find" beside a "click" reports
    // where the item stood before the click.
    for (const QString& kind : {QStringLiteral("find"), QStringLiteral("press"), QStringLiteral("release"), QStringLiteral("click")}) {
        const QJsonObject a = action.value(kind).toObject();
        if (a.isEmpty()) continue;
        QQuickItem* within = findNamed(window->contentItem(), a.value(QStringLiteral("within")).toString());
        QQuickItem* item = within ? findNamed(within, a.value(QStringLiteral("item")).toString()) : nullptr;
        // Stops at the first item not shown; later kinds in the same file are not tried.
        if (!item) return false;
        if (kind == QLatin1String("find")) {
            const QRectF r = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
            // Only the corner is mapped to the screen; width and height stay as they are in the
            // scene.
            const QPoint topLeft = window->mapToGlobal(r.topLeft().toPoint());
            found = QJsonObject{{QStringLiteral("x"), topLeft.x()}, {QStringLiteral("y"), topLeft.y()},
                                {QStringLiteral("width"), r.width()}, {QStringLiteral("height"), r.height()}};
            continue;
        }
        // x and y are shares of the item's size, with the middle as default. On an item 200 wide,
        // x 0.25 presses 50 from its left edge.
        const QPointF at = item->mapToScene(QPointF(item->width() * a.value(QStringLiteral("x")).toDouble(0.5),
                                                    item->height() * a.value(QStringLiteral("y")).toDouble(0.5)));
        // Stamped with the time: events stamped alike read as one double click.
        const ulong stamp = ulong(QDateTime::currentMSecsSinceEpoch());
        // `held` is the button state after the event: the left button on a press, none on a
        // release. The release is stamped 10 ms later than the press, so a click has a length.
        auto send = [&](QEvent::Type type, Qt::MouseButtons held) {
            QMouseEvent e(type, at, window->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
            e.setTimestamp(stamp + (type == QEvent::MouseButtonRelease ? 10 : 0));
            QCoreApplication::sendEvent(window, &e);
        };
        // A click passes both tests and sends both events; a press or a release sends its own
        // alone, so a button can be held from one request to a later one.
        if (kind != QLatin1String("release")) send(QEvent::MouseButtonPress, Qt::LeftButton);
        if (kind != QLatin1String("press")) send(QEvent::MouseButtonRelease, Qt::NoButton);
    }
    return true;
}

void answer(QQuickItem* view, const QString& dir, const QString& role, int request) {
    QQuickWindow* window = view->window();
    // A view outside any window leaves no files at all, not even .done.
    if (!window) return;
    // For role "main" and request 7 the results are main-7.png, main-7.json and main-7.done, while
    // the action comes from action-7.json, whose name has no role in it.
    const QString base = QStringLiteral("%1/%2-%3").arg(dir, role).arg(request);
    QJsonValue found;
    // Comes before the picture and the report, so both show the window after the events were
    // delivered.
    const bool acted = act(window, QStringLiteral("%1/action-%2.json").arg(dir).arg(request), found);
    window->grabWindow().save(base + QStringLiteral(".png"));
    QMap<int, QStringList> cards;
    collectCards(window->contentItem(), cards);
    QJsonObject columns;
    for (auto it = cards.cbegin(); it != cards.cend(); ++it)
        columns.insert(QString::number(it.key()), QJsonArray::fromStringList(it.value()));
    QFile f(base + QStringLiteral(".json"));
    QJsonObject meters;
    // Starts at -1 because the window's root lies in no column.
    collectMeters(window->contentItem(), -1, meters);
    QMap<QString, QJsonObject> shown;
    collectShown(window->contentItem(), shown);
    QJsonArray cells;
    for (const QJsonObject& c : shown) cells.append(c);
    if (f.open(QIODevice::WriteOnly))
        f.write(QJsonDocument(QJsonObject{{QStringLiteral("columns"), columns},
                                          {QStringLiteral("meters"), meters},
                                          {QStringLiteral("cells"), cells},
                                          {QStringLiteral("toast"), toastOf(window)},
                                          {QStringLiteral("acted"), acted},
                                          {QStringLiteral("found"), found}})
                    .toJson());
    // Closing flushes the report to its file before .done announces it.
    f.close();
    QFile done(base + QStringLiteral(".done"));
    if (done.open(QIODevice::WriteOnly)) done.close();
}

}  // namespace

void startViewProbe(QQuickItem* view, const QString& dir, const QString& role) {
    // A child of the view, so polling ends when the view goes.
    auto* timer = new QTimer(view);
    QPointer<QQuickItem> guard(view);
    // Shared because a lambda's own copies are constant inside it; the number has to last from one
    // tick to the next.
    auto answered = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, view, [guard, dir, role, answered] {
        if (!guard) return;
        // "request" holds the number of the latest request.
        QFile f(dir + QStringLiteral("/request"));
        if (!f.open(QIODevice::ReadOnly)) return;
        // Empty or half-written text that is no number reads as 0 and is ignored, as the count
        // starts at 0.
        const int n = f.readAll().trimmed().toInt();
        // Numbers must rise to be noticed. If the file goes from 3 to 5 between two ticks, 5 is
        // answered and 4 is not.
        if (n <= *answered) return;
        *answered = n;
        // The number is stored before this call, so a request that fails midway is not tried
        // again.
        answer(guard, dir, role, n);
    });
    // A request may wait up to about 200 ms before it is seen.
    timer->start(200);
}

}  // namespace lintra
