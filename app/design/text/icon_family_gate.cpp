#include "app/design/text/icon_family_gate.h"

#include "app/design/text/app_text_styles.h"

#include <QFontDatabase>
#include <QGuiApplication>

#include <utility>

namespace lintra {

namespace {

bool iconFontPresent() {
    // A process without a GUI draws no text: its models name the family as it is.
    if (!qGuiApp) return true;
    return QFontDatabase::hasFamily(AppTextStyles::iconFontFamily());
}

}  // namespace

IconFamilyGate::IconFamilyGate(std::function<void()> changed) : present_(iconFontPresent()) {
    if (!qGuiApp) return;
    watch_ = QObject::connect(qGuiApp, &QGuiApplication::fontDatabaseChanged, [this, changed = std::move(changed)] {
        const bool present = iconFontPresent();
        if (present == present_) return;
        present_ = present;
        changed();
    });
}

IconFamilyGate::~IconFamilyGate() { QObject::disconnect(watch_); }

QString IconFamilyGate::family() const { return present_ ? AppTextStyles::iconFontFamily() : QString(); }

}  // namespace lintra
