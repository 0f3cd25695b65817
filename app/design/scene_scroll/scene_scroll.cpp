/*
 * Provides the conversation's scroll offset holder and turns a scene value into the string that
 * QML reads.
 */
#include "app/design/scene_scroll/scene_scroll.h"

namespace lintra {

const Provider<DesignSceneScrollOffset> designSceneScrollOffsetProvider{
    "designSceneScrollOffset", [](Container&) { return std::make_unique<DesignSceneScrollOffset>(); }};

QString designSceneName(DesignScene scene) {
    switch (scene) {
    case DesignScene::none: return QStringLiteral("none");
    case DesignScene::nesScene: return QStringLiteral("nesScene");
    case DesignScene::a500Tunnel: return QStringLiteral("a500Tunnel");
    case DesignScene::mangaPanels: return QStringLiteral("mangaPanels");
    case DesignScene::roseGarden: return QStringLiteral("roseGarden");
    }
    // Reached only by a value outside the enum; without a default case, the compiler can warn of a
    // scene left unnamed.
    return QStringLiteral("none");
}

}  // namespace lintra
