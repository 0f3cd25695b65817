/*
 * Gives session tests a rig that swaps the settings port and AI caller of a Container for test
 * doubles and collects what comes out. The constructor installs the overrides and the log
 * listener, and the first sp() call attaches the cell observer and the completion listener. Those
 * callbacks append to records, seen and ready, which tests then inspect. A test therefore seeds
 * settings first, goes through sp() before expecting events, and changes live columns through
 * port().
 */
#pragma once
// An engine with the session holder on a scripted AI caller and scripted live columns, every log
// record kept, all in virtual time.

#include "app/domain/clock/mono_clock.h"
#include "app/features/session/state/session_ports.h"
#include "app/features/session/state/session_provider.h"
#include "app/infrastructure/gateway/ai/vexa_backend_exception.h"
#include "app/infrastructure/logging/app_log.h"
#include "app/infrastructure/storage/app_storage_paths.h"
#include "tests/support/fake_gateway/event_pump.h"
#include "tests/support/fake_scheduler.h"
#include "tests/support/scripted_ai_caller.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace lintra::test {

class ScriptedSettings final : public SessionSettingsPort {
public:
    ColumnSettingsList columns;
    bool animation = false;
    bool vexa = false;
    // Holds each request in call order, including one whose column id matches nothing.
    std::vector<std::pair<int, QString>> languageChanges;

    ColumnSettingsList liveColumns() const override { return columns; }
    void setColumnLanguage(int colN, const QString& code) override {
        languageChanges.emplace_back(colN, code);
        for (auto& c : columns)
            if (c.id == colN) c.language = code;
    }
    bool transcriptionAnimation() const override { return animation; }
    bool vexaMode() const override { return vexa; }
};

// A refusal of the gateway with its status and error code.
inline std::exception_ptr gatewayFailure(int status, const char* code) {
    // The code goes into the JSON body unescaped, so it must be plain text: status 429 with "busy"
    // yields {"error":{"code":"busy"}}.
    return std::make_exception_ptr(VexaBackendException(
        QStringLiteral("gateway refused"), status, QStringLiteral(R"({"error":{"code":"%1"}})").arg(code)));
}

// Indexes start at 0 while names and display numbers start at 1: {"en", "de"} gives index 0 as
// "Speaker 1" and index 1 as "Speaker 2".
inline ColumnSettingsList columnsOf(const QStringList& languages) {
    ColumnSettingsList out;
    for (int i = 0; i < languages.size(); ++i) {
        ColumnSetting c = ColumnSetting::withLanguage(i, languages[i]);
        c.name = QStringLiteral("Speaker %1").arg(i + 1);
        c.displayN = i + 1;
        out << c;
    }
    return out;
}

// What happened to one cell, event by event.
struct SeenEvent {
    int colN;
    QString msgId;
    cell::CellEvent event;
};

struct SessionRig {
    // Runs on its own engine, or on the given one (an engine a sign-in rig already set up).
    explicit SessionRig(const QStringList& languages, std::shared_ptr<AiCaller> aiCaller = nullptr,
                        FakeScheduler* engineScheduler = nullptr, Container* engine = nullptr)
        : sched(engineScheduler ? *engineScheduler : ownSched), c(engine ? *engine : ownC) {
        ensureQtApp();
        settings->columns = columnsOf(languages);
        // Rooms are written under a folder of the test's own, never where a user keeps them.
        if (!c.peek(appStoragePathsProvider))
            c.overrideWith(appStoragePathsProvider, [this](Container&) {
                // Installed only when peek finds no storage paths on the engine, so an engine that
                // already has them keeps its own.
                return std::make_unique<AppStoragePaths>(
                    StorageRoots{storage.filePath(QStringLiteral("support")), storage.filePath(QStringLiteral("documents"))});
            });
        // With a caller passed in, scripted still exists but is not what the session talks to.
        if (!aiCaller) aiCaller = scripted;
        c.overrideWith(sessionSettingsPortProvider, [this](Container&) {
            auto port = std::make_unique<ScriptedSettings>();
            // The pointer is taken before ownership moves to the engine. Columns are copied at
            // this moment, so later edits to settings do not reach the port; animation and vexa
            // are not copied at all.
            settingsRaw = port.get();
            port->columns = settings->columns;
            return port;
        });
        // The engine only borrows the caller: its owner may need the engine while it closes.
        AiCaller* borrowed = aiCaller.get();
        callerOwner = std::move(aiCaller);
        c.overrideWith(sessionAiCallerProvider, [borrowed](Container&) {
            // Aliasing an empty shared_ptr yields a non-null pointer without ownership, so
            // dropping it deletes nothing. The object lives as long as callerOwner or another
            // outside owner holds it.
            return std::make_unique<SessionAiCaller>(SessionAiCaller{std::shared_ptr<AiCaller>(std::shared_ptr<AiCaller>(), borrowed)});
        });
        // Only the rig's own engine gets its log set up here; a given engine keeps the log it came
        // with.
        if (!engine) runTask(appLog(c).init(QStringLiteral("session-test"), LogLevel::trace, {}, logDir.path()), &sched);
        listener = appLog(c).subscribe([this](const LogRecord& r) { records.push_back(r); });
    }

    ~SessionRig() {
        // The callbacks capture this, and the engine outlives the vectors they fill, so they are
        // detached before any member is destroyed. Using peek avoids building a session just to
        // tear it down.
        appLog(c).unsubscribe(listener);
        if (auto* p = c.peek(sessionProvider)) {
            p->cellEngine().setObserver({});
            c.read(translationCompletionsProvider).unlisten(completions);
        }
    }

    SessionProvider& sp() {
        auto& p = c.read(sessionProvider);
        // Attaches once, however often sp() is called. Cell events from before the first call are
        // not in seen.
        if (!observed) {
            observed = true;
            p.cellEngine().setObserver(
                [this](int colN, const QString& id, const cell::CellEvent& e) { seen.push_back({colN, id, e}); });
            completions = c.read(translationCompletionsProvider).listen([this](const TranslationCompletion& tc) {
                if (auto* r = std::get_if<TranslationReady>(&tc)) ready.push_back(*r);
            });
        }
        return p;
    }
    // Calls sp() first because settingsRaw stays null until the port's factory has run.
    ScriptedSettings& port() {
        sp();
        return *settingsRaw;
    }

    // The row of a column at a timestamp.
    std::optional<Message> row(int colN, std::int64_t ts) {
        if (const Column* col = sp().live().getColumnById(colN))
            for (const Message& m : col->chatList)
                if (m.timestamp == ts) return m;
        return std::nullopt;
    }
    // A missing row and a row without a cell both read as idle, so check row() when the difference
    // matters.
    cell::CellState cellAt(int colN, std::int64_t ts) {
        auto r = row(colN, ts);
        return r ? sp().live().cellOf(r->id).value_or(cell::idle()) : cell::idle();
    }
    std::vector<QString> messages(const QString& needle) const {
        std::vector<QString> out;
        for (const auto& r : records)
            if (r.message.contains(needle)) out.push_back(r.message);
        return out;
    }
    std::int64_t now() { return monoClock(c).nowWallMs(); }

    QTemporaryDir logDir;
    QTemporaryDir storage;
    // Order matters: ownC is built on ownSched, and both must exist before the references below
    // bind to them or to the given ones.
    FakeScheduler ownSched;
    Container ownC{ownSched};
    FakeScheduler& sched;
    Container& c;
    std::shared_ptr<ScriptedAiCaller> scripted = std::make_shared<ScriptedAiCaller>();
    std::shared_ptr<AiCaller> callerOwner;
    std::unique_ptr<ScriptedSettings> settings = std::make_unique<ScriptedSettings>();
    ScriptedSettings* settingsRaw = nullptr;
    std::vector<LogRecord> records;
    std::vector<SeenEvent> seen;
    std::vector<TranslationReady> ready;
    int listener = 0;
    int completions = 0;
    bool observed = false;
};

}  // namespace lintra::test
