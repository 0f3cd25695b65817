/*
 * Puts a yes/no question between a request to delete a message and the deletion, and shows the
 * notice that offers to undo it. attach() installs two callbacks: one opens a question through
 * ask() and waits on its completer, the other raises a toast. The open question lives in pending_,
 * which is also what `open` reports, so answer(), a newer ask() and the destructor each empty that
 * pointer before they settle the question.
 */
#include "app/features/conversation/message_delete_prompt.h"

#include "app/design/controls/anchored_toast.h"
#include "app/design/qml/design_bridge.h"
#include "app/features/session/state/message_deletes.h"
#include "app/i18n/locale_settings.h"
#include "app/infrastructure/gateway/auth/completer.h"
#include "app/infrastructure/runtime/app_runtime_role.h"

#include <QPointer>
#include <QQmlEngine>

namespace lintra {

namespace {

// A free coroutine, so the wait holds its question by value and not through a closure that the
// prompts may replace while it waits.
QCoro::Task<bool> awaitAnswer(std::shared_ptr<Completer<bool>> question) { co_return co_await question->wait(); }

// The confirm callback is a plain lambda, not a coroutine, so its branch without a dialog needs a
// task to return.
QCoro::Task<bool> answeredNo() { co_return false; }

}  // namespace

MessageDeletePrompt::MessageDeletePrompt(QObject* parent) : QObject(parent) {}

MessageDeletePrompt::MessageDeletePrompt(Container& engine, QObject* parent) : QObject(parent) { attach(engine); }

MessageDeletePrompt::~MessageDeletePrompt() {
    disconnect(localeWatch_);
    // A question left open when the window goes keeps the row.
    if (auto question = std::move(pending_)) question->complete(false);
}

void MessageDeletePrompt::componentComplete() {
    if (c_) return;
    if (Container* engine = designEngineOf(qmlEngine(this))) attach(*engine);
}

void MessageDeletePrompt::attach(Container& c) {
    // Leaving before c_ is set installs neither callback and keeps the texts empty.
    if (c.read(appRuntimeRoleProvider).state() == AppRuntimeRole::externalDisplay) return;
    c_ = &c;
    localeWatch_ = connect(&localeSettings(c).notifier(), &HolderSignals::changed, this, &MessageDeletePrompt::textsChanged);
    MessageDeletePrompts& prompts = c.read(messageDeletePromptsProvider);
    prompts.confirm = [self = QPointer<MessageDeletePrompt>(this)]() -> QCoro::Task<bool> {
        // The callback can be called after this object has gone; the answer is then no.
        if (!self) return answeredNo();
        return awaitAnswer(self->ask());
    };
    prompts.showUndoNotice = [&c](std::function<void()> undo) {
        ToastRequest request;
        request.text = textOrKey(c, QStringLiteral("sidemenu.toast.deleted"));
        request.tone = ToastTone::info;
        request.durationMs = static_cast<int>(kMessageDeleteUndoMs);
        request.actionLabel = textOrKey(c, QStringLiteral("sidemenu.toast.undo"));
        request.action = std::move(undo);
        c.read(anchoredToastProvider).show(std::move(request));
    };
    emit textsChanged();
}

std::shared_ptr<Completer<bool>> MessageDeletePrompt::ask() {
    if (auto earlier = std::move(pending_)) earlier->complete(false);
    pending_ = std::make_shared<Completer<bool>>();
    auto question = pending_;
    emit openChanged();
    return question;
}

void MessageDeletePrompt::answer(bool yes) {
    // Emptying pending_ first makes `open` read false while openChanged is emitted, and a second
    // press finds nothing to answer. The waiter is told last, so a question it raises in turn is
    // not cleared here.
    auto question = std::move(pending_);
    if (!question) return;
    emit openChanged();
    question->complete(yes);
}

QString MessageDeletePrompt::text(const char* key) const {
    return c_ ? textOrKey(*c_, QString::fromLatin1(key)) : QString();
}
QString MessageDeletePrompt::title() const { return text("contents.deleteMessage.confirmTitle"); }
QString MessageDeletePrompt::body() const { return text("contents.deleteMessage.confirmBody"); }
QString MessageDeletePrompt::cancelText() const { return text("common.button.cancel"); }
QString MessageDeletePrompt::deleteText() const { return text("common.button.delete"); }

}  // namespace lintra
