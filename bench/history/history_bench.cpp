// Cost of keeping a long room on disk, for a room of 10 000 rows in 4 columns, beside a plain
// nlohmann-json dump and parse of the same file in the same run: the room's text (what a save
// makes on the worker), the whole save (text, write with its flushes and rename), the load (read,
// bounded parse, the room built again) and the head the history list reads of every room.

#include "app/domain/json/bounded_json.h"
#include "app/domain/session/session.h"
#include "app/features/history/background_work.h"
#include "app/features/history/chat_history.h"
#include "app/features/history/room_files.h"
#include "app/infrastructure/storage/app_storage_paths.h"
#include "app/domain/session/room_text.h"
#include "bench/benchmark_runs.h"
#include "tests/support/fake_gateway/event_pump.h"
#include "tests/support/fake_scheduler.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <type_traits>
#include <utility>

namespace lintra {
namespace {

constexpr int kColumns = 4;
constexpr int kUtterances = 2500;  // a row in every column each: 10 000 rows
const char* const kLanguages[kColumns] = {"en", "de", "fr", "ja"};

struct Engine {
    Engine() {
        c.overrideWith(appStoragePathsProvider, [this](Container&) {
            return std::make_unique<AppStoragePaths>(StorageRoots{dir.filePath("support"), dir.filePath("documents")});
        });
        historyOwned = std::make_unique<ChatHistory>(c, appStoragePaths(c), *work);
    }
    QTemporaryDir dir;
    test::FakeScheduler sched;
    Container c{sched};
    std::unique_ptr<BackgroundWork> work = makeThreadPoolWork();
    std::unique_ptr<ChatHistory> historyOwned;
    ChatHistory& history() { return *historyOwned; }
};

// A long conversation as it is left: every utterance spoken in one column and translated into the
// three others.
std::unique_ptr<Session> longRoom() {
    auto room = std::make_unique<Session>(SessionEnv::standard([] { return std::int64_t(1'700'000'000'000); }));
    for (int c = 0; c < kColumns; ++c)
        room->addColumn(std::nullopt, makeUuid4(), c + 1, c, QString::fromLatin1(kLanguages[c]), QStringLiteral("Speaker %1").arg(c + 1));
    for (int u = 0; u < kUtterances; ++u) {
        const std::int64_t ts = room->createdAt() + 1 + u;
        const int speaker = u % kColumns;
        room->updateSource(speaker, QStringLiteral("Utterance %1, a sentence of ordinary length about the agenda.").arg(u), ts);
        for (int c = 0; c < kColumns; ++c) {
            if (c == speaker) continue;
            room->updateTranslation(c, ts, std::nullopt, std::nullopt, speaker);
        }
    }
    return room;
}

std::map<std::string, double> meanMs;

using Clock = std::chrono::steady_clock;
double since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// Times `body` once an iteration and records its mean under `name`. What the body returns is freed
// once its time is taken; what it keeps to itself is gone within it.
template <typename Body>
void timeEach(benchmark::State& state, const char* name, Body body) {
    double total = 0;
    for (auto _ : state) {
        const auto t = Clock::now();
        if constexpr (std::is_void_v<std::invoke_result_t<Body&>>) {
            body();
            total += since(t);
        } else {
            const auto made = body();
            total += since(t);
        }
    }
    meanMs[name] = total / double(state.iterations());
    state.counters["ms"] = meanMs[name];
}

// The long room saved as the history keeps it, for the benches that read it back.
struct SavedRoom {
    SavedRoom() {
        test::runTask(e.history().save(*room), &e.sched);
        path = e.dir.filePath("support/g3/chat_history/") + room->filename() + ".json";
    }
    Engine e;
    std::unique_ptr<Session> room = longRoom();
    QString path;
};

void BM_RoomText(benchmark::State& state) {
    auto room = longRoom();
    // Only the making is timed: the snapshot and its text are freed after.
    timeEach(state, "text", [&] {
        std::pair<Session, std::string> made{room->copyWith(), std::string()};
        made.second = roomJsonText(made.first, 1'700'000'000'000);
        benchmark::DoNotOptimize(made.second.data());
        return made;
    });
}

void BM_HistorySave(benchmark::State& state) {
    Engine e;
    auto room = longRoom();
    timeEach(state, "save", [&] { test::runTask(e.history().save(*room), &e.sched); });
}

void BM_HistoryLoad(benchmark::State& state) {
    SavedRoom saved;
    // Both sides are timed until what they read is gone again.
    timeEach(state, "load", [&] {
        Session loaded = room_files::readRoom(saved.path, saved.room->filename(), saved.e.history().env());
        benchmark::DoNotOptimize(loaded.chatColumns().size());
    });
}

void BM_HistoryListHead(benchmark::State& state) {
    SavedRoom saved;
    timeEach(state, "list head", [&] {
        Json head = room_files::lightMapOf(room_files::readRoomHead(saved.path));
        benchmark::DoNotOptimize(head.size());
    });
}

std::string roomText() {
    auto room = longRoom();
    return room->toJson().dump();
}

void BM_PlainDump(benchmark::State& state) {
    const nlohmann::json j = nlohmann::json::parse(roomText());
    timeEach(state, "plain dump", [&] {
        std::string text = j.dump();
        benchmark::DoNotOptimize(text.data());
        return text;
    });
}

void BM_PlainParse(benchmark::State& state) {
    const std::string text = roomText();
    state.counters["bytes"] = double(text.size());
    timeEach(state, "plain parse", [&] {
        nlohmann::json j = nlohmann::json::parse(text);
        benchmark::DoNotOptimize(j.size());
    });
}

BENCHMARK(BM_RoomText)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_HistorySave)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_HistoryLoad)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_HistoryListHead)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_PlainDump)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_PlainParse)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
}  // namespace lintra

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    lintra::bench::runBenchmarks(argc, argv);
    auto& m = lintra::meanMs;
    if (m.count("text") && m.count("plain dump"))
        std::printf("room of 10000 rows: save's text %.1f ms, plain dump %.1f ms (%.2fx)\n", m["text"], m["plain dump"],
                    m["text"] / m["plain dump"]);
    if (m.count("save") && m.count("plain dump"))
        std::printf("room of 10000 rows: whole save with its disk flushes %.1f ms, plain dump %.1f ms (%.2fx)\n",
                    m["save"], m["plain dump"], m["save"] / m["plain dump"]);
    if (m.count("load") && m.count("plain parse"))
        std::printf("room of 10000 rows: load %.1f ms, plain parse %.1f ms (%.2fx)\n", m["load"], m["plain parse"],
                    m["load"] / m["plain parse"]);
    if (m.count("list head") && m.count("plain parse"))
        std::printf("room of 10000 rows: history list's head %.1f ms, plain parse %.1f ms (%.2fx)\n", m["list head"],
                    m["plain parse"], m["list head"] / m["plain parse"]);
    return 0;
}
