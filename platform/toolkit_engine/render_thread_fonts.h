#pragma once
// Keeps Qt Quick's render threads from freeing font faces the GUI thread still uses.
//
// Qt 6.4 keeps FreeType's faces in a table per thread, but a render thread shares the GUI
// thread's faces (its glyph caches clone the GUI's font engines) and may drop the last reference
// to one: the face is freed there while the GUI thread's table still points at it, and the GUI's
// next text layout with that face reads freed memory. A render thread drops its references when
// its window rebuilds its glyph caches (on every font-database change) and when its window is
// destroyed. So no window rebuilds them on a font change (glyph caches are keyed by face, so a
// font added later gets caches of its own), and a window no longer wanted is emptied and hidden,
// never destroyed, while the process runs; the process ends without tearing them down.

class QQuickView;
class QQuickWindow;

namespace lintra {

// For every window made: its glyph caches outlive font-database changes.
void keepGlyphCachesAcrossFontChanges(QQuickWindow& window);

// Takes the view: its root item and QML engine go now and it is hidden; the view itself is deleted
// at once only where no render thread ever drew it (the software renderer, the basic loop, never
// shown).
void retireView(QQuickView* view);

// Ends the process without destroying the kept views or Qt's own state: everything App keeps was
// flushed by the quit handshake and App's teardown before this.
[[noreturn]] void endProcessKeepingRenderThreads(int exitCode);

}  // namespace lintra
