/*
 * Connects a screen's file dialog to the exports. Attaching stores a coroutine in the engine's
 * export desktop that raises pickRequested and sleeps until answered fires. Both choose and cancel
 * end in answer, where an empty path stands for no file.
 */
#include "app/features/settings_dialogs/archive_file_picker.h"

#include "app/design/qml/control_models.h"
#include "app/features/exports/conversation_export.h"

#include <QCoro/QCoroSignal>
#include <QPointer>

namespace lintra {

ArchiveFilePicker::ArchiveFilePicker(QObject* parent) : QObject(parent) {}

ArchiveFilePicker::~ArchiveFilePicker() {
    // A waiting export hears "nothing chosen" rather than waiting for ever.
    if (pending_) answer(QString());
    // The engine may be gone before this picker, so c_ is used only while the flag is true. The
    // replacement callback answers at once, with no file.
    if (c_ && engineAlive_ && *engineAlive_) {
        c_->read(exportDesktopProvider).pickArchiveFile = []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
    }
}

void ArchiveFilePicker::componentComplete() {
    if (c_) return;
    if (Container* engine = designEngineFor(this)) attach(*engine);
}

void ArchiveFilePicker::attach(Container& engine) {
    c_ = &engine;
    engineAlive_ = std::make_shared<bool>(true);
    std::weak_ptr<bool> life = engineAlive_;
    engine.onDispose([life] {
        if (auto l = life.lock()) *l = false;
    });
    QPointer<ArchiveFilePicker> self(this);
    engine.read(exportDesktopProvider).pickArchiveFile = [self]() -> QCoro::Task<std::optional<QString>> {
        if (!self) co_return std::nullopt;
        // One dialog at a time: a second request waits for the first answer too.
        if (!self->pending_) {
            self->pending_ = true;
            emit self->pendingChanged();
            emit self->pickRequested();
        }
        const QString path = co_await qCoro(self.data(), &ArchiveFilePicker::answered);
        if (path.isEmpty()) co_return std::nullopt;
        co_return path;
    };
}

// A URL that is not a local file is passed on as its full text.
void ArchiveFilePicker::choose(const QUrl& file) { answer(file.isLocalFile() ? file.toLocalFile() : file.toString()); }

void ArchiveFilePicker::cancel() { answer(QString()); }

void ArchiveFilePicker::answer(const QString& path) {
    // An answer with no request waiting is dropped.
    if (!pending_) return;
    // Cleared before answered is emitted, so a request made by a woken waiter opens a new dialog.
    pending_ = false;
    emit pendingChanged();
    emit answered(path);
}

}  // namespace lintra
