// Saves one room through the room history again and again, each version telling its number in
// its title and rows, and reports every save on stdout. The durability test kills it at random.

#include "app/domain/session/session.h"
#include "app/features/history/background_work.h"
#include "app/features/history/chat_history.h"
#include "app/infrastructure/storage/app_storage_paths.h"
#include "tests/support/fake_gateway/event_pump.h"
#include "tests/support/fake_scheduler.h"

#include <QCoreApplication>

#include <cstdio>

using namespace lintra;

namespace {

constexpr std::int64_t kCreatedAt = 1'700'000'000'000;

SessionEnv fixedEnv() {
    return SessionEnv::standard([] { return kCreatedAt; });
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 3) return 2;
    const QString root = QString::fromLocal8Bit(argv[1]);
    long long version = std::atoll(argv[2]);
    test::FakeScheduler sched;
    Container c(sched);
    c.overrideWith(appStoragePathsProvider, [root](Container&) {
        return std::make_unique<AppStoragePaths>(StorageRoots{root, root + QStringLiteral("/documents")});
    });
    auto work = makeThreadPoolWork();
    ChatHistory history(c, appStoragePaths(c), *work);
    const QString padding(200, QLatin1Char('.'));
    for (;; ++version) {
        Session room(fixedEnv());
        for (int col = 0; col < 4; ++col) room.addColumn(std::nullopt, makeUuid4(), col + 1, col, QStringLiteral("en"), {});
        const int rows = 50 + int(version % 50);
        for (int r = 0; r < rows; ++r)
            room.updateSource(r % 4, QStringLiteral("v%1-r%2 ").arg(version).arg(r) + padding, kCreatedAt + 1 + r);
        const Session titled = room.copyWith(QStringLiteral("v%1").arg(version));
        // The write runs on the worker; the version counts as saved once it is back.
        test::runTask(history.save(titled), &sched);
        std::printf("saved %lld\n", version);
        std::fflush(stdout);
    }
}
