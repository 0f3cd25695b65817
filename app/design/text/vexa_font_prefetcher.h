#pragma once

#include "app/domain/language/language.h"
#include "platform/state/container.h"
#include "platform/state/state_holder.h"
#include "platform/toolkit/scheduler.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>

namespace lintra {

class FontService;

// Keeps the fonts of the live columns present: for each column language the assistant face and
// the spoken family of the design's message face are loaded from the cache or downloaded, and
// the set is checked again every 300 s so a download that failed is tried later. Stand-ins are
// drawn meanwhile.
class VexaFontPrefetcher {
public:
    static constexpr std::int64_t kRecheckMs = 300'000;

    VexaFontPrefetcher(FontService& fonts, Scheduler& scheduler);
    ~VexaFontPrefetcher();

    // What the screens show now: the live columns' languages, the message face and the design.
    void setNeeded(const QStringList& languages, MessageFaceKind face, const QString& designId);

    // The assistant families loaded so far.
    StateHolder<QSet<QString>>& ready() { return ready_; }
    // Every family the prefetcher asks for now (assistant and spoken).
    QSet<QString> wanted() const;

private:
    void check();
    void refreshReady();

    FontService& fonts_;
    Scheduler& scheduler_;
    Timer recheck_;
    QSet<QString> assistant_;
    QSet<QString> spoken_;
    StateHolder<QSet<QString>> ready_;
    Subscription loadedSub_;
};

extern const Provider<VexaFontPrefetcher> vexaFontPrefetcherProvider;

}  // namespace lintra
