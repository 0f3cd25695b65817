#include "app/design/ink/ink_programs.h"

#include "app/design/qml/design_bridge.h"
#include "platform/state/container.h"

#include <QQmlEngine>

namespace lintra {

InkPrograms::InkPrograms(Container& engine, QObject* parent)
    : QObject(parent), program_(engine.read(transcriptInkProgramProvider)), flare_(engine.read(inkFlareProgramProvider)) {
    program_.loader().onSettled([this] { emit settled(); });
    flare_.loader().onSettled([this] { emit settled(); });
}

// The programs belong to the engine and outlive this QML engine's view of them.
InkPrograms::~InkPrograms() {
    program_.loader().onSettled({});
    flare_.loader().onSettled({});
    // Texts that go with this QML engine may not have given theirs back yet.
    for (const auto& [id, shader] : out_) program_.give(shader);
}

InkPrograms* InkPrograms::create(QQmlEngine* qml, QJSEngine*) {
    Container* engine = designEngineOf(qml);
    if (!engine) qFatal("InkPrograms: no design engine attached to this QML engine");
    return new InkPrograms(*engine);
}

int InkPrograms::take() {
    const auto shader = program_.take();
    if (!shader) return 0;
    const int id = static_cast<int>(shader->id);
    out_[id] = *shader;
    return id;
}

void InkPrograms::give(int id) {
    auto it = out_.find(id);
    if (it == out_.end()) return;
    program_.give(it->second);
    out_.erase(it);
}

QString InkPrograms::flareFragment() { return flare_.current().value_or(QString()); }

}  // namespace lintra
