// Cost of the room model at scale: a stream of cell events over a room of 10 000 rows in
// 4 columns, and the full JSON write and read of that room.

#include "app/domain/session/reconcile.h"
#include "app/domain/session/session.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace lintra {
namespace {

// The benchmarks share buildRoom, which fills a room outside the timed loop, and then time one
// operation on it: a streamed cell event, a growing interim, a JSON write, a JSON read or a
// reconcile plan. BenchEnv gives the room a clock that stands still and counted ids, so every
// benchmark starts from the same contents.
constexpr int kColumns = 4;
constexpr int kUtterances = 2500;  // one row per column each: 10 000 rows
constexpr std::int64_t kStart = 1'700'000'000'000;

// The closures capture this, so a BenchEnv must stay in place and outlive the room built on it;
// declaring it before the room ensures that. Both kinds of id draw on one counter: after m-1 comes
// r-2, not r-1.
struct BenchEnv {
    std::int64_t now = kStart;
    std::int64_t ids = 0;
    SessionEnv env() {
        return SessionEnv{[this] { return now; }, [this] { return QStringLiteral("m-%1").arg(++ids); },
                          [this] { return QStringLiteral("r-%1").arg(++ids); }};
    }
};

const char* const kLanguages[kColumns] = {"en", "de", "fr", "ja"};

// A room as a long conversation leaves it: every utterance spoken, polished and translated.
std::unique_ptr<Session> buildRoom(BenchEnv& env) {
    auto room = std::make_unique<Session>(env.env());
    for (int c = 0; c < kColumns; ++c) room->addColumn(c, QString("col-%1").arg(c), c + 1, c, kLanguages[c], "Speaker");
    for (int u = 0; u < kUtterances; ++u) {
        const std::int64_t ts = kStart + 1 + u;
        const int speaker = u % kColumns;
        const QString text = QStringLiteral("utterance %1 with a few words of ordinary length").arg(u);
        const QString srcId = room->updateSource(speaker, text, ts)->id;
        room->dispatch(srcId, cell::SelfcheckLanded{srcId, text + "."});
        for (int c = 0; c < kColumns; ++c) {
            // The speaker's column already holds the source row, so an utterance adds 1 + 3 rows
            // and 2 500 utterances make the 10 000.
            if (c == speaker) continue;
            room->updateTranslation(c, ts, QString(kLanguages[c]), std::nullopt, speaker);
            // Timestamps rise by 1 per utterance, and the new row is taken to be the last of its
            // column; building the room out of time order could pick up another row's id here.
            const QString id = room->chatColumns()[c].chatList.back().id;
            room->dispatch(id, cell::TranslateOpened{id, c, 1, CellKind::translate, speaker, ts + 30'000});
            room->dispatch(id, cell::TranslateLanded{id, c, 1, CellKind::translate, "translated " + text});
        }
    }
    return room;
}

// One translation streamed into the newest utterance's cell: opened, twelve pieces, landed, and
// again under the next sequence number.
struct EventStream {
    QString id;
    int colN;
    // buildRoom landed this cell's translation under 1, so the first ++seq opens number 2.
    std::int64_t seq = 1;
    int step = 0;

    cell::CellEvent next() {
        constexpr int kPieces = 12;
        // Step 0 opens, steps 1 to 12 send pieces, step 13 lands and resets: 14 events a round,
        // all under the number the opening took.
        const int s = step++;
        if (s == 0) return cell::TranslateOpened{id, colN, ++seq, CellKind::translate, 0, kStart + 30'000, SourceMode::speak, true};
        if (s <= kPieces) return cell::TranslateDelta{id, colN, seq, QStringLiteral("word "), kStart + 30'000};
        step = 0;
        return cell::TranslateLanded{id, colN, seq, CellKind::translate, QStringLiteral("the full translation")};
    }
};

// publishEvery: the holder publishes a copy of the room after so many events (0: never), which
// makes the next change copy the touched column's rows.
void BM_DispatchEvent(benchmark::State& state) {
    BenchEnv env;
    auto room = buildRoom(env);
    const int publishEvery = int(state.range(0));
    const Column& target = room->chatColumns()[1];
    // The newest utterance is number 2 499, spoken in column 3 (2499 % 4), so the last row of
    // column 1 is a translation. Its id is copied out before the loop starts changing rows.
    EventStream stream{target.chatList.back().id, target.colN};
    std::unique_ptr<Session> published;
    int sincePublish = 0;
    for (auto _ : state) {
        auto effects = room->dispatch(stream.id, stream.next());
        benchmark::DoNotOptimize(effects);
        if (publishEvery > 0 && ++sincePublish == publishEvery) {
            sincePublish = 0;
            published = std::make_unique<Session>(room->copyWith());
        }
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["rows"] = double(kColumns * kUtterances);
}
BENCHMARK(BM_DispatchEvent)->Arg(0)->Arg(10)->Arg(1)->ArgName("publishEvery");

void BM_UpdateSourceInterim(benchmark::State& state) {
    BenchEnv env;
    auto room = buildRoom(env);
    // Lies past buildRoom's last timestamp (kStart + 2 500), so the interim has a row of its own,
    // made by the call before the timed loop.
    const std::int64_t ts = kStart + 10'000'000;
    room->updateSource(0, QStringLiteral("start"), ts);
    QString text = QStringLiteral("start");
    for (auto _ : state) {
        text += QStringLiteral(" more");
        // A pass adds five characters: the 79th reaches 400 and stands, the 80th makes 405 and
        // falls back to "start", so the text stays bounded however many passes run.
        if (text.size() > 400) text = QStringLiteral("start");
        benchmark::DoNotOptimize(room->updateSource(0, text, ts));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UpdateSourceInterim);

void BM_WriteJson(benchmark::State& state) {
    BenchEnv env;
    auto room = buildRoom(env);
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string text = room->toJson().dump();
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(std::int64_t(bytes) * state.iterations());
    state.counters["file_bytes"] = double(bytes);
}
BENCHMARK(BM_WriteJson)->Unit(benchmark::kMillisecond);

void BM_ReadJson(benchmark::State& state) {
    BenchEnv env;
    auto room = buildRoom(env);
    const std::string text = room->toJson().dump();
    for (auto _ : state) {
        Session read = Session::fromJson(Json::parse(text), env.env());
        benchmark::DoNotOptimize(read.structuralRevision());
    }
    state.SetBytesProcessed(std::int64_t(text.size()) * state.iterations());
}
BENCHMARK(BM_ReadJson)->Unit(benchmark::kMillisecond);

void BM_ReconcilePlan(benchmark::State& state) {
    BenchEnv env;
    auto room = buildRoom(env);
    const QSet<int> live{0, 1, 2, 3};
    // Nothing is deferred and all four columns are live, so neither argument narrows the plan's
    // work.
    const IsDeferred never = [](int, std::int64_t) { return false; };
    for (auto _ : state) benchmark::DoNotOptimize(reconcilePlan(*room, never, live));
}
BENCHMARK(BM_ReconcilePlan)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lintra
