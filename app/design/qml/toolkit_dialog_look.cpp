#include "app/design/qml/toolkit_dialog_look.h"

#include "app/design/qml/design_bridge.h"
#include "app/design/qml/quick_item_accessible.h"

#include <QAccessible>
#include <QColor>
#include <QCoreApplication>
#include <QDateTime>
#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QLocale>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTranslator>

#include <algorithm>
#include <functional>
#include <cmath>

namespace lintra {
namespace {

double luminance(const QColor& c) {
    auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Black or white, whichever reads better on `ground`.
QColor inkOn(const QColor& ground) { return contrast(Qt::black, ground) >= contrast(Qt::white, ground) ? QColor(Qt::black) : QColor(Qt::white); }

// The design's colours may be translucent: a palette's must be what they show on the dialog.
QColor over(const QColor& top, const QColor& ground) {
    const double a = top.alphaF();
    return QColor::fromRgbF(float(top.redF() * a + ground.redF() * (1 - a)), float(top.greenF() * a + ground.greenF() * (1 - a)),
                            float(top.blueF() * a + ground.blueF() * (1 - a)));
}

QColor faded(QColor c, double alpha) {
    c.setAlphaF(float(alpha));
    return c;
}

// The item a popup of Qt Quick draws in is a child of the window's overlay and of the popup.
QQuickItem* findDrawn(QQuickItem* item, const QString& title) {
    for (QQuickItem* child : item->childItems()) {
        QObject* popup = child->parent();
        if (child->inherits("QQuickPopupItem") && popup && popup->inherits("QQuickFileDialogImpl") &&
            popup->property("title").toString() == title)
            return child;
        if (QQuickItem* found = findDrawn(child, title)) return found;
    }
    return nullptr;
}

template <typename Paint>
void paintAll(QQuickItem* item, const Paint& paint) {
    paint(item);
    for (QQuickItem* child : item->childItems()) paintAll(child, paint);
}

// The contrast of body text to its ground that reads.
constexpr double kReadable = 4.5;

// The margin left round the dialog, and the largest it grows to.
constexpr qreal kMargin = 24;
constexpr qreal kMaxWidth = 760;
constexpr qreal kMaxHeight = 560;

// The words Qt draws in its file dialog, answered from our tables in the interface language: Qt's
// own catalogues lack many of our languages (Urdu among them) and some of these words in the
// rest. Qt looks them up in the application's translators, the newest first; a word not listed
// here goes on to Qt's own.
class ToolkitTexts : public QTranslator {
public:
    using QTranslator::QTranslator;
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* source, const char*, int) const override {
        return texts.value(QLatin1String(context) + u'|' + QLatin1String(source));
    }
    QHash<QString, QString> texts;
};

// Qt's words (where it looks them up, what it says in English) and the table key of each.
constexpr std::pair<const char*, const char*> kQtWords[] = {
    {"QPlatformTheme|Open", "common.fileDialog.open"},
    {"QPlatformTheme|Cancel", "common.button.cancel"},
    {"FileDialog|Filter", "common.fileDialog.fileType"},
};

// Our words for Qt's dialogs in the design's language, installed once; false when none changed.
bool useOurTexts(const DesignBridge& design) {
    auto* app = QCoreApplication::instance();
    if (!app) return false;
    auto* held = app->findChild<ToolkitTexts*>(QStringLiteral("lintra-toolkit-texts"), Qt::FindDirectChildrenOnly);
    if (!held) {
        held = new ToolkitTexts(app);
        held->setObjectName(QStringLiteral("lintra-toolkit-texts"));
        QCoreApplication::installTranslator(held);
    }
    QHash<QString, QString> texts;
    for (const auto& [word, key] : kQtWords) texts.insert(QLatin1String(word), design.uiText(key));
    if (texts == held->texts) return false;
    held->texts = texts;
    return true;
}

// Sets a Qt Quick Accessible property of an item Qt's own QML made, through that file's imports.
void setAccessible(QQuickItem* item, const char* property, const QVariant& value) {
    QQmlContext* context = qmlContext(item);
    if (!context) return;
    QQmlProperty p(item, QStringLiteral("Accessible.") + QLatin1String(property), context);
    if (p.isValid() && p.read() != value) p.write(value);
}

// Qt draws the file rows, the up button and the name field without a name a screen reader could
// read: each row is named by its file, the button and the field by Qt's own texts for them.
void nameParts(QQuickItem* item, const DesignBridge& design) {
    const QString name = item->objectName();
    if (name.startsWith(QLatin1String("fileDialogDelegate"))) {
        setAccessible(item, "name", item->property("fileName"));
    } else if (name == QLatin1String("fileNameTextField")) {
        // The label before it in the footer's grid.
        const QList<QQuickItem*> siblings = item->parentItem() ? item->parentItem()->childItems() : QList<QQuickItem*>{};
        const qsizetype at = siblings.indexOf(item);
        if (at > 0) setAccessible(item, "name", siblings[at - 1]->property("text"));
    } else if (item->inherits("QQuickComboBox")) {
        // The file types' box and its field, which a screen reader meets as a text of its own:
        // both named by the label before the box.
        const QList<QQuickItem*> siblings = item->parentItem() ? item->parentItem()->childItems() : QList<QQuickItem*>{};
        const qsizetype at = siblings.indexOf(item);
        if (at > 0) {
            const QVariant label = siblings[at - 1]->property("text");
            setAccessible(item, "name", label);
            if (auto* field = item->property("contentItem").value<QQuickItem*>()) setAccessible(field, "name", label);
        }
    } else if (item->inherits("QQuickFolderBreadcrumbBar")) {
        if (auto* up = item->property("upButton").value<QQuickItem*>()) {
            setAccessible(up, "role", int(QAccessible::Button));
            setAccessible(up, "name", design.uiText("common.fileDialog.parentFolder"));
        }
    }
    // Qt's buttons answer a screen reader's press only through a handler of their Accessible,
    // which Qt's own QML does not give them: the press clicks, as ours do.
    if (item->inherits("QQuickAbstractButton"))
        if (QObject* a = quickAccessible(item))
            QObject::connect(a, SIGNAL(pressAction()), item, SIGNAL(clicked()), Qt::UniqueConnection);
    for (QQuickItem* child : item->childItems()) nameParts(child, design);
}

// Qt's file type box is as tall as its frame, whatever its font: where the interface font's
// letters reach far above and below the line, as Nastaliq's do, its field cuts them. The box gets
// room for its font's line and the paddings round it, once more each time the dialog opens.
void roomForTheLine(QQuickItem* item) {
    if (item->inherits("QQuickComboBox")) {
        const auto padding = [](QQuickItem* i) { return i->property("topPadding").toReal() + i->property("bottomPadding").toReal(); };
        qreal need = QFontMetricsF(item->property("font").value<QFont>()).height() + padding(item);
        if (auto* field = item->property("contentItem").value<QQuickItem*>()) need += padding(field);
        need = std::ceil(need);
        if (item->implicitHeight() < need) item->setImplicitHeight(need);
    }
    for (QQuickItem* child : item->childItems()) roomForTheLine(child);
}

struct RowPlacer : QObject {
    using QObject::QObject;
    bool rightToLeft = false;
    std::function<void()> place;
};

// Qt writes a row's size and date in the process's default locale, its size in a unit no
// catalogue translates ("KiB"), and lays the row out by hand from the left, where mirroring does
// not reach. Each row takes the interface language's numbers, byte unit and date, and in a
// right-to-left language is set from the right: the name at the right edge, the date at the left.
void localiseRow(QQuickItem* row, const QLocale& language, bool rtl) {
    auto* root = row->property("contentItem").value<QQuickItem*>();
    QQuickItem* column = root ? root->childItems().value(0) : nullptr;
    if (!column || column->childItems().size() < 2) return;
    QQuickItem* nameRow = column->childItems()[0];
    QQuickItem* details = column->childItems()[1];
    const QList<QQuickItem*> labels = details->childItems();
    if (labels.size() != 2 || !labels[0]->inherits("QQuickLabel") || !labels[1]->inherits("QQuickLabel")) return;
    QQuickItem* size = labels[0];
    QQuickItem* date = labels[1];
    const auto write = [](QQuickItem* item, const char* property, const QVariant& value) {
        // A write through QML ends Qt's binding, which would put its own back.
        QQmlProperty p(item, QLatin1String(property));
        if (p.read() != value) p.write(value);
    };
    // 1024 to the kilobyte, as Qt counts, under the locale's own name for it.
    write(size, "text", language.formattedDataSize(row->property("fileSize").toLongLong(), 2, QLocale::DataSizeTraditionalFormat));
    write(date, "text", language.toString(row->property("fileModified").toDateTime(), QLocale::ShortFormat));
    // Placed again whenever a width changes: the placer lives with the row.
    auto* placer = dynamic_cast<RowPlacer*>(row->findChild<QObject*>(QStringLiteral("lintra-row-placer"), Qt::FindDirectChildrenOnly));
    if (!placer) {
        placer = new RowPlacer(row);
        placer->setObjectName(QStringLiteral("lintra-row-placer"));
        placer->place = [placer, root, column, nameRow, details, size, date] {
            const bool rightToLeft = placer->rightToLeft;
            column->setX(rightToLeft ? root->width() - column->width() : 0);
            nameRow->setX(rightToLeft ? column->width() - nameRow->width() : 0);
            // The details start under the name, past the icon: from the right, that is the
            // icon's width in from the column's right edge.
            size->setX(rightToLeft ? details->width() - size->width() - details->x() : 0);
            date->setX(rightToLeft ? -details->x() : details->width() - date->width());
        };
        for (QQuickItem* resized : {root, column, nameRow, details, size, date})
            QObject::connect(resized, &QQuickItem::widthChanged, placer, [placer] { placer->place(); });
        QObject::connect(details, &QQuickItem::xChanged, placer, [placer] { placer->place(); });
    }
    placer->rightToLeft = rtl;
    placer->place();
}

void localiseRows(QQuickItem* item, const QLocale& language, bool rtl) {
    if (item->objectName().startsWith(QLatin1String("fileDialogDelegate"))) localiseRow(item, language, rtl);
    for (QQuickItem* child : item->childItems()) localiseRows(child, language, rtl);
}

}  // namespace

ToolkitDialogLook::ToolkitDialogLook(QObject* dialog) : QObject(dialog), dialog_(dialog) {
    // Queued: the drawn dialog is made and placed by the open that shows it.
    if (dialog_->metaObject()->indexOfSignal("visibleChanged()") >= 0)
        connect(dialog_, SIGNAL(visibleChanged()), this, SLOT(apply()), Qt::QueuedConnection);
}

void ToolkitDialogLook::setDesign(DesignBridge* design) {
    if (design_ == design) return;
    disconnect(paletteWatch_);
    design_ = design;
    if (design_) paletteWatch_ = connect(design_, &DesignBridge::paletteChanged, this, &ToolkitDialogLook::apply);
    emit designChanged();
    apply();
}

QQuickItem* ToolkitDialogLook::drawnDialog() const {
    if (!dialog_->property("visible").toBool()) return nullptr;
    auto* window = qobject_cast<QQuickWindow*>(dialog_->property("parentWindow").value<QWindow*>());
    return window ? findDrawn(window->contentItem(), dialog_->property("title").toString()) : nullptr;
}

void ToolkitDialogLook::apply() {
    QQuickItem* drawnItem = design_ ? drawnDialog() : nullptr;
    if (!drawnItem) return;
    QObject* drawn = drawnItem->parent();
    // In the interface language: Qt's texts, its controls' numbers and sizes, and its direction.
    const QLocale language(design_->uiLanguageTag().replace(u'-', u'_'));
    if (useOurTexts(*design_))
        if (QQmlEngine* engine = qmlEngine(dialog_)) engine->retranslate();
    // The button box writes its buttons' texts as it makes them, which was before the words above
    // were given: it makes them again, once per language.
    paintAll(drawnItem, [this](QQuickItem* i) {
        if (!i->inherits("QQuickDialogButtonBox") || i->property("lintraTexts").toString() == design_->uiLanguageTag()) return;
        const QVariant buttons = i->property("standardButtons");
        i->setProperty("standardButtons", 0);
        i->setProperty("standardButtons", buttons);
        i->setProperty("lintraTexts", design_->uiLanguageTag());
    });
    drawn->setProperty("locale", language);
    if (QQmlContext* context = qmlContext(drawnItem)) {
        QQmlProperty(drawnItem, QStringLiteral("LayoutMirroring.enabled"), context).write(design_->rtlUi());
        QQmlProperty(drawnItem, QStringLiteral("LayoutMirroring.childrenInherit"), context).write(true);
    }
    nameParts(drawnItem, *design_);
    roomForTheLine(drawnItem);
    localiseRows(drawnItem, language, design_->rtlUi());
    // Rows made later, as the folder changes or the list scrolls, are named as they come.
    if (!rowWatch_) {
        QQuickItem* list = nullptr;
        paintAll(drawnItem, [&list](QQuickItem* i) {
            if (!list && i->objectName() == QLatin1String("fileDialogListView")) list = i;
        });
        if (auto* rows = list ? list->property("contentItem").value<QQuickItem*>() : nullptr) {
            rowWatch_ = connect(rows, &QQuickItem::childrenChanged, this, [this, rows] {
                if (!design_) return;
                nameParts(rows, *design_);
                localiseRows(rows, QLocale(design_->uiLanguageTag().replace(u'-', u'_')), design_->rtlUi());
            }, Qt::QueuedConnection);
        }
    }
    const QColor ground = over(design_->surface(), Qt::black);
    const QColor ink = over(design_->text(), ground);
    // Fields and the chosen row carry the dialog's ink: a field the ink does not read on is the
    // ground, and the chosen row is a tint of the accent on the ground, however the style draws it.
    const QColor fill = over(design_->fill(), ground);
    const QColor field = contrast(ink, fill) >= kReadable ? fill : ground;
    const QColor tint = over(faded(design_->accent(), 0.3), ground);
    const QColor highlight = contrast(ink, tint) >= kReadable ? tint : ground.darker(ground.lightness() > 128 ? 115 : 70);
    const QColor line = over(design_->divider(), ground), muted = over(design_->mutedText(), ground);
    const std::pair<const char*, QColor> colours[] = {
        {"window", ground},          {"windowText", ink},         {"base", ground},       {"alternateBase", field},
        {"text", ink},               {"button", field},           {"buttonText", ink},    {"highlight", highlight},
        {"highlightedText", ink},    {"mid", line},     {"dark", line},         {"light", field},
        {"midlight", field},         {"shadow", faded(Qt::black, 0.4)}, {"placeholderText", muted},
        {"toolTipBase", field},      {"toolTipText", ink},        {"brightText", inkOn(ground)},
    };
    // Each part of the dialog gets the colours: parts that read their palette before it changed
    // keep what they read, and rows made later take them from the list.
    auto paint = [&](QObject* owner) {
        auto* palette = owner->property("palette").value<QObject*>();
        if (!palette) return;
        // A binding to a colour of the palette itself follows only a change made there.
        for (const auto& [role, colour] : colours) palette->setProperty(role, colour);
        for (const char* group : {"active", "inactive", "disabled"}) {
            QObject* g = palette->property(group).value<QObject*>();
            if (!g) continue;
            const bool disabled = qstrcmp(group, "disabled") == 0;
            for (const auto& [role, colour] : colours) {
                const bool inked = qstrcmp(role, "windowText") == 0 || qstrcmp(role, "text") == 0 || qstrcmp(role, "buttonText") == 0;
                g->setProperty(role, disabled && inked ? muted : colour);
            }
        }
    };
    paint(drawn);
    paintAll(drawnItem, [&](QQuickItem* item) {
        paint(item);
        // The path bar's own ground is a fixed white whatever the palette: the ink would not read on it.
        if (item->inherits("QQuickRectangle") && item->parentItem() && item->parentItem()->inherits("QQuickFolderBreadcrumbBar"))
            item->setProperty("color", field);
    });
    // Most of the window, centred in it.
    auto* window = qobject_cast<QQuickWindow*>(dialog_->property("parentWindow").value<QWindow*>());
    const qreal w = std::max(0.0, std::min(kMaxWidth, window->width() - 2 * kMargin));
    const qreal h = std::max(0.0, std::min(kMaxHeight, window->height() - 2 * kMargin));
    drawn->setProperty("width", w);
    drawn->setProperty("height", h);
    if (QObject* anchors = drawn->property("anchors").value<QObject*>())
        anchors->setProperty("centerIn", QVariant::fromValue(drawnItem->parentItem()));
}

}  // namespace lintra
