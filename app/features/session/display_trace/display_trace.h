#pragma once

#include "app/domain/cell/cell_state.h"
#include "platform/state/container.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

namespace lintra {

class AppLog;

// Records what each message card actually showed: after a frame in which a card's cell changed,
// one "Displayed" event per changed card with the state kind, text length, a hash of the text and
// two flags, never the text itself. The hash is keyed with a secret of the room that is never
// written anywhere, so a short utterance cannot be found again from an uploaded log.
class DisplayTrace {
public:
    // Runs a callback once the current frame has been drawn.
    using AfterFrame = std::function<void(std::function<void()>)>;

    DisplayTrace(AppLog& log, AfterFrame afterFrame);
    ~DisplayTrace();
    DisplayTrace(const DisplayTrace&) = delete;
    DisplayTrace& operator=(const DisplayTrace&) = delete;

    // Called by the message card on every build.
    void painted(const cell::CellState& state, int displayN, bool enabled, const QString& cardKey, int msgIndex);
    // Forgets every card and draws the next room's secret; called when a room starts or is loaded.
    void reset();
    // The window's own after-frame hook, once it has one.
    void setAfterFrame(AfterFrame afterFrame) { afterFrame_ = std::move(afterFrame); }

    // The first 32 bits of SHA-256 over the room's secret and the text's UTF-16 code units.
    std::uint32_t hashOf(const QString& text) const;
    // The state's class name in lower case.
    static QString kindOf(const cell::CellState& state);

private:
    struct Painted {
        QString kind;
        std::uint32_t hash = 0;
        qsizetype length = 0;
        bool provisional = false;
        bool errored = false;
    };

    void report(const QString& cardKey, int displayN, int msgIndex);

    AppLog& log_;
    AfterFrame afterFrame_;
    QByteArray salt_;
    QHash<QString, Painted> last_;
    QSet<QString> pending_;
    std::uint64_t generation_ = 0;  // raised by reset, so callbacks scheduled before it fall silent
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The engine's display trace; until the window installs its frame hook, callbacks run on the next
// turn of the event loop.
extern const Provider<DisplayTrace> displayTraceProvider;
DisplayTrace& displayTrace(Container& c);

}  // namespace lintra
