#include "app/main/boot.h"

#include <QtQml/QQmlExtensionPlugin>

// The shell's Qt Quick module is linked in statically.
Q_IMPORT_QML_PLUGIN(Lintra_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Lintra_SettingsPanelPlugin)

// App's two entry points, looked up by name by the executable that loads this library.
extern "C" __attribute__((visibility("default"))) void lintra_app_main(lintra::ToolkitEngine* engine) {
    lintra::appMain(*engine);
}

extern "C" __attribute__((visibility("default"))) void lintra_app_external_display_main(lintra::ToolkitEngine* engine) {
    lintra::externalDisplayMain(*engine);
}
