#include "app/features/history/background_work.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThreadPool>

namespace lintra {

namespace {

class ThreadPoolWork final : public BackgroundWork {
public:
    ThreadPoolWork() { pool_.setMaxThreadCount(2); }
    ~ThreadPoolWork() override {
        pool_.waitForDone();
        // Results still queued for the engine's thread are dropped with their receiver.
        delete receiver_;
    }

    void run(std::function<void()> work, std::function<void()> done) override {
        QPointer<QObject> receiver(receiver_);
        pool_.start([work = std::move(work), done = std::move(done), receiver]() mutable {
            work();
            if (receiver) QMetaObject::invokeMethod(receiver.data(), std::move(done), Qt::QueuedConnection);
        });
    }

private:
    QThreadPool pool_;
    QObject* receiver_ = new QObject();
};

}  // namespace

std::unique_ptr<BackgroundWork> makeThreadPoolWork() { return std::make_unique<ThreadPoolWork>(); }

const Provider<BackgroundWork> backgroundWorkProvider{"backgroundWork", [](Container&) { return makeThreadPoolWork(); }};

}  // namespace lintra
