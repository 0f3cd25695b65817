#pragma once

#include <QMetaObject>
#include <QString>

#include <functional>

namespace lintra {

// The icon family as a text should ask for it: empty until the icon font is in the font database.
// No window lays its texts out again when a font comes in (render_thread_fonts.h), so a text that
// asked for the family before its font came keeps a stand-in's empty boxes; and on a threaded
// render loop, laid out again later for any reason, it draws the icon font's glyphs through the
// stand-in's, as letters. A text whose family changes lays itself out in the new font, whole.
class IconFamilyGate {
public:
    // `changed`: the family a text should ask for is another now.
    explicit IconFamilyGate(std::function<void()> changed);
    ~IconFamilyGate();
    IconFamilyGate(const IconFamilyGate&) = delete;
    IconFamilyGate& operator=(const IconFamilyGate&) = delete;

    QString family() const;

private:
    bool present_ = false;
    QMetaObject::Connection watch_;
};

}  // namespace lintra
