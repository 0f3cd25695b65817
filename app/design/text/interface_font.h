#pragma once

#include <QFont>
#include <QStringList>

class QQuickWindow;

namespace lintra {

class AppTextStyles;

// The font of a text that names no family of its own: the application's font in the interface
// locale's families. Without it such a text takes the platform's "Sans Serif", and every letter
// that face lacks comes from the font system's fallback, chosen by the process's language and
// letter by letter: joined Urdu letters drawn apart, Chinese in the Japanese forms.
QFont interfaceFont(const QStringList& families);

// Makes `families` the application's font for the texts made from now on, and gives them to the
// window's texts that still carry the previous one (Qt Quick texts copy the application's font
// when they are made and do not follow it). Texts that chose a family keep it. Returns how many
// texts it changed.
int applyInterfaceFont(QQuickWindow* window, const QStringList& families);

// applyInterfaceFont with the interface families of `styles`.
int applyInterfaceFont(QQuickWindow* window, const AppTextStyles& styles);

}  // namespace lintra
