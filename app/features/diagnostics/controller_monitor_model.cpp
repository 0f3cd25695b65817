/*
 * Turns the input samples held by the container's monitor into counts, text, HTML and tiles for
 * QML. Nothing is cached: opening subscribes to the monitor, each change emits a signal, and the
 * getters then filter the current samples again. Without a live engine they work on an empty list.
 * Opening and closing also tell the monitor when a view of it is shown.
 */
#include "app/features/diagnostics/controller_monitor_model.h"

#include "app/design/camera/camera_backdrop_access.h"
#include "app/design/qml/design_bridge.h"
#include "app/features/diagnostics/monitor_lines.h"

#include <QQmlEngine>

namespace lintra {

namespace {
// samplesOf() returns a reference, so its fallback must outlive the call.
const QList<GamepadInputSample> kNone;
}

ControllerMonitorModel::ControllerMonitorModel(QObject* parent) : QObject(parent) {}

ControllerMonitorModel::~ControllerMonitorModel() { close(); }

void ControllerMonitorModel::componentComplete() {
    if (Container* c = designEngineOf(qmlEngine(this))) open(*c);
}

void ControllerMonitorModel::open(Container& c) {
    // c_ stays set after close(), so a model opens at most once.
    if (c_) return;
    c_ = &c;
    life_ = engineLife(c, [this] { close(); });
    open_ = true;
    GamepadInputMonitor& monitor = c.read(gamepadInputMonitorProvider);
    monitor.keyboardViewOpened();
    samplesSub_ = monitor.listen([this](auto&&, auto&&) { emit samplesChanged(); });
    emit samplesChanged();
}

void ControllerMonitorModel::close() {
    // QML, the engine's end and the destructor can all get here; the flag keeps
    // keyboardViewClosed() to one call per keyboardViewOpened().
    if (!open_) return;
    open_ = false;
    samplesSub_.cancel();
    if (live()) c_->read(gamepadInputMonitorProvider).keyboardViewClosed();
}

void ControllerMonitorModel::setRaw(bool raw) {
    if (raw == raw_) return;
    raw_ = raw;
    emit viewChanged();
    // The count, tiles and empty text depend on raw_ but notify through samplesChanged.
    emit samplesChanged();
}

static const QList<GamepadInputSample>& samplesOf(Container* c, bool live) {
    return live ? c->read(gamepadInputMonitorProvider).state() : kNone;
}

int ControllerMonitorModel::visibleCount() const { return int(monitorVisibleSamples(samplesOf(c_, live()), raw_).size()); }

bool ControllerMonitorModel::clearEnabled() const { return !samplesOf(c_, live()).isEmpty(); }

QString ControllerMonitorModel::emptyText() const {
    if (visibleCount() > 0) return {};
    // Gets the unfiltered count: 3 samples that are all filtered out pass 3, no samples pass 0.
    return monitorEmptyText(int(samplesOf(c_, live()).size()));
}

QString ControllerMonitorModel::translatedText() const {
    QStringList lines;
    for (const GamepadInputSample& s : monitorVisibleSamples(samplesOf(c_, live()), false)) lines << monitorTranslatedLine(s);
    return lines.join(u'\n');
}

QString ControllerMonitorModel::translatedHtml() const {
    // Escaping comes first, or the inserted breaks would be escaped too: "a<b", newline, "c"
    // becomes "a&lt;b<br>c".
    return QStringLiteral("<div style=\"line-height:150%; white-space:pre\">") + translatedText().toHtmlEscaped().replace(u'\n', QStringLiteral("<br>")) +
           QStringLiteral("</div>");
}

QVariantList ControllerMonitorModel::tiles() const {
    QVariantList out;
    if (!raw_) return out;
    for (const GamepadInputSample& s : monitorVisibleSamples(samplesOf(c_, live()), true)) {
        out << QVariantMap{{QStringLiteral("lines"), monitorTileLines(s)}, {QStringLiteral("highlighted"), monitorTileHighlighted(s)}};
    }
    return out;
}

void ControllerMonitorModel::clear() {
    if (live()) c_->read(gamepadInputMonitorProvider).clear();
}

}  // namespace lintra
