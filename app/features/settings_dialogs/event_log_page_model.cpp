/*
 * Loads the log's lines, scrubs them on the background worker and publishes them with a state word
 * that tells the page what to draw. Loading goes through reload, called by attach and by the
 * screen. Each call raises generation_, and a read publishes only if its number is still the
 * current one. The repository is the caller's or one built at the first load and kept.
 */
#include "app/features/settings_dialogs/event_log_page_model.h"

#include "app/design/qml/control_models.h"
#include "app/features/history/background_work.h"
#include "app/features/log_upload/files/log_repositories.h"
#include "app/features/settings_dialogs/dialog_texts.h"
#include "app/i18n/strings.h"
#include "app/infrastructure/logging/app_log.h"
#include "app/infrastructure/logging/event_log.h"
#include "app/infrastructure/logging/secret_scrubber.h"
#include "platform/toolkit/async.h"

namespace lintra {

QCoro::Task<QStringList> readScrubbedEventLogLines(Container& c, LogRepository& repository) {
    auto reading = readEventLogLines(repository);
    QStringList raw = co_await std::move(reading);
    // The list is moved into the job, so the worker edits lines that nothing else holds. The
    // lambda is mutable to allow that editing in place.
    auto scrubbing = inBackground<QStringList>(c.read(backgroundWorkProvider), [raw = std::move(raw)]() mutable {
        for (QString& line : raw) line = scrubForRemote(line);
        return raw;
    });
    co_return co_await std::move(scrubbing);
}

EventLogPageModel::EventLogPageModel(QObject* parent) : QObject(parent) {}

EventLogPageModel::EventLogPageModel(Container& engine, LogRepository* repository, QObject* parent) : QObject(parent) {
    attach(engine, repository);
}

EventLogPageModel::~EventLogPageModel() { *alive_ = false; }

void EventLogPageModel::componentComplete() {
    // The other constructor has already attached, perhaps with its own repository, which a second
    // attach would replace with null.
    if (c_) return;
    if (Container* engine = designEngineFor(this)) attach(*engine, nullptr);
}

void EventLogPageModel::attach(Container& engine, LogRepository* repository) {
    c_ = &engine;
    repository_ = repository;
    reload();
}

QVariantMap EventLogPageModel::texts() const {
    if (!c_) return {};
    // The table is picked by a default locale and not by the current one, so these texts do not
    // follow the interface language.
    const Translations& en = localeSettings(*c_).translationsOf(AppLocale());
    return {{QStringLiteral("title"), dialogText(en, QStringLiteral("settings.row.eventLog"))},
            {QStringLiteral("empty"), dialogText(en, QStringLiteral("settings.eventLog.empty"))},
            {QStringLiteral("back"), dialogText(en, QStringLiteral("ui.onboardingGuide.back"))}};
}

void EventLogPageModel::reload() {
    if (!c_) return;
    // Two quick reloads get numbers 1 and 2. When read 1 ends it finds generation_ at 2 and is
    // dropped, whichever finishes first.
    const int generation = ++generation_;
    state_ = QStringLiteral("loading");
    // Old lines go at once, so they are not shown under the loading state or after a failed read.
    lines_.clear();
    error_.clear();
    emit changed();
    std::weak_ptr<bool> alive = alive_;
    // Built once, then reused by later reloads through repository_.
    if (!repository_) {
        // The engine's own log files, as the upload lists them (newest first).
        FileLogRepository::Parts parts;
        parts.logs = LogFilesAccess::of(appLog(*c_));
        owned_ = std::make_unique<FileLogRepository>(appLog(*c_).get(QStringLiteral("log.upload")), std::move(parts));
        repository_ = owned_.get();
    }
    LogRepository* repository = repository_;
    QCoro::Task<> reading = [](EventLogPageModel* self, std::weak_ptr<bool> alive, Container* c, LogRepository* repository,
                               int generation) -> QCoro::Task<> {
        QStringList lines;
        QString error;
        bool failed = false;
        try {
            auto tail = readScrubbedEventLogLines(*c, *repository);
            lines = co_await std::move(tail);
        } catch (const std::exception& e) {
            failed = true;
            error = QString::fromUtf8(e.what());
            // Logged before the test below, so a failure is recorded even if the page has closed
            // or a newer read has begun.
            EventLog::named(appLog(*c), QStringLiteral("EventLogPage"))
                .warn(QStringLiteral("EventLogReadFailed"), {{QStringLiteral("error"), error}});
        }
        if (!alive.lock() || !*alive.lock() || generation != self->generation_) co_return;
        self->lines_ = lines;
        self->error_ = error;
        // Failure is tested first, because a failed read also leaves no lines and would otherwise
        // pass for an empty log.
        self->state_ = failed ? QStringLiteral("failed") : lines.isEmpty() ? QStringLiteral("empty") : QStringLiteral("lines");
        emit self->changed();
    }(this, alive, c_, repository, generation);
    spawn(c_->scheduler(), std::move(reading));
}

}  // namespace lintra
