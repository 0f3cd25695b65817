import QtQuick
import Lintra.Conversation

// The 30 × 22 flag of a language.
LanguageFlagPainter {
    id: flag
    objectName: "language-flag"
    width: 30
    height: 22
    Accessible.role: Accessible.Graphic
    Accessible.name: flag.accessibleName
}
