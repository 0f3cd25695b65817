/*
 * Carries the dialog's actions from a button press to a status line. The flag busy_ is the lock:
 * run takes it, runGuarded awaits the action and turns its result or exception into a text, and
 * finish releases it. The archive export has two stages and keeps the lock across the name prompt,
 * until answerName or cancelName ends it. Work that writes back to the model after a wait tests
 * alive_ first, because the model can be destroyed in between.
 */
#include "app/features/settings_dialogs/data_export_dialog_model.h"

#include "app/design/qml/control_models.h"
#include "app/domain/session/conversation_archive.h"
#include "app/features/exports/conversation_export.h"
#include "app/features/settings_dialogs/dialog_texts.h"
#include "app/i18n/strings.h"
#include "app/infrastructure/logging/app_log.h"
#include "app/infrastructure/logging/event_log.h"
#include "app/infrastructure/storage/app_storage_paths.h"
#include "platform/toolkit/async.h"

#include <QFileInfo>

namespace lintra {

namespace {

EventLog advancedEvents(Container& c) { return EventLog::named(appLog(c), QStringLiteral("SubMenu-Advanced")); }

// Why an archive was not read, in the interface language.
QString rejectedReason(const Translations& texts, const ArchiveFormatError& e) {
    using R = ArchiveFormatError::Reason;
    switch (e.reason()) {
    case R::notJson: return dialogText(texts, QStringLiteral("settings.dataExport.rejectedNotJson"));
    case R::notArchive: return dialogText(texts, QStringLiteral("settings.dataExport.rejectedNotArchive"));
    case R::newerVersion:
        return dialogText(texts, QStringLiteral("settings.dataExport.rejectedNewerVersion"),
                          {{QStringLiteral("version"), TextArg(e.detail())}});
    case R::noSessions: return dialogText(texts, QStringLiteral("settings.dataExport.rejectedNoSessions"));
    case R::malformedEntry: return dialogText(texts, QStringLiteral("settings.dataExport.rejectedMalformedEntry"));
    case R::unreadableFile:
        // The detail string splits this one reason into two texts: "notRegular" gets the text for
        // something that is not a file, other details the text for a file that cannot be read.
        return dialogText(texts, e.detail() == QLatin1String("notRegular") ? QStringLiteral("settings.dataExport.rejectedNotAFile")
                                                                           : QStringLiteral("settings.dataExport.rejectedUnreadable"));
    case R::tooLarge: return dialogText(texts, QStringLiteral("settings.dataExport.rejectedTooLarge"));
    case R::tooManyRooms:
        return dialogText(texts, QStringLiteral("settings.dataExport.rejectedTooManyRooms"),
                          {{QStringLiteral("count"), TextArg(e.detail().toInt())}});
    }
    // Reached only by a reason the switch does not name, which then shows the exception's own
    // message.
    return QString::fromUtf8(e.what());
}

}  // namespace

DataExportDialogModel::DataExportDialogModel(QObject* parent) : QObject(parent) {}

DataExportDialogModel::DataExportDialogModel(Container& engine, QObject* parent) : QObject(parent) { attach(engine); }

DataExportDialogModel::~DataExportDialogModel() {
    *alive_ = false;
    // The connections made in attach are recorded there so that they can be undone here.
    for (auto& c : connections_) disconnect(c);
}

void DataExportDialogModel::componentComplete() {
    // The constructor that takes an engine has already attached, and a second attach would connect
    // the language signal twice.
    if (c_) return;
    if (Container* engine = designEngineFor(this)) attach(*engine);
}

void DataExportDialogModel::attach(Container& engine) {
    c_ = &engine;
    // The map from texts() is built at each read, so a language change needs only this signal to
    // reach the screen.
    connections_.push_back(
        connect(&localeSettings(engine).notifier(), &HolderSignals::changed, this, &DataExportDialogModel::textsChanged));
    emit textsChanged();
    // The folder's path arrives once; the dialog shows nothing there until it does.
    std::weak_ptr<bool> alive = alive_;
    // The lambda takes its values as parameters, not captures: parameters are copied into the
    // coroutine's own frame, while captures would die with the temporary lambda at the end of this
    // statement and be gone when the coroutine resumes.
    QCoro::Task<> fetch = [](DataExportDialogModel* self, std::weak_ptr<bool> alive, Container* c) -> QCoro::Task<> {
        auto asking = appStoragePaths(*c).exportRootDir();
        const QString root = co_await std::move(asking);
        // The model is gone if the pointer has expired or the flag reads false. Nothing of self
        // may be touched before this test.
        if (!alive.lock() || !*alive.lock()) co_return;
        self->location_ = dialogText(t(*c), QStringLiteral("settings.dataExport.locationPath"), {{QStringLiteral("path"), TextArg(root)}});
        emit self->stateChanged();
    }(this, alive, c_);
    spawn(engine.scheduler(), std::move(fetch));
}

const Translations& DataExportDialogModel::tx() const { return t(*c_); }

QString DataExportDialogModel::text(const char* key) const { return dialogText(tx(), QString::fromLatin1(key)); }

QVariantMap DataExportDialogModel::texts() const {
    // Without an engine there is no table to read, so a binding evaluated before attach gets an
    // empty map.
    if (!c_) return {};
    return {
        {QStringLiteral("title"), text("settings.dataExport.title")},
        {QStringLiteral("storageCloud"), dialogText(tx(), QStringLiteral("settings.dataExport.storageCloud"),
                                                    {{QStringLiteral("value"), TextArg(QStringLiteral("iCloud Drive"))}})},
        {QStringLiteral("storageLocal"), text("settings.dataExport.storageLocal")},
        {QStringLiteral("exportJson"), text("settings.dataExport.exportJson")},
        {QStringLiteral("exportCsv"), text("settings.dataExport.exportCsv")},
        {QStringLiteral("importJson"), text("settings.dataExport.importJson")},
        {QStringLiteral("openFolder"), text("settings.dataExport.openFolder")},
        {QStringLiteral("nameTitle"), text("settings.dataExport.nameTitle")},
        {QStringLiteral("nameHint"), text("settings.dataExport.nameHint")},
        {QStringLiteral("nameExtension"), text("settings.dataExport.nameExtension")},
        {QStringLiteral("done"), text("common.button.done")},
        {QStringLiteral("cancel"), text("common.button.cancel")},
        {QStringLiteral("export"), text("common.button.export")},
    };
}

QString DataExportDialogModel::importResultMessage(const Translations& texts, const ImportCounts& n) {
    // The unreadable count is mentioned only when there is one: 12 imported, 3 skipped and 0
    // unreadable give the text with two numbers, while 2 unreadable give the text with three.
    if (n.unreadable != 0) {
        return dialogText(texts, QStringLiteral("settings.dataExport.importedUnreadable"),
                          {{QStringLiteral("imported"), TextArg(n.imported)},
                           {QStringLiteral("skipped"), TextArg(n.skipped)},
                           {QStringLiteral("unreadable"), TextArg(n.unreadable)}});
    }
    return dialogText(texts, QStringLiteral("settings.dataExport.imported"),
                      {{QStringLiteral("imported"), TextArg(n.imported)}, {QStringLiteral("skipped"), TextArg(n.skipped)}});
}

void DataExportDialogModel::setBusy(bool busy) {
    if (busy_ == busy) return;
    busy_ = busy;
    emit stateChanged();
}

// Ends an action. No status means an empty status line, as after a cancelled prompt or a folder
// that opened. The fields are all set before the one signal, so the screen does not see a
// half-finished state.
void DataExportDialogModel::finish(std::optional<QString> status) {
    status_ = status.value_or(QString());
    progress_.clear();
    busy_ = false;
    emit stateChanged();
}

void DataExportDialogModel::run(Action action) {
    // A press during another action is dropped, not queued.
    if (!c_ || busy_) return;
    busy_ = true;
    // The last action's result is cleared now, so it does not stand beside the new action's busy
    // state.
    status_.clear();
    progress_.clear();
    emit stateChanged();
    spawn(c_->scheduler(), runGuarded(std::move(action)));
}

// The action is taken by value on purpose: it lives in this coroutine's frame, and the coroutine
// it starts reads its captures from there until it ends.
QCoro::Task<> DataExportDialogModel::runGuarded(Action action) {
    std::weak_ptr<bool> alive = alive_;
    // A local copy, because the handlers below can run after the model is gone and must not read
    // c_ through it.
    Container* c = c_;
    std::optional<QString> status;
    try {
        auto running = action();
        status = co_await std::move(running);
    } catch (const ArchiveFormatError& e) {
        status = dialogText(t(*c), QStringLiteral("settings.dataExport.importRejected"),
                            {{QStringLiteral("reason"), TextArg(rejectedReason(t(*c), e))}});
    } catch (const std::exception& e) {
        appLog(*c).get(QStringLiteral("ui.settings.data_export")).error(QStringLiteral("data export action failed"), LogError::of(e));
        status = dialogText(t(*c), QStringLiteral("settings.dataExport.failed"));
    }
    // From here on the model's members are used. Up to this point only locals were needed after
    // the wait, so a failure is logged even when the model is gone.
    if (!alive.lock() || !*alive.lock()) co_return;
    finish(status);
}

void DataExportDialogModel::exportArchive() {
    // Takes the lock by hand instead of through run, which would release it as soon as the name
    // was known. It has to stay held while the prompt is open.
    if (!c_ || busy_) return;
    busy_ = true;
    status_.clear();
    emit stateChanged();
    std::weak_ptr<bool> alive = alive_;
    QCoro::Task<> asking = [](DataExportDialogModel* self, std::weak_ptr<bool> alive, Container* c) -> QCoro::Task<> {
        QString suggested;
        try {
            auto naming = suggestedArchiveBaseName(*c);
            suggested = co_await std::move(naming);
        } catch (const std::exception& e) {
            appLog(*c).get(QStringLiteral("ui.settings.data_export")).error(QStringLiteral("data export action failed"), LogError::of(e));
            // This path does not pass through runGuarded, so it must release the lock itself.
            if (alive.lock() && *alive.lock()) self->finish(dialogText(t(*c), QStringLiteral("settings.dataExport.failed")));
            co_return;
        }
        if (!alive.lock() || !*alive.lock()) co_return;
        // The dialog closed while the name was being fetched. No prompt is raised, and the lock is
        // released here because no answer would come to release it.
        if (!self->open_) {
            self->finish(std::nullopt);
            co_return;
        }
        // The dialog stays busy while the prompt is open.
        self->suggested_ = suggested;
        // The stored suggestion also marks the prompt as open, since both answers are ignored
        // while it is empty. It is therefore set before the signal, which may be answered at once.
        emit self->nameRequested(suggested);
    }(this, alive, c_);
    spawn(c_->scheduler(), std::move(asking));
}

void DataExportDialogModel::answerName(const QString& text) {
    // Valid only while a prompt is open, which takes both the lock and a stored suggestion.
    if (!c_ || !busy_ || suggested_.isEmpty()) return;
    const QString trimmed = text.trimmed();
    // A field of spaces counts as empty and takes the suggested name, while "  Trip " is saved as
    // "Trip".
    const QString name = trimmed.isEmpty() ? suggested_ : trimmed;
    // Cleared before the export starts, so a second Enter finds no open prompt and cannot start
    // another one.
    suggested_.clear();
    advancedEvents(*c_).info(QStringLiteral("ExportArchiveJson"));
    Container* c = c_;
    // Goes straight to runGuarded, because run would refuse: busy_ has been true since
    // exportArchive.
    spawn(c_->scheduler(), runGuarded([c, name]() -> QCoro::Task<std::optional<QString>> {
        // The namespace is needed, since the plain name would find this class's own exportArchive,
        // which takes no arguments.
        auto writing = lintra::exportArchive(*c, name);
        const ArchiveExport done = co_await std::move(writing);
        if (done.count == 0) co_return dialogText(t(*c), QStringLiteral("settings.dataExport.nothingToExport"));
        // Only the file's name is shown, without its folders.
        co_return dialogText(t(*c), QStringLiteral("settings.dataExport.exportedJson"),
                             {{QStringLiteral("count"), TextArg(done.count)},
                              {QStringLiteral("name"), TextArg(QFileInfo(done.file).fileName())}});
    }));
}

void DataExportDialogModel::cancelName() {
    // The same test as for an answer, so a cancel that follows an accepted name does not release
    // the lock of the running export.
    if (!busy_ || suggested_.isEmpty()) return;
    suggested_.clear();
    finish(std::nullopt);
}

void DataExportDialogModel::exportCsv() {
    // The same test as in run, made here first so that a refused press is not logged as an export.
    if (!c_ || busy_) return;
    Container* c = c_;
    advancedEvents(*c).info(QStringLiteral("ExportAllCsv"));
    run([c]() -> QCoro::Task<std::optional<QString>> {
        auto writing = exportAllCsv(*c);
        const int count = co_await std::move(writing);
        if (count == 0) co_return dialogText(t(*c), QStringLiteral("settings.dataExport.nothingToExport"));
        co_return dialogText(t(*c), QStringLiteral("settings.dataExport.exportedCsv"), {{QStringLiteral("count"), TextArg(count)}});
    });
}

void DataExportDialogModel::importArchive() {
    if (!c_ || busy_) return;
    Container* c = c_;
    advancedEvents(*c).info(QStringLiteral("ImportArchiveJson"));
    std::weak_ptr<bool> alive = alive_;
    ImportProgress progress = [this, alive](int done, int total) {
        // The import holds this callback and may report after the model is gone, so the flag is
        // tested before any member is used.
        if (!alive.lock() || !*alive.lock()) return;
        // With 40 of 200 done this reads "40 / 200". A total of zero gives an empty text instead
        // of a meaningless fraction.
        progress_ = total > 0 ? QStringLiteral("%1 / %2").arg(done).arg(total) : QString();
        emit stateChanged();
    };
    run([c, progress]() -> QCoro::Task<std::optional<QString>> {
        auto importing = importArchiveFromPicker(*c, progress);
        const std::optional<ImportCounts> counts = co_await std::move(importing);
        // No counts means that no import took place because no file was chosen, which differs from
        // an import with zero counts.
        if (!counts) co_return dialogText(t(*c), QStringLiteral("settings.dataExport.importCanceled"));
        co_return importResultMessage(t(*c), *counts);
    });
}

void DataExportDialogModel::openFolder() {
    if (!c_ || busy_) return;
    Container* c = c_;
    run([c]() -> QCoro::Task<std::optional<QString>> {
        // The path is asked for again, because location_ holds a translated sentence and may not
        // have arrived yet.
        auto asking = appStoragePaths(*c).exportRootDir();
        const QString root = co_await std::move(asking);
        auto opening = openExportFolder(*c, root);
        // Success needs no words, so the status line stays empty.
        if (co_await std::move(opening)) co_return std::nullopt;
        co_return dialogText(t(*c), QStringLiteral("settings.dataExport.openFolderFailed"));
    });
}

void DataExportDialogModel::tapCloud() {
    // The lock is not tested, as this only shows a toast and leaves the running action's state
    // alone.
    if (!c_) return;
    advancedEvents(*c_).info(QStringLiteral("DataExportCloudTapped"));
    emit toastRequested(text("settings.dataExport.cloudUnderConstruction"));
}

}  // namespace lintra
