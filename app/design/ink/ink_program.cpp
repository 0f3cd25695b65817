/*
 * Loads two fragment programs lazily and hands them out. take() and current() both go through
 * InkShaderLoader::ensure(), which queues the load on the scheduler at the first call and answers
 * false until the load has succeeded. Once ready, the transcript program issues numbered instances
 * that count against a cap until give() returns them, while the flare program returns its one
 * address to each caller. The providers build both with inkShaderUsable() as the load test and a
 * log line as the warning.
 */
#include "app/design/ink/ink_program.h"

#include "app/infrastructure/logging/app_log.h"
#include "platform/state/container.h"
#include "platform/toolkit/scheduler.h"

#include <QFile>
#include <QUrl>
#include <QQuickWindow>
#include <QSGRendererInterface>

namespace lintra {

InkShaderLoader::InkShaderLoader(Scheduler& scheduler, QString fragment, std::function<bool()> load,
                                 std::function<void()> warn)
    : scheduler_(scheduler), fragment_(std::move(fragment)), load_(std::move(load)), warn_(std::move(warn)) {}

InkShaderLoader::~InkShaderLoader() {
    // The queued callback captures this, so a load still pending must not outlive the loader. The
    // callback resets timer_ to 0 when it runs, which leaves nothing to cancel.
    if (timer_) scheduler_.cancel(timer_);
}

bool InkShaderLoader::ensure() {
    // Leaving idle before posting keeps later calls from queueing a second load. The call that
    // starts the load still returns false.
    if (state_ == State::idle) {
        state_ = State::loading;
        timer_ = scheduler_.post([this] {
            timer_ = 0;
            const bool ok = load_ && load_();
            state_ = ok ? State::ready : State::failed;
            if (!ok && warn_) warn_();
            // Runs after state_ is final, so a handler that calls take() or current() at once gets
            // the settled answer.
            if (settled_) settled_();
        });
    }
    return state_ == State::ready;
}

TranscriptInkProgram::TranscriptInkProgram(Scheduler& scheduler, std::function<bool()> load, std::function<void()> warn)
    : loader_(scheduler, kTranscriptInkFragment, std::move(load), std::move(warn)) {}

std::optional<InkShader> TranscriptInkProgram::take() {
    if (!loader_.ensure()) return std::nullopt;
    if (outstanding() >= kMaxOutstanding) return std::nullopt;
    // Incrementing first makes ids start at 1, which leaves 0 free for InkPrograms::take() to mean
    // none.
    const std::uint64_t id = ++next_;
    out_.insert(id);
    return InkShader{id, loader_.fragment()};
}

void TranscriptInkProgram::give(const InkShader& shader) { out_.erase(shader.id); }

InkFlareProgram::InkFlareProgram(Scheduler& scheduler, std::function<bool()> load, std::function<void()> warn)
    : loader_(scheduler, kInkFlareFragment, std::move(load), std::move(warn)) {}

std::optional<QString> InkFlareProgram::current() {
    if (!loader_.ensure()) return std::nullopt;
    return loader_.fragment();
}

bool inkShaderUsable(const QString& fragmentUrl) {
    // The software scene graph draws no ShaderEffect; the inks fall back to fades there.
    if (QQuickWindow::graphicsApi() == QSGRendererInterface::Software ||
        QQuickWindow::sceneGraphBackend() == QLatin1String("software"))
        return false;
    // QFile opens resources by a colon path, so qrc:/lintra/x becomes :/lintra/x.
    QFile f(QLatin1Char(':') + QUrl(fragmentUrl).path());
    // A compiled program starts with its serialisation header; a missing or empty one cannot load.
    return f.open(QIODevice::ReadOnly) && f.size() > 16;
}

const Provider<TranscriptInkProgram> transcriptInkProgramProvider{"transcriptInkProgram", [](Container& c) {
    AppLogger log = appLog(c).get(QStringLiteral("ui.transcriptInk"));
    return std::make_unique<TranscriptInkProgram>(
        c.scheduler(), [] { return inkShaderUsable(kTranscriptInkFragment); },
        [log] { log.warn(QStringLiteral("transcript ink unavailable reason=shader")); });
}};

const Provider<InkFlareProgram> inkFlareProgramProvider{"inkFlareProgram", [](Container& c) {
    AppLogger log = appLog(c).get(QStringLiteral("ui.transcriptInk"));
    return std::make_unique<InkFlareProgram>(
        c.scheduler(), [] { return inkShaderUsable(kInkFlareFragment); },
        [log] { log.warn(QStringLiteral("ink flare unavailable reason=shader")); });
}};

}  // namespace lintra
