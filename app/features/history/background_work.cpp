#include "app/features/history/background_work.h"

#include "app/infrastructure/storage/file_write_worker.h"

#include <chrono>

namespace lintra {

namespace {

class WorkerThreadsWork final : public BackgroundWork {
public:
    void run(std::function<void()> work, std::function<void()> done) override { worker_.post(std::move(work), std::move(done)); }

private:
    // Two: the history list's reading of every room may run beside a room's save.
    FileWriteWorker worker_{std::chrono::milliseconds(1000), 2};
};

}  // namespace

std::unique_ptr<BackgroundWork> makeThreadPoolWork() { return std::make_unique<WorkerThreadsWork>(); }

const Provider<BackgroundWork> backgroundWorkProvider{"backgroundWork", [](Container&) { return makeThreadPoolWork(); }};

}  // namespace lintra
