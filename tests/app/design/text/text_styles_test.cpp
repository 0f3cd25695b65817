/*
 * Checks which font families, weights and sizes a language, interface locale and design lead to,
 * and how missing faces are downloaded and cached. Every test calls guiApp first, directly or
 * through its fixture, because Qt fonts need an application object. Locale, design, motion and
 * font state sit in the container of a TestEngine, so boot functions are checked by reading the
 * same container afterwards. The prefetcher test mixes two clocks: downloads run in real time
 * against a local server, while the recheck interval moves only when the fake scheduler is
 * advanced.
 */
#include "app/design/text/app_text_styles.h"
#include "app/design/text/vexa_font_prefetcher.h"
#include "app/design/theme/motion.h"
#include "app/design/theme/theme_selection.h"
#include "app/infrastructure/fonts/font_service.h"
#include "app/infrastructure/storage/app_storage_paths.h"
#include "tests/app/design/text/test_locales.h"
#include "tests/app/infrastructure/fonts/local_http_server.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace lintra {
namespace {

using F = MessageFaceKind;

TEST(AppTextStyles, SpokenFontFollowsTheLanguageTableWithAnInstalledStandIn) {
    test::guiApp();
    struct Row {
        const char* language;
        F face;
        QStringList families;
        int weight;
    };
    // The first family is the wanted face and the second the one used until it is there. Weight
    // defaults to 700 for the sans and serif rows and to 400 for pixel and a500.
    for (const Row& r : {
             Row{"ar", F::sans, {"IBM Plex Sans Arabic", "Noto Sans Arabic"}, 700},
             Row{"hi", F::sans, {"Hind", "Noto Sans Devanagari"}, 700},
             Row{"th", F::sans, {"IBM Plex Sans Thai", "Noto Sans Thai"}, 700},
             Row{"zh-cn", F::sans, {"Noto Sans SC", "Noto Sans CJK SC"}, 700},
             Row{"zh-tw", F::sans, {"Noto Sans TC", "Noto Sans CJK TC"}, 700},
             Row{"ja", F::serif, {"Zen Old Mincho", "Noto Serif CJK JP"}, 700},
             Row{"ur", F::sans, {"Noto Nastaliq Urdu"}, 700},  // already installed: no stand-in needed
             Row{"en", F::serif, {"Cormorant Garamond", "Noto Serif"}, 700},
             Row{"en", F::pixel, {"Press Start 2P", "Noto Sans"}, 400},
             Row{"de", F::a500, {"TopazA500", "Noto Sans"}, 400},
             Row{"xx", F::sans, {"Onest", "Noto Sans"}, 700},  // not in the table: Latin defaults
         }) {
        const TextStyle s = AppTextStyles::spokenFontForLanguage(r.language, r.face);
        EXPECT_EQ(s.font.families(), r.families) << r.language;
        EXPECT_EQ(s.weight, r.weight) << r.language;
        // The weight is held twice, in the style and in its QFont, and the two must not drift
        // apart.
        EXPECT_EQ(s.font.weight(), r.weight) << r.language;
    }
    // An explicit weight wins over the default of 700.
    EXPECT_EQ(AppTextStyles::spokenFontForLanguage("en", F::sans, 300).weight, 300);
}

TEST(AppTextStyles, AssistantFaceAndItsSystemStandIn) {
    test::guiApp();
    const VexaFace en = AppTextStyles::vexaFaceFor("en", F::sans, "Lintra_2026");
    // The list holds the weights the face offers: Quicksand has 400 and 700, while the pixel face
    // below has 400 alone.
    EXPECT_EQ(en, (VexaFace{"Quicksand", "Latn", {400, 700}, "Noto Sans"}));
    EXPECT_EQ(AppTextStyles::vexaFaceFor("ar", F::sans, "Lintra_2026").family, "IBM Plex Sans Arabic");
    EXPECT_EQ(AppTextStyles::vexaFaceFor("ja", F::serif, "elegant").standIn, "Noto Serif CJK JP");
    EXPECT_EQ(AppTextStyles::vexaFaceFor("fr", F::pixel, "8bit"), (VexaFace{"Press Start 2P", "Latn", {400}, "Noto Sans"}));
    EXPECT_EQ(AppTextStyles::vexaFaceStyle(en, 400).font.families(), (QStringList{"Quicksand", "Noto Sans"}));
    const TextStyle system = AppTextStyles::vexaSystemFontFor(en, 700);
    EXPECT_EQ(system.font.families(), QStringList{"Noto Sans"});
    EXPECT_EQ(system.weight, 700);
}

TEST(AppTextStyles, InterfaceFamiliesFollowTheActiveLocale) {
    test::guiApp();
    AppTextStyles styles;
    // Before any locale tag is set, the Latin families apply.
    EXPECT_EQ(styles.uiFontFamilies(), (QStringList{"Onest", "Noto Sans"}));
    styles.setActiveLocaleTag("ja");
    EXPECT_EQ(styles.uiFontFamilies(), (QStringList{"Zen Kaku Gothic Antique", "Noto Sans CJK JP"}));
    styles.setActiveLocaleTag("zh-TW");
    EXPECT_EQ(styles.uiFontFamilies(), (QStringList{"Noto Sans TC", "Noto Sans CJK TC"}));
    styles.setActiveLocaleTag("ar");
    const TextStyle header = styles.uiToken(UiFontToken::header, Qt::red, 17.5, 1.2);
    EXPECT_EQ(header.family(), "IBM Plex Sans Arabic");
    EXPECT_DOUBLE_EQ(header.size, 17.5);
    // QFont takes whole pixels, so 17.5 becomes 18 there, while the style's own size keeps the
    // exact 17.5.
    EXPECT_EQ(header.font.pixelSize(), 18);
    EXPECT_EQ(header.weight, 700);
    EXPECT_EQ(header.color, QColor(Qt::red));
    EXPECT_DOUBLE_EQ(header.letterSpacing, 1.2);
    EXPECT_EQ(styles.uiToken(UiFontToken::infotext, Qt::black).weight, 400);
    // The last argument sets the weight, as the 1.2 above set the letter spacing.
    EXPECT_EQ(styles.uiToken(UiFontToken::value, Qt::black, 14, 0, 0, 400).weight, 400);

    // The theme is built after the tag became "ar", so its styles carry the Arabic family although
    // no locale is passed here.
    const TextTheme theme = styles.materialTextTheme(Qt::blue);
    EXPECT_DOUBLE_EQ(theme.displayLarge.size, 57);
    EXPECT_DOUBLE_EQ(theme.bodyMedium.size, 14);
    EXPECT_DOUBLE_EQ(theme.labelSmall.size, 11);
    EXPECT_EQ(theme.bodyLarge.color, QColor(Qt::blue));
    EXPECT_EQ(theme.titleMedium.family(), "IBM Plex Sans Arabic");
}

TEST(AppTextStyles, AudienceBootAppliesLocaleDesignAndMotion) {
    test::guiApp();
    test::TestEngine e;
    // One call must reach the text styles, the locale settings, the theme selection and the motion
    // timing. The lower-case "zh-tw" is stored in its canonical form, "zh-TW".
    applyAudienceLocaleAndTheme(e.container, "zh-tw", "dark", "elegant");
    EXPECT_EQ(appTextStyles(e.container).activeLocaleTag(), "zh-TW");
    EXPECT_EQ(localeSettings(e.container).currentLocale(), AppLocale::zhTw);
    EXPECT_EQ(appTextStyles(e.container).activeDesignThemeId(), "elegant");
    EXPECT_EQ(e.container.read(themeSelectionProvider).state(), (ThemeSelection{"dark", "elegant"}));
    EXPECT_EQ(animationDuration(e.container), 620);  // elegant moves calmly
    // A second call on the same container replaces the first result: the duration goes from 620 to
    // 440, and the curve becomes the strong overshoot.
    applyAudienceLocaleAndTheme(e.container, "en", "light", "kids");
    EXPECT_EQ(animationDuration(e.container), 440);
    EXPECT_EQ(columnReorderSlideCurve(e.container), (SlideCurve{SlideCurve::Kind::overshoot, 2.8}));
}

class PrefetcherTest : public ::testing::Test {
protected:
    // Members are built in the order they are declared, so this one creates the application before
    // the server and the engine exist. Keep it first. Destruction runs the other way, so the
    // engine goes before the server and the folder it uses.
    struct AppFirst {
        AppFirst() { test::guiApp(); }
    } appFirst;
    QTemporaryDir dir;
    test::LocalHttpServer server;
    test::TestEngine engine;

    // Hash and size are computed from the bytes the server will hand out, so the catalog entry
    // describes exactly that file.
    static FontCatalogEntry entry(const QString& family, const QString& file, const QByteArray& bytes) {
        return {family, 400, false, file, QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex(), bytes.size()};
    }
    // The downloads are real network round trips on this machine; wait for them, not for timers.
    static bool waitUntil(const std::function<bool()>& done) {
        // Runs the event loop for at most ten seconds of real time, in passes of up to 20 ms,
        // since downloads progress only while events are processed. The condition is tested once
        // more at the end, so a timeout returns false and the caller's ASSERT stops the test.
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < 10'000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return done();
    }
};

TEST_F(PrefetcherTest, LoadsTheFacesOfLiveColumnsAndRetriesAfterFiveMinutes) {
    QFile f("/usr/share/fonts/truetype/noto/NotoSansThai-Regular.ttf");
    // Needs this Noto font installed on the machine; without its bytes nothing after this point
    // makes sense, hence ASSERT.
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray ttf = f.readAll();
    // The Thai column's assistant face is its spoken family; publish it under that name.
    FontCatalog catalog({entry("IBM Plex Sans Thai", "thai.ttf", ttf)});
    // The config goes in before the prefetcher is first read from the container.
    engine.container.read(fontLoadingConfigProvider).config =
        FontLoadingConfig{dir.path() + "/vexa_fonts", QUrl(server.baseUrl()), catalog};
    auto& prefetcher = engine.container.read(vexaFontPrefetcherProvider);

    // The host does not have the file yet: the first try fails, the face stays on its stand-in.
    prefetcher.setNeeded({"th", "en", ""}, F::sans, "Lintra_2026");
    // Wanted lists what the columns need, whether or not it can be had. Only the Thai family is in
    // the catalog, which is why the server sees one request and not three.
    EXPECT_EQ(prefetcher.wanted(), (QSet<QString>{"IBM Plex Sans Thai", "Quicksand", "Onest"}));
    auto& fonts = engine.container.read(fontServiceProvider);
    // The request count rises before the reply has been dealt with, so the test also waits for the
    // fetch to end; otherwise the empty ready set below would prove nothing.
    ASSERT_TRUE(waitUntil([&] { return server.requests() == 1 && !fonts.isFetching("IBM Plex Sans Thai"); }));
    EXPECT_TRUE(prefetcher.ready().state().isEmpty());

    server.put("/fonts/thai.ttf", {200, ttf});
    // Stops one millisecond short of the recheck, when no new request may have been made; the next
    // millisecond sets off the retry, which now finds the file.
    engine.scheduler.advance(VexaFontPrefetcher::kRecheckMs - 1);
    EXPECT_EQ(server.requests(), 1);
    engine.scheduler.advance(1);
    ASSERT_TRUE(waitUntil([&] { return prefetcher.ready().state().contains("IBM Plex Sans Thai"); }));
    EXPECT_EQ(server.requests(), 2);

    // Loaded faces are not fetched again at the next check.
    engine.scheduler.advance(VexaFontPrefetcher::kRecheckMs);
    // Gives pending events a chance to run before the count is read again.
    QCoreApplication::processEvents();
    EXPECT_EQ(server.requests(), 2);
}

}  // namespace
}  // namespace lintra

namespace lintra {
namespace {

TEST(AppTextStyles, BootPutsTheFontCacheUnderTheSupportRoot) {
    test::guiApp();
    QTemporaryDir root;
    test::TestEngine e;
    // The paths must be replaced before boot configures the fonts, as the cache folder is derived
    // from them. The lambda holds root by reference, so root is declared before the engine.
    e.container.overrideWith(appStoragePathsProvider, [&](Container&) {
        return std::make_unique<AppStoragePaths>(StorageRoots{root.path() + "/support", root.path() + "/docs"});
    });
    configureFontLoadingAtBoot(e.container);
    const auto& config = e.container.read(fontServiceProvider).config();
    EXPECT_EQ(config.cacheDir, QDir::cleanPath(root.path() + "/support/vexa_fonts"));
    // The temporary root starts out empty, so an existing folder shows that boot created it.
    EXPECT_TRUE(QDir(config.cacheDir).exists());

    // An unknown support root means no cache at all, never a folder somewhere else.
    test::TestEngine bare;
    // A separate engine keeps the first cache folder out of this case; the default StorageRoots
    // stands for the unknown root.
    bare.container.overrideWith(appStoragePathsProvider,
                                [](Container&) { return std::make_unique<AppStoragePaths>(StorageRoots{}); });
    configureFontLoadingAtBoot(bare.container);
    EXPECT_TRUE(bare.container.read(fontServiceProvider).config().cacheDir.isEmpty());
}

}  // namespace
}  // namespace lintra
