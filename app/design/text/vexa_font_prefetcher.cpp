/*
 * Keeps the font families of the needed languages loading and publishes which of the assistant's
 * are ready. setNeeded replaces both sets and starts the checks, while the font service's
 * loaded-families signal refreshes the ready set between them.
 */
#include "app/design/text/vexa_font_prefetcher.h"

#include "app/design/text/app_text_styles.h"
#include "app/infrastructure/fonts/font_service.h"
#include "platform/toolkit/async.h"

namespace lintra {

VexaFontPrefetcher::VexaFontPrefetcher(FontService& fonts, Scheduler& scheduler)
    : fonts_(fonts), scheduler_(scheduler), recheck_(scheduler) {
    loadedSub_ = fonts_.loadedFamilies().listen([this](const QSet<QString>&, const QSet<QString>&) { refreshReady(); });
}


VexaFontPrefetcher::~VexaFontPrefetcher() = default;

void VexaFontPrefetcher::setNeeded(const QStringList& languages, MessageFaceKind face, const QString& designId) {
    QSet<QString> assistant, spoken;
    for (const QString& lang : languages) {
        if (lang.isEmpty()) continue;
        assistant.insert(AppTextStyles::vexaFaceFor(lang, face, designId).family);
        spoken.insert(Language::fontRuleFor(lang, face).family);
    }
    // Compared before the sets are replaced; an unchanged request refreshes the ready set but
    // starts no new check.
    const bool same = assistant == assistant_ && spoken == spoken_;
    assistant_ = std::move(assistant);
    spoken_ = std::move(spoken);
    refreshReady();
    if (!same) check();
}

QSet<QString> VexaFontPrefetcher::wanted() const { return assistant_ | spoken_; }

// Spoken families are fetched too, but only assistant families count as ready.
void VexaFontPrefetcher::refreshReady() {
    QSet<QString> ready;
    for (const QString& f : assistant_) {
        if (fonts_.isLoaded(f)) ready.insert(f);
    }
    ready_.setState(ready);
}

void VexaFontPrefetcher::check() {
    for (const QString& family : wanted()) {
        if (fonts_.isLoaded(family) || fonts_.loadCached(family)) continue;
        // The family is passed as a parameter, not captured: the coroutine keeps its own copy
        // after the loop variable and the lambda are gone.
        spawn(scheduler_, [](FontService& fonts, QString f) -> QCoro::Task<> { co_await fonts.ensureFamily(f); }(fonts_, family));
    }
    // Each check arms the next, so a family that failed to load is tried again.
    recheck_.start(kRecheckMs, [this] { check(); });
}

const Provider<VexaFontPrefetcher> vexaFontPrefetcherProvider{"vexaFontPrefetcher", [](Container& c) {
    return std::make_unique<VexaFontPrefetcher>(c.read(fontServiceProvider), c.scheduler());
}};

}  // namespace lintra
