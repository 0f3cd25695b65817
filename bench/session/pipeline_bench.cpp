// Cost of the session engine's road for one utterance: a room of 4 live columns takes 2 000
// utterances, each polished and streamed into the 3 other columns by a scripted caller, with the
// holder publishing its copy as it would for the screens. Prints the time per utterance and per
// publication of the grown room.

#include "app/domain/clock/mono_clock.h"
#include "app/features/session/state/session_ports.h"
#include "app/features/session/state/session_provider.h"
#include "app/infrastructure/storage/app_storage_paths.h"
#include "bench/benchmark_runs.h"
#include "tests/support/fake_scheduler.h"
#include "tests/support/scripted_ai_caller.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>

namespace lintra {
namespace {

// Each pass grows a fresh Engine's room and times two stretches: first the utterances, spoken
// round robin through SessionProvider, then a run of interims against the room they left. Engine
// overrides the storage, settings and AI caller providers before the session provider is read, and
// the loops themselves advance its fake scheduler, so no real waiting enters the figures.
constexpr int kUtterances = 2000;
constexpr int kPublications = 200;
const QStringList kLanguages{"en", "de", "fr", "ja"};

class FixedColumns final : public SessionSettingsPort {
public:
    FixedColumns() {
        for (int i = 0; i < kLanguages.size(); ++i) {
            ColumnSetting c = ColumnSetting::withLanguage(i, kLanguages[i]);
            c.name = QStringLiteral("Speaker %1").arg(i + 1);
            // displayN counts from 1 while the column's own number counts from 0: column 2 is
            // "fr", shown as Speaker 3.
            c.displayN = i + 1;
            columns << c;
        }
    }
    ColumnSettingsList liveColumns() const override { return columns; }
    void setColumnLanguage(int, const QString&) override {}
    bool transcriptionAnimation() const override { return true; }
    ColumnSettingsList columns;
};

// The overrides capture this, so an Engine has to stay where it was built. Members are destroyed
// in reverse order: the container goes before the scheduler it was built on and the folder the
// autosave writes to.
struct Engine {
    Engine() {
        // The autosave writes under a folder of its own, never where a user keeps rooms.
        c.overrideWith(appStoragePathsProvider, [this](Container&) {
            return std::make_unique<AppStoragePaths>(StorageRoots{storage.filePath("support"), storage.filePath("documents")});
        });
        c.overrideWith(sessionSettingsPortProvider, [](Container&) { return std::make_unique<FixedColumns>(); });
        c.overrideWith(sessionAiCallerProvider,
                       [this](Container&) { return std::make_unique<SessionAiCaller>(SessionAiCaller{caller}); });
    }
    QTemporaryDir storage;
    test::FakeScheduler sched;
    Container c{sched};
    std::shared_ptr<test::ScriptedAiCaller> caller = std::make_shared<test::ScriptedAiCaller>();
};

using Clock = std::chrono::steady_clock;

void BM_UtterancesThroughThePipeline(benchmark::State& state) {
    double perUtteranceUs = 0;
    double perPublicationUs = 0;
    for (auto _ : state) {
        Engine e;
        auto& sp = e.c.read(sessionProvider);
        const auto start = Clock::now();
        for (int u = 0; u < kUtterances; ++u) {
            const int speaker = u % int(kLanguages.size());
            const std::int64_t ts = sp.freshTimestamp(monoClock(e.c).nowWallMs());
            sp.addInterim(speaker, QStringLiteral("utterance %1 with a few").arg(u), ts, false);
            sp.endTake(speaker, ts);
            e.sched.advance(SessionProvider::kPublishMs);
            // Drops the caller's record of this utterance's requests, which would otherwise pile
            // up over the 2 000 rounds.
            e.caller->calls.clear();
        }
        const auto grown = Clock::now();
        const int before = sp.publications();
        for (int p = 0; p < kPublications; ++p) {
            // The interims share one timestamp, just after the room's creation, while the text
            // differs each time, so every round brings a change to publish.
            sp.addInterim(0, QStringLiteral("interim %1").arg(p), sp.live().createdAt() + 1, false);
            e.sched.advance(SessionProvider::kPublishMs);
        }
        const auto end = Clock::now();
        const int published = sp.publications() - before;
        perUtteranceUs = std::chrono::duration<double, std::micro>(grown - start).count() / kUtterances;
        // Divides by the publications counted in this stretch, not by kPublications, since the
        // holder decides when it publishes; the floor of 1 avoids a division by zero if there were
        // none.
        perPublicationUs = std::chrono::duration<double, std::micro>(end - grown).count() / std::max(1, published);
    }
    state.counters["us_per_utterance"] = perUtteranceUs;
    state.counters["us_per_publication"] = perPublicationUs;
}
BENCHMARK(BM_UtterancesThroughThePipeline)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace lintra

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    lintra::bench::runBenchmarks(argc, argv);
    return 0;
}
