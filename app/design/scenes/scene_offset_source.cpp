/*
 * Gives QML a window onto the engine's scroll offset: reads and writes go straight to the holder,
 * whose changed signal is relayed as offsetChanged.
 */
#include "app/design/scenes/scene_offset_source.h"

#include "app/design/qml/design_bridge.h"
#include "app/design/scene_scroll/scene_scroll.h"

#include <QQmlEngine>

namespace lintra {

DesignSceneScroll::DesignSceneScroll(Container& engine, QObject* parent)
    : QObject(parent), holder_(engine.read(designSceneScrollOffsetProvider)) {
    sub_ = Subscription(connect(&holder_, &HolderSignals::changed, this, &DesignSceneScroll::offsetChanged));
}

DesignSceneScroll* DesignSceneScroll::create(QQmlEngine* qml, QJSEngine*) {
    Container* engine = designEngineOf(qml);
    // Without a design engine there is no shared holder to refer to, so the process ends here.
    if (!engine) qFatal("DesignSceneScroll: no design engine attached to this QML engine");
    return new DesignSceneScroll(*engine);
}

double DesignSceneScroll::offset() const { return holder_.state(); }
void DesignSceneScroll::setOffset(double v) { holder_.set(v); }

}  // namespace lintra
