/*
 * Drives the font catalog, cache and loading service against a local HTTP server and real
 * temporary folders. The fixture makes the application object, the server, the network manager and
 * the container. A test puts an answer on the server under "/fonts/" plus the catalog path, builds
 * a cache or service over a folder and waits for its coroutine; the answer must be put first,
 * since a path without one gets a 404. Results are read from the returned bytes, the files left in
 * the folder and the server's request count.
 */
#include "app/infrastructure/fonts/font_cache.h"
#include "app/infrastructure/fonts/font_service.h"
#include "tests/app/infrastructure/fonts/local_http_server.h"
#include "tests/support/fake_scheduler.h"
#include "tests/support/full_tmpfs.h"

#include <QCoro/QCoroTask>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QNetworkAccessManager>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

namespace lintra {
namespace {

// A process can have one application object, so the first call makes it and later calls return the
// same one. The arguments are static because QGuiApplication keeps referring to argc and argv for
// as long as it lives.
QGuiApplication& qtApp() {
    static int argc = 1;
    static char name[] = "fonts_cache_test";
    static char* argv[] = {name, nullptr};
    static auto* app = new QGuiApplication(argc, argv);  // kept to the end of the process
    return *app;
}

// 64 lower-case hex digits, the form the catalog accepts; the catalog test below has an upper-case
// digest left out.
QByteArray sha(const QByteArray& b) { return QCryptographicHash::hash(b, QCryptographicHash::Sha256).toHex(); }

// Digest and length are taken from the bytes given, so the entry matches exactly that content. A
// test makes a mismatch by serving or storing other bytes.
FontCatalogEntry entryFor(const QString& family, const QString& file, const QByteArray& bytes) {
    return FontCatalogEntry{family, 400, false, file, sha(bytes), bytes.size()};
}

class FontCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        // appFirst has made the application already, so this returns the existing object.
        qtApp();
        ASSERT_TRUE(dir.isValid());
        scheduler = std::make_unique<test::FakeScheduler>();
        engine = std::make_unique<Container>(*scheduler);
    }

    // Calls share one folder, so a second cache made here stands for the next start of the
    // application.
    FontCache makeCache() { return makeCacheIn(dir.path() + "/vexa_fonts"); }
    // The base URL ends in "/fonts/", which is why the answers are put under that prefix.
    FontCache makeCacheIn(const QString& folder) { return FontCache(folder, QUrl(server.baseUrl()), network, logger()); }
    AppLogger logger() { return appLog(*engine).get("ui.fonts"); }
    // Hidden files are listed too, so a temporary file left under a dot name would show. A folder
    // that does not exist gives an empty list.
    QStringList cacheFiles() const { return QDir(dir.path() + "/vexa_fonts").entryList(QDir::Files | QDir::Hidden); }

    // The application object must exist before the server and the network manager are made.
    struct AppFirst {
        AppFirst() { qtApp(); }
    } appFirst;
    QTemporaryDir dir;
    test::LocalHttpServer server;
    QNetworkAccessManager network;
    // Declared before the engine, which is built on it and so is destroyed first.
    std::unique_ptr<test::FakeScheduler> scheduler;
    std::unique_ptr<Container> engine;
};

TEST_F(FontCacheTest, AcceptedFileIsKeptUnderItsDigestAndNeverFetchedAgain) {
    const QByteArray good = "pretend-font-bytes-0123456789";
    const auto entry = entryFor("Onest", "onest/Onest-Regular.ttf", good);
    server.put("/fonts/onest/Onest-Regular.ttf", {200, good});

    {
        auto cache = makeCache();
        auto got = QCoro::waitFor(cache.fetch(entry));
        ASSERT_TRUE(got);
        EXPECT_EQ(*got, good);
        // The cached name comes from the digest, not from the catalog path: neither "onest" nor
        // the file's own name appears in it.
        EXPECT_EQ(cacheFiles(), QStringList{QString::fromLatin1(sha(good)) + ".ttf"});
        QFile f(cache.pathOf(entry));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), good);
    }
    EXPECT_EQ(server.requests(), 1);

    // Next start: a new cache over the same folder answers from disk, without a request.
    auto again = makeCache();
    auto second = QCoro::waitFor(again.fetch(entry));
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, good);
    // The count is still 1, so the second fetch was answered without the server.
    EXPECT_EQ(server.requests(), 1);
}

TEST_F(FontCacheTest, DownloadsThatDoNotMatchTheCatalogAreRejectedAndNotKept) {
    const QByteArray good = "the-real-font-file-bytes";
    struct Row {
        const char* name;
        test::LocalHttpServer::Answer answer;
    };
    QByteArray sameLengthOtherBytes = good;
    // Changes one byte and keeps the length, so the digest alone can tell this answer from the
    // right one.
    sameLengthOtherBytes[3] = 'X';
    // The server error row carries the right bytes with status 500, so the status has to be enough
    // for a rejection. The longer and shorter rows differ from the catalog in length as well as
    // digest.
    const Row rows[] = {
        {"digest", {200, sameLengthOtherBytes}},
        {"shorter", {200, good.left(good.size() - 1)}},
        {"longer", {200, good + "!"}},
        {"much longer", {200, good.repeated(1000)}},
        {"not found", {404, "missing"}},
        {"server error", {500, good}},
        {"empty", {200, ""}},
    };
    int i = 0;
    for (const Row& r : rows) {
        // A path of its own for each row keeps the answers and requests apart.
        const QString file = QStringLiteral("f%1.ttf").arg(i++);
        server.put("/fonts/" + file, r.answer);
        auto cache = makeCache();
        auto got = QCoro::waitFor(cache.fetch(entryFor("Onest", file, good)));
        EXPECT_FALSE(got) << r.name;
        // The rows share one cache folder, so anything a row left behind would also show in the
        // rows after it.
        EXPECT_TRUE(cacheFiles().isEmpty()) << r.name << ": " << cacheFiles().join(",").toStdString();
    }
    // One request per row: a rejected download is not tried again within the same fetch.
    EXPECT_EQ(server.requests(), int(std::size(rows)));
}

TEST_F(FontCacheTest, ABadCachedCopyIsDeletedNotLoadedAndFetchedAnew) {
    const QByteArray good = "verified-font";
    const auto entry = entryFor("Hind", "hind/Hind-Bold.ttf", good);
    server.put("/fonts/hind/Hind-Bold.ttf", {200, good});
    auto cache = makeCache();
    // Opening a file for writing does not create its folder, and this cache has stored nothing yet
    // that would have made it.
    QDir().mkpath(cache.dir());
    // Three kinds of damage: the right length of 13 bytes with a different last one, a shorter
    // file, and an empty file.
    for (const QByteArray& bad : {QByteArray("verified-fonX"), QByteArray("short"), QByteArray()}) {
        QFile f(cache.pathOf(entry));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bad);
        f.close();
        // readVerified gives nothing and also removes the bad file, so the path is free for the
        // next round and for the download.
        EXPECT_FALSE(cache.readVerified(entry));
        EXPECT_FALSE(QFile::exists(cache.pathOf(entry)));
    }
    auto got = QCoro::waitFor(cache.fetch(entry));
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, good);
    EXPECT_TRUE(cache.readVerified(entry));
    // The three failed reads made no request; the one counted here is the fetch after the loop.
    EXPECT_EQ(server.requests(), 1);
}

TEST_F(FontCacheTest, APipeAFolderOrADeviceLinkAtTheCachedCopyIsNeverReadAndTheDownloadStillLoads) {
    const QByteArray good = "verified-font";
    const auto entry = entryFor("Hind", "hind/Hind-Bold.ttf", good);
    server.put("/fonts/hind/Hind-Bold.ttf", {200, good});
    struct Case {
        const char* name;
        // Puts the special object at the path it is given and tells whether that worked.
        std::function<bool(const QString&)> make;
        bool replaced;  // the download takes its place in the cache
    };
    const Case cases[] = {
        {"a pipe", [](const QString& p) { return ::mkfifo(QFile::encodeName(p).constData(), 0600) == 0; }, true},
        {"a link to /dev/zero", [](const QString& p) { return ::symlink("/dev/zero", QFile::encodeName(p).constData()) == 0; },
         true},
        {"a folder", [](const QString& p) { return QDir().mkdir(p); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder of its own for each case, so that what one leaves at the cached path does not
        // stand in the way of the next.
        QTemporaryDir folder;
        auto cache = makeCacheIn(folder.path());
        ASSERT_TRUE(c.make(cache.pathOf(entry)));
        // Opening a pipe that has no writer would block, and /dev/zero has no end, so a plain read
        // of the path would hang the test here instead of failing it.
        EXPECT_FALSE(cache.readVerified(entry));
        auto got = QCoro::waitFor(cache.fetch(entry));
        ASSERT_TRUE(got);
        EXPECT_EQ(*got, good);
        // The pipe and the link give way to the downloaded file, which can then be read back. The
        // folder stays where it is: the fetch still returns the bytes, but the cache holds no
        // copy.
        EXPECT_EQ(bool(cache.readVerified(entry)), c.replaced);
    }
}

TEST_F(FontCacheTest, OnAFullDiskTheDownloadStillLoadsAndNoPartOfItIsLeftInTheCache) {
    LINTRA_FULL_TMPFS_OR_SKIP(disk);
    // 14 bytes repeated 64 times make 896 bytes of content to be written.
    const QByteArray good = QByteArray("verified-font-").repeated(64);
    const auto entry = entryFor("Hind", "hind/Hind-Bold.ttf", good);
    server.put("/fonts/hind/Hind-Bold.ttf", {200, good});
    auto cache = makeCacheIn(disk.filePath("vexa_fonts"));
    // Made while there is still room, so that the lack of space strikes at writing the file and
    // not at making the folder.
    QDir().mkpath(cache.dir());
    ASSERT_TRUE(disk.fill());
    auto got = QCoro::waitFor(cache.fetch(entry));
    // A copy that cannot be stored does not fail the fetch: the verified bytes are returned all
    // the same.
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, good);
    // Hidden and system entries are listed as well, so that a partly written temporary file is not
    // overlooked.
    EXPECT_TRUE(QDir(cache.dir()).entryList(QDir::Files | QDir::Hidden | QDir::System).isEmpty())
        << QDir(cache.dir()).entryList(QDir::Files | QDir::Hidden).join(",").toStdString();

    disk.drain();
    // The same cache object is used again, so the failed attempt to store must not keep it from
    // storing later.
    ASSERT_TRUE(QCoro::waitFor(cache.fetch(entry)));
    EXPECT_TRUE(cache.readVerified(entry)) << "kept once there is room";
}

TEST_F(FontCacheTest, CatalogPathsNeverLeaveTheHost) {
    auto cache = makeCache();
    // The content does not matter here: urlOf is asked about the path, and nothing is fetched.
    const QByteArray b = "x";
    EXPECT_TRUE(cache.urlOf(entryFor("A", "a/b.ttf", b)).isValid());
    EXPECT_EQ(cache.urlOf(entryFor("A", "a/b.ttf", b)).toString(), server.baseUrl() + "a/b.ttf");
    // Covers parent steps, absolute paths, other hosts, backslashes, an empty path, an empty
    // segment, percent-encoding and a query. "%2e%2e" is ".." once decoded, so looking for plain
    // dots would not be enough.
    for (const char* p : {"../b.ttf", "a/../../b.ttf", "/etc/passwd", "http://elsewhere/x.ttf", "//elsewhere/x.ttf",
                          "a\\b.ttf", "", "a//b.ttf", "a/%2e%2e/b.ttf", "a/b.ttf?x=1"}) {
        EXPECT_FALSE(cache.urlOf(entryFor("A", p, b)).isValid()) << p;
    }
}

TEST(FontCatalog, EntriesThatCannotBeCheckedAreLeftOut) {
    // Any 64 lower-case hex digits have the right form; there is no file behind them, as parsing
    // compares no content.
    const QByteArray digest(64, 'a');
    const QByteArray json = R"({"fonts": [
        {"family": "Good", "weight": 700, "file": "good/Good-Bold.ttf", "sha256": ")" + digest + R"(", "length": 1234},
        {"family": "NoDigest", "file": "a.ttf", "sha256": null, "length": 10},
        {"family": "ShortDigest", "file": "a.ttf", "sha256": "abcd", "length": 10},
        {"family": "UpperDigest", "file": "a.ttf", "sha256": ")" + digest.toUpper() + R"(", "length": 10},
        {"family": "NoLength", "file": "a.ttf", "sha256": ")" + digest + R"("},
        {"family": "Escapes", "file": "../a.ttf", "sha256": ")" + digest + R"(", "length": 10},
        {"file": "a.ttf", "sha256": ")" + digest + R"(", "length": 10},
        "not an object"
    ]})";
    QStringList problems;
    const auto catalog = FontCatalog::fromJson(json, &problems);
    // A bad entry costs itself and not the whole catalog: the good one beside it is kept.
    ASSERT_EQ(catalog.entries().size(), 1);
    EXPECT_EQ(catalog.entries()[0], (FontCatalogEntry{"Good", 700, false, "good/Good-Bold.ttf", digest, 1234}));
    // Eight elements less the good one: each of the seven left out adds one problem, the one that
    // is not an object included.
    EXPECT_EQ(problems.size(), 7);
    // The list of problems is optional. Input that is not JSON, or whose "fonts" is not a list,
    // gives an empty catalog.
    EXPECT_TRUE(FontCatalog::fromJson("not json").entries().isEmpty());
    EXPECT_TRUE(FontCatalog::fromJson(R"({"fonts": 3})").entries().isEmpty());
    // The built-in catalog parses; what it holds is checked the same way.
    for (const auto& e : builtInFontCatalog().entries()) EXPECT_EQ(e.sha256.size(), 64);
}

// A face's subsets are merged into its own file by the build: a family's files are its own only.
TEST(FontCatalog, AFamilysFilesLeaveOutTheSubsetsMergedIntoThem) {
    const QByteArray a(64, 'a'), b(64, 'b'), c(64, 'c');
    const QByteArray json = R"({"fonts": [
        {"family": "Face", "weight": 400, "file": "face/face-latin-400.woff2", "sha256": ")" + a + R"(", "length": 10},
        {"family": "Face", "weight": 400, "file": "face/face-latin-ext-400.woff2", "sha256": ")" + b + R"(", "length": 10, "subset": "latin-ext"},
        {"family": "Face", "weight": 700, "file": "face/face-latin-700.woff2", "sha256": ")" + c + R"(", "length": 10}
    ]})";
    // The second entry has the same family and weight as the first and differs by its "subset"
    // field, which marks it as merged into that face.
    const auto catalog = FontCatalog::fromJson(json);
    ASSERT_EQ(catalog.entries().size(), 3);
    EXPECT_EQ(catalog.entries()[1].subset, QStringLiteral("latin-ext"));
    QStringList files;
    for (const auto& e : catalog.forFamily(QStringLiteral("Face"))) files << e.file;
    // entries() still holds all three, while forFamily leaves out the latin-ext one and keeps the
    // order of the catalog.
    EXPECT_EQ(files, (QStringList{"face/face-latin-400.woff2", "face/face-latin-700.woff2"}));
    // Every subset the application ships belongs to a face it ships.
    for (const auto& e : builtInFontCatalog().entries()) {
        // Entries without a subset are faces themselves and need no partner.
        if (e.subset.isEmpty()) continue;
        const auto own = builtInFontCatalog().forFamily(e.family);
        // forFamily gives no merged subsets, so a match is a face's own file; weight is what is
        // compared, not style.
        EXPECT_TRUE(std::any_of(own.begin(), own.end(), [&](const FontCatalogEntry& f) { return f.weight == e.weight; }))
            << e.file.toStdString();
    }
}

TEST_F(FontCacheTest, ServiceLoadsAVerifiedFontOnceAndAnswersFromTheCacheOnTheNextStart) {
    // A real font is needed, because the service hands the bytes to Qt's font database, which
    // would refuse made-up ones.
    QFile src("/usr/share/fonts/truetype/noto/NotoSansThai-Regular.ttf");
    ASSERT_TRUE(src.open(QIODevice::ReadOnly)) << "fonts-noto-core is needed";
    const QByteArray ttf = src.readAll();
    FontCatalog catalog({entryFor("Noto Sans Thai", "thai/NotoSansThai-Regular.ttf", ttf)});
    server.put("/fonts/thai/NotoSansThai-Regular.ttf", {200, ttf});
    const FontLoadingConfig config{dir.path() + "/vexa_fonts", QUrl(server.baseUrl()), catalog};

    {
        // The block ends the first service before the restarted one is made over the same folder.
        FontService service(config, logger());
        EXPECT_FALSE(service.loadCached("Noto Sans Thai"));  // nothing cached yet, no request
        EXPECT_EQ(server.requests(), 0);
        int announced = 0;
        auto sub = service.loadedFamilies().listen([&](auto&, auto&) { ++announced; });
        EXPECT_TRUE(QCoro::waitFor(service.ensureFamily("Noto Sans Thai")));
        EXPECT_TRUE(service.isLoaded("Noto Sans Thai"));
        // Loading the family is announced to listeners once.
        EXPECT_EQ(announced, 1);
        // The family is loaded already, so this succeeds without a request; a family the catalog
        // does not have gives false, also without one. That leaves the count below at 1.
        EXPECT_TRUE(QCoro::waitFor(service.ensureFamily("Noto Sans Thai")));
        EXPECT_FALSE(QCoro::waitFor(service.ensureFamily("Not In Catalog")));
        EXPECT_EQ(server.requests(), 1);
    }
    FontService restarted(config, logger());
    // loadCached alone is enough now: the verified file is in the folder from the first run.
    EXPECT_TRUE(restarted.loadCached("Noto Sans Thai"));
    EXPECT_EQ(server.requests(), 1);

    // Without a cache folder nothing is downloaded.
    FontService noCache(FontLoadingConfig{QString(), QUrl(server.baseUrl()), catalog}, logger());
    // The server could still answer this path, so the unchanged count shows that the missing
    // folder is what prevents the download.
    EXPECT_FALSE(QCoro::waitFor(noCache.ensureFamily("Noto Sans Thai")));
    EXPECT_EQ(server.requests(), 1);
}

// The font database is the process's: a second window's engine takes the files the first one
// added as they are. Each addition would drop the font caches of the thread the windows draw from
// and have every text lay itself out again.
TEST_F(FontCacheTest, AFileOneEngineAddedIsTakenAsItIsByAnother) {
    QFile src("/usr/share/fonts/truetype/noto/NotoMusic-Regular.ttf");
    ASSERT_TRUE(src.open(QIODevice::ReadOnly)) << "fonts-noto-core is needed";
    const QByteArray ttf = src.readAll();
    QTemporaryDir shipped;
    ASSERT_TRUE(shipped.isValid());
    // The folder mirrors the catalog path: "music/NotoMusic-Regular.ttf" is looked up below the
    // shipped folder.
    QDir().mkpath(shipped.path() + "/music");
    QFile copy(shipped.path() + "/music/NotoMusic-Regular.ttf");
    ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
    copy.write(ttf);
    copy.close();
    FontCatalog catalog({entryFor("Noto Music", "music/NotoMusic-Regular.ttf", ttf)});
    // With no cache folder set, the fourth field is the one source of font files here, so no
    // download is involved.
    const FontLoadingConfig config{QString(), QUrl(server.baseUrl()), catalog, shipped.path()};
    int changes = 0;
    QObject watch;
    // The application object outlives this test while the lambda refers to a local counter; with
    // watch as its context, the connection ends when watch goes out of scope.
    QObject::connect(qGuiApp, &QGuiApplication::fontDatabaseChanged, &watch, [&] { ++changes; });

    FontService first(config, logger());
    ASSERT_TRUE(first.loadCached("Noto Music"));
    // Counted without running the event loop, so the signal has to arrive during loadCached
    // itself.
    EXPECT_EQ(changes, 1);
    FontService second(config, logger());
    int announced = 0;
    auto sub = second.loadedFamilies().listen([&](auto&, auto&) { ++announced; });
    EXPECT_TRUE(second.loadCached("Noto Music"));
    // The second service tells its own listeners that the family is loaded, although the font
    // database did not change.
    EXPECT_EQ(announced, 1);
    // The catalog's one family is loaded already, so this must not add the file again either.
    second.loadEveryFamily();
    EXPECT_EQ(changes, 1) << "nothing new to tell";
}

TEST_F(FontCacheTest, ClosingTheEngineDuringADownloadEndsItCleanly) {
    const QByteArray good = "never-arrives";
    FontCatalog catalog({entryFor("Stalled", "stalled.ttf", good)});
    // The last field holds the request: the server takes it and does not answer, so the download
    // is still open when the service goes.
    server.put("/fonts/stalled.ttf", {200, good, -1, true});
    auto service = std::make_unique<FontService>(
        FontLoadingConfig{dir.path() + "/vexa_fonts", QUrl(server.baseUrl()), catalog}, logger());
    // result starts as true, so the final check can pass after a finish only if the callback
    // really reported false.
    bool finished = false, result = true;
    auto task = service->ensureFamily("Stalled");
    // The callback refers to the locals above, which outlive both the service and the wait below.
    task.then([&](bool r) {
        finished = true;
        result = r;
    });
    QElapsedTimer waited;
    waited.start();
    // Waiting on the task would block, as it gets no answer. Events are run by hand until the
    // request has reached the server, for at most ten seconds.
    while (server.requests() == 0 && waited.elapsed() < 10'000)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    ASSERT_EQ(server.requests(), 1);
    // Makes sure that the service is destroyed in the middle of a download and not before or after
    // it.
    EXPECT_TRUE(service->isFetching("Stalled"));
    service.reset();
    // Up to 200 ms more of event handling give late network callbacks the chance to run after the
    // service is gone.
    waited.restart();
    while (!finished && waited.elapsed() < 200)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    // The download either ends without a font or never resumes; it never writes or crashes.
    EXPECT_TRUE(!finished || !result);
    // An interrupted download must leave neither a font nor a partial file behind.
    EXPECT_TRUE(cacheFiles().isEmpty());
}

}  // namespace
}  // namespace lintra
