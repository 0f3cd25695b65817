/*
 * Drives the JSON-backed settings repository against real files in temporary folders, then checks
 * its parsing and migration helpers directly. A fixture test typically places bytes at the
 * settings path, runs load, save or reset to its end through a blocking wait, and inspects the
 * returned record, the files on disk and the captured log records. The fixture's helpers build a
 * new repository for each call, so what one call leaves for the next is on disk and not in a
 * repository object. Captured records pile up for the length of a test, so tests clear them before
 * a step whose messages would otherwise mix with earlier ones.
 */
#include "app/features/settings/repository/settings_repository.h"

#include "app/domain/settings/json_rules.h"
#include "app/features/settings/repository/settings_file_writer.h"
#include "tests/app/domain/settings/settings_printers.h"
#include "tests/support/fake_scheduler.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <unistd.h>

using namespace lintra;
using Json = nlohmann::ordered_json;

namespace {

// Decodes as UTF-8 because some expected texts go beyond ASCII, such as the arrow in "v0 → v6" and
// the tick in a device label. Latin-1 decoding would turn each of those into several characters
// and the comparisons would fail.
QString q(const char* s) { return QString::fromUtf8(s); }

// Waiting on a task runs an event loop, which wants the application object; kept to the end.
class QtApplication : public ::testing::Environment {
public:
    void SetUp() override {
        // Static because QCoreApplication keeps referring to argc and argv for as long as it
        // exists, which is long after SetUp returns.
        static int argc = 1;
        static char name[] = "settings_repository_test";
        static char* argv[] = {name, nullptr};
        // Qt allows one application object per process, so an instance that is already there is
        // reused.
        if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    }
};
// Registered while globals are initialised, so it is in place before the tests run. GoogleTest
// takes ownership of the environment; the pointer exists just to make the registration happen.
[[maybe_unused]] ::testing::Environment* const qtApplication = ::testing::AddGlobalTestEnvironment(new QtApplication);

// Waits for a task and passes its failure on; QCoro::waitFor alone never returns from one that throws.
template <typename T>
T await(QCoro::Task<T> task) {
    std::exception_ptr failure;
    // The coroutine reaches the task and the failure slot through this closure's references, so
    // all of them must stay alive until waitFor returns; as locals of a blocking function they do.
    auto caught = [&]() -> QCoro::Task<std::optional<T>> {
        try {
            co_return co_await std::move(task);
        } catch (...) {
            failure = std::current_exception();
        }
        // Reached after a failure, where there is no T to return; the optional also spares T from
        // needing a default constructor.
        co_return std::nullopt;
    };
    std::optional<T> result = QCoro::waitFor(caught());
    // Must come before the dereference below: after a failure the result is an empty optional.
    if (failure) std::rethrow_exception(failure);
    return std::move(*result);
}

// Overload for tasks without a value. The exception is carried out the same way, but with nothing
// to return no optional is needed.
void await(QCoro::Task<> task) {
    std::exception_ptr failure;
    auto caught = [&]() -> QCoro::Task<> {
        try {
            co_await std::move(task);
        } catch (...) {
            failure = std::current_exception();
        }
    };
    QCoro::waitFor(caught());
    if (failure) std::rethrow_exception(failure);
}

QByteArray fixture(const char* name) {
    QFile f(QStringLiteral(LINTRA_SETTINGS_FIXTURES "/") + QString::fromLatin1(name));
    // A failed open marks the test as failed but does not stop it; the caller then gets empty
    // bytes. ASSERT_TRUE cannot be used here, as it needs a function returning void.
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    return f.readAll();
}

class SettingsFileTest : public ::testing::Test {
protected:
    SettingsFileTest() {
        // Logging is started at trace level so that low-level records, such as the debug message
        // for a missing file, reach the subscriber below.
        QCoro::waitFor(appLog(c_).init(QStringLiteral("settings-test"), LogLevel::trace, {}, logDir_.path()));
        appLog(c_).subscribe([this](const LogRecord& r) {
            // Other loggers are filtered out, because some tests check records by position or
            // count them and a stray message would shift the result.
            if (r.loggerName == QLatin1String(kSettingsPersistenceLogger)) logs_.push_back(r);
        });
    }

    // Has to match the folder the repository derives from paths_. Nothing in the fixture creates
    // it up front: put() or a save does, so a test can tell that a load alone wrote nothing.
    QString root() const { return support_.path() + QStringLiteral("/g3"); }
    QString path() const { return root() + QStringLiteral("/settings.json"); }
    QString broken() const { return path() + QStringLiteral(".broken"); }

    // The locale is handed over as a callback that holds its own copy, so it does not depend on
    // this function's argument staying alive.
    JsonFileSettingsRepository repo(QString locale = QStringLiteral("en-US")) {
        return JsonFileSettingsRepository(appLog(c_).get(QString::fromLatin1(kSettingsPersistenceLogger)), paths_,
                                          [locale] { return locale; });
    }
    // The temporary repository lives to the end of the full expression, and await blocks inside
    // it, so the load never outlives the object it runs on.
    Settings load(QString locale = QStringLiteral("en-US")) { return await(repo(locale).load()); }
    void save(const Settings& s) { await(repo().save(s)); }
    Settings reset(QString locale = QStringLiteral("en-US")) { return await(repo(locale).reset()); }

    // Creates the parent folder when needed and replaces earlier bytes, so looped tests can reuse
    // one path. A failed ASSERT leaves this helper only, not the calling test.
    void put(const QString& file, const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    // A file that is missing or cannot be opened gives the same empty bytes as an empty file, so
    // existence has to be checked on its own.
    QByteArray contents(const QString& file) const {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Hidden entries are included so that a leftover dot file would show up too. A folder that
    // does not exist yields an empty list.
    QStringList entries() const { return QDir(root()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden); }

    // Returns the first match, or null if there is none. The pointer refers into logs_, so it is
    // valid only until the vector is cleared or another record arrives; look it up again after a
    // further load.
    const LogRecord* findLog(LogLevel level, const QString& prefix) const {
        for (const auto& r : logs_) {
            if (r.level == level && r.message.startsWith(prefix)) return &r;
        }
        return nullptr;
    }
    int countLogs(LogLevel level) const {
        int n = 0;
        for (const auto& r : logs_) n += r.level == level ? 1 : 0;
        return n;
    }

    test::FakeScheduler sched_;
    // Built from sched_, so it must stay declared after it; members are initialised in declaration
    // order.
    Container c_{sched_};
    QTemporaryDir support_;
    QTemporaryDir documents_;
    QTemporaryDir logDir_;
    // Reads the paths of the two temporary folders while being initialised, so it has to be
    // declared after them.
    AppStoragePaths paths_{StorageRoots{support_.path(), documents_.path()}};
    std::vector<LogRecord> logs_;
};

}  // namespace

// Goes through QLocale and seedingTagOf, as the bare language would lose what decides the column:
// zh_CN and zh_TW share "zh" but must seed zh-cn and zh-tw. Region also separates es_MX (es-419)
// from es_ES, while sr_RS, which names no script, still ends at sr-cyrl. The "C" locale gives
// English.
TEST_F(SettingsFileTest, FirstStartKeepsTheScriptAndRegionOfTheSystemLocale) {
    const struct {
        const char* locale;  // as the system names it
        const char* first;
    } cases[] = {{"zh_CN", "zh-cn"}, {"zh_TW", "zh-tw"}, {"zh_HK", "zh-hk"}, {"zh_SG", "zh-cn"},
                 {"pt_BR", "pt-br"}, {"pt_PT", "pt-pt"}, {"es_MX", "es-419"}, {"es_ES", "es-ES"},
                 {"sr_RS", "sr-cyrl"}, {"ja_JP", "ja"},    {"en_US", "en"},    {"C", "en"}};
    for (const auto& c : cases) {
        const Settings s = load(seedingTagOf(QLocale(q(c.locale))));
        ASSERT_EQ(s.allColumns.size(), 2) << c.locale;
        EXPECT_EQ(s.allColumns[0].language, q(c.first)) << c.locale;
    }
}

// Here the tag goes to the repository directly. The second column is English unless the first
// already is, in which case it is Japanese: de-DE gives de and en, en-US gives en and ja. A
// language without a match, tlh, is treated as English.
TEST_F(SettingsFileTest, FirstStartSeedsColumnsFromThePlatformLocaleAndWritesNothing) {
    struct Case {
        const char* locale;
        const char* first;
        const char* second;
    } cases[] = {{"de-DE", "de", "en"}, {"en-US", "en", "ja"}, {"tlh-XX", "en", "ja"}, {"zh-Hant-TW", "zh-tw", "en"},
                 {"ja_JP", "ja", "en"}};
    for (const auto& c : cases) {
        const Settings s = load(q(c.locale));
        ASSERT_EQ(s.allColumns.size(), 2);
        EXPECT_EQ(s.allColumns[0].language, q(c.first)) << c.locale;
        EXPECT_EQ(s.allColumns[1].language, q(c.second)) << c.locale;
        // Ids count from 0 but display numbers from 1, so the second column has id 1 and displayN
        // 2, and the next free id is 2.
        EXPECT_EQ(s.allColumns[0].id, 0);
        EXPECT_EQ(s.allColumns[1].displayN, 2);
        EXPECT_EQ(s.nextColN, 2);
    }
    // Checked after all five loads: neither a settings file nor a temporary one may appear merely
    // from reading.
    EXPECT_TRUE(entries().isEmpty());
    ASSERT_GE(logs_.size(), 4u);
    // The log is not cleared between cases, so these four records belong to the first load, the
    // one for de-DE.
    EXPECT_EQ(logs_[0].message, q("load start"));
    EXPECT_EQ(logs_[1].message, q("root=") + root());
    EXPECT_EQ(logs_[2].message, q("load file=") + path());
    EXPECT_EQ(logs_[3].message, q("load no file; using system-seeded defaults"));
    EXPECT_EQ(logs_[3].level, LogLevel::debug);
}

TEST_F(SettingsFileTest, ALeftoverTemporaryFileIsNeverRead) {
    // The leftover is complete version 6 JSON, so a load that picked it up would return the dark
    // theme instead of the default light one.
    put(path() + q(".tmp"), R"({"theme":"dark","_schema_version":6})");
    EXPECT_EQ(load().theme, q("light"));
}

// Steps apply by stored version: below 4 the two modes are replaced, below 5 the left bumper
// leaves the cut bindings, below 6 speakReading becomes kana_only. So version 4 keeps its modes
// but loses the bumper, and version 5 keeps both. The two fixtures named v6_real and v6_text are
// expected to count as version 0: the stored marker decides, not the file name.
TEST_F(SettingsFileTest, EachOldVersionMigratesAndIsRewrittenAtVersion6) {
    struct Case {
        const char* file;
        const char* version;
        const char* sttMode;
        const char* translateMode;
        QStringList cutBindings;
    } cases[] = {
        {"settings_v0.json", "0", "RealtimeLive", "RealtimeTrOai", {"key:space", "pad:button:start"}},
        {"settings_v3.json", "3", "RealtimeLive", "RealtimeTrOai", {"key:space", "pad:button:start"}},
        {"settings_v4.json", "4", "FullSendLegacy", "TextIncrement", {"key:space", "pad:button:start"}},
        {"settings_v5.json", "5", "FullSendLegacy", "TextIncrement",
         {"pad:button:leftBumper", "key:space", "pad:button:start"}},
        {"settings_v6_real.json", "0", "RealtimeLive", "RealtimeTrOai", {"key:space", "pad:button:start"}},
        {"settings_v6_text.json", "0", "RealtimeLive", "RealtimeTrOai", {"key:space", "pad:button:start"}},
    };
    for (const auto& c : cases) {
        logs_.clear();
        put(path(), fixture(c.file));
        const Settings s = load();
        EXPECT_EQ(s.sttMode, q(c.sttMode)) << c.file;
        EXPECT_EQ(s.translateMode, q(c.translateMode)) << c.file;
        EXPECT_EQ(s.cutBindings, c.cutBindings) << c.file;
        EXPECT_EQ(s.speakReading, q("kana_only")) << c.file;
        // Everything else passes through untouched.
        EXPECT_EQ(s.theme, q("dark"));
        EXPECT_EQ(s.micActivationMode, q("talk/mute"));
        ASSERT_EQ(s.allColumns.size(), 2);
        EXPECT_EQ(s.allColumns[0].name, q("Host"));
        EXPECT_EQ(s.allColumns[0].persona, q("guide"));
        EXPECT_TRUE(s.allColumns[1].retired);
        EXPECT_EQ(s.nextColN, 9);
        EXPECT_EQ(s.gainDbForInput(q("usb#1")), -3.0);

        const auto* info = findLog(LogLevel::info, q("settings schema v"));
        ASSERT_TRUE(info) << c.file;
        EXPECT_EQ(info->message, q("settings schema v%1 → v6; migrating on disk").arg(q(c.version)));

        const Json written = Json::parse(contents(path()).toStdString());
        // The ordered JSON type keeps insertion order, so these two checks prove that the version
        // is the last member written. The size of 72 includes it, leaving 71 settings; a change in
        // what is written must be matched here.
        EXPECT_EQ(written.back(), 6);
        EXPECT_EQ(std::prev(written.end()).key(), "_schema_version");
        EXPECT_EQ(written.size(), 72u);
        // The record handed to the caller must be the one now on disk, or the next launch would
        // start from different settings.
        EXPECT_EQ(Settings::fromJson(written), s);
        EXPECT_FALSE(QFile::exists(path() + q(".tmp")));

        // The rewritten file is current: loading it again writes nothing.
        logs_.clear();
        // Equal bytes would not reveal a rewrite with the same content, so the missing migration
        // message is checked as well.
        const QByteArray after = contents(path());
        EXPECT_EQ(load(), s);
        EXPECT_EQ(contents(path()), after);
        EXPECT_FALSE(findLog(LogLevel::info, q("settings schema v")));
    }
}

// The expected values are ones a migration would have changed, such as per_kanji_gloss, which the
// last step turns into kana_only. Version 7 counts as current too: it is neither lowered to 6 nor
// written back.
TEST_F(SettingsFileTest, CurrentAndNewerVersionsAreReadWithoutMigrationOrWrite) {
    for (const char* file : {"settings_v6.json", "settings_v7.json"}) {
        logs_.clear();
        const QByteArray original = fixture(file);
        put(path(), original);
        const Settings s = load();
        EXPECT_EQ(s.sttMode, q("FullSendLegacy")) << file;
        EXPECT_EQ(s.speakReading, q("per_kanji_gloss")) << file;
        EXPECT_EQ(s.cutBindings, (QStringList{q("pad:button:leftBumper"), q("key:space"), q("pad:button:start")}));
        EXPECT_EQ(contents(path()), original) << file;
        EXPECT_FALSE(findLog(LogLevel::info, q("settings schema v")));
        const auto* loaded = findLog(LogLevel::info, q("load settings: "));
        ASSERT_TRUE(loaded);
        // A summary, never the record's values.
        EXPECT_TRUE(loaded->message.startsWith(q("load settings: schema v"))) << loaded->message.toStdString();
        EXPECT_FALSE(loaded->message.contains(q("theme"))) << loaded->message.toStdString();
        EXPECT_FALSE(loaded->message.contains(q("language"))) << loaded->message.toStdString();
    }
}

TEST_F(SettingsFileTest, UnreadableFilesAreMovedAsideAndDefaultsUsed) {
    // Well-formed JSON nested 100,000 levels deep, where handling that recurses once per level
    // could exhaust the stack. It must end in quarantine like the others and not in a crash.
    const std::string deep = R"({"theme":)" + std::string(100000, '[') + std::string(100000, ']') + "}";
    // The cases fall into two groups: input that is not one JSON object, and objects in which a
    // particular key has the wrong type. In the second group a single bad value rejects the whole
    // file, so even a readable "theme":"dark" beside it is dropped. In the UTF-8 case, C3
    // announces a two-byte character but 28 is a plain "(".
    struct Case {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"array", "[]"},
        {"null", "null"},
        {"number", "6"},
        {"empty", ""},
        {"not json", "theme=dark"},
        {"truncated", R"({"theme":"dark","allColumns":[{"id":)"},
        {"invalid utf-8", "{\"theme\":\"\xC3\x28\"}"},
        {"trailing garbage", R"({"theme":"dark"} {})"},
        {"text scale", R"({"uiSizeScaler":"1.5","theme":"dark"})"},
        {"whisper", R"({"whisperDuration":[2]})"},
        {"sidebar", R"({"desktopSidebarScale":true})"},
        {"audience scale", R"({"externalUiSizeScaler":{}})"},
        {"header scale", R"({"externalHeaderScale":"big"})"},
        {"mic mode", R"({"micMode":1})"},
        {"deep", QByteArray::fromStdString(deep)},
    };
    for (const auto& c : cases) {
        logs_.clear();
        put(path(), c.bytes);
        // A German locale makes the fallback recognisable: the defaults must be seeded for the
        // user's language, not for the en-US that the helper assumes.
        const Settings s = load(q("de-DE"));
        EXPECT_EQ(s, repo(q("de-DE")).seededDefaults()) << c.name;
        EXPECT_FALSE(QFile::exists(path())) << c.name;
        // The file is moved, not rewritten, so the user's original bytes survive for recovery.
        EXPECT_EQ(contents(broken()), c.bytes) << c.name;
        const auto* warn = findLog(LogLevel::warn, q("settings file incompatible; moved to "));
        ASSERT_TRUE(warn) << c.name;
        EXPECT_EQ(warn->message, q("settings file incompatible; moved to ") + broken());
        ASSERT_TRUE(warn->error) << c.name;
        EXPECT_FALSE(warn->error->text.isEmpty()) << c.name;
    }
    EXPECT_EQ(contents(broken()), QByteArray::fromStdString(deep)) << "a later quarantine replaces an earlier one";
}

// 1e400 lies beyond the largest double, about 1.8e308. Only the two affected keys take their
// defaults, 0.9 and 1.0; lineSpacingEm, which follows them, still reads 0.25. Compare the
// quarantine cases, where the same uiSizeScaler given as text rejects the file.
TEST_F(SettingsFileTest, ANumberTooLargeForADoubleFallsBackInItsKeyAlone) {
    put(path(), R"({"theme":"light","speechMinTime":1e400,"uiSizeScaler":-1e400,"lineSpacingEm":0.25})");
    const Settings s = load();
    EXPECT_EQ(s.theme, q("light"));
    EXPECT_EQ(s.speechMinTime, 0.9);
    EXPECT_EQ(s.uiSizeScaler, 1.0);
    EXPECT_EQ(s.lineSpacingEm, 0.25);
    EXPECT_TRUE(QFile::exists(path()));
    EXPECT_FALSE(QFile::exists(broken()));
    EXPECT_FALSE(findLog(LogLevel::warn, q("settings file incompatible")));
}

// A file without a column list it can use (hand-made, or cut) keeps its other settings and opens the
// seeded columns, numbered on from its next column id, saying so.
TEST_F(SettingsFileTest, AMissingOrUnreadableColumnListFallsBackToTheDefaultColumns) {
    struct Case {
        const char* name;
        const char* columns;  // the "allColumns" member, or none
        const char* why;
    } cases[] = {
        {"missing", nullptr, "has no column list"},
        {"not a list", R"("allColumns":{"id":0},)", "has a column list that is not a list"},
        {"a text", R"("allColumns":"ja,en",)", "has a column list that is not a list"},
        {"empty", R"("allColumns":[],)", "has an empty column list"},
    };
    for (const Case& c : cases) {
        logs_.clear();
        // Each snippet brings its own trailing comma, so the joined text stays valid JSON whether
        // or not the member is present.
        put(path(), QByteArray(R"({"theme":"light",)") + (c.columns ? c.columns : "") + R"("next_col_n":5,"_schema_version":6})");
        const Settings s = load(q("de-DE"));
        ASSERT_EQ(s.allColumns.size(), 2) << c.name;
        EXPECT_EQ(s.allColumns[0].language, q("de")) << c.name;
        EXPECT_EQ(s.allColumns[1].language, q("en")) << c.name;
        // Numbering starts at the file's next_col_n of 5, giving the two seeded columns ids 5 and
        // 6, so the next free id must be at least 7.
        EXPECT_EQ(s.allColumns[0].id, 5) << c.name;
        EXPECT_GE(s.nextColN, 7) << c.name;
        EXPECT_EQ(s.theme, q("light")) << c.name;
        EXPECT_FALSE(QFile::exists(broken())) << c.name;
        // The short prefix would also match a quarantine warning; the full comparison below then
        // shows that it is the column message.
        const auto* warn = findLog(LogLevel::warn, q("settings file "));
        ASSERT_TRUE(warn) << c.name;
        EXPECT_EQ(warn->message, q("settings file ") + q(c.why) + q("; using the default columns (2)")) << c.name;
    }
    // A list with a column it can read is the file's own.
    logs_.clear();
    // One readable column is enough: the list is not topped up to two, and the German locale has
    // no influence.
    put(path(), R"({"allColumns":[{"id":3,"language":"fr"}],"next_col_n":4,"_schema_version":6})");
    const Settings own = load(q("de-DE"));
    ASSERT_EQ(own.allColumns.size(), 1);
    EXPECT_EQ(own.allColumns[0].language, q("fr"));
    EXPECT_FALSE(findLog(LogLevel::warn, q("settings file ")));
}

TEST_F(SettingsFileTest, WhenTheQuarantineNameIsTakenTheFileStillMovesAside) {
    // Puts a folder with content where the quarantine file would go. A rename cannot replace it,
    // so the file has to take the next name, ending in .1, and the folder is left alone.
    ASSERT_TRUE(QDir().mkpath(broken() + q("/keep")));
    put(path(), "[1]");
    const Settings s = load();
    EXPECT_EQ(s, repo().seededDefaults());
    EXPECT_FALSE(QFile::exists(path()));
    EXPECT_EQ(contents(broken() + q(".1")), QByteArray("[1]"));
    const auto* warn = findLog(LogLevel::warn, q("settings file incompatible; moved to "));
    ASSERT_TRUE(warn);
    EXPECT_EQ(warn->message, q("settings file incompatible; moved to ") + broken() + q(".1"));
}

TEST_F(SettingsFileTest, AFileThatCannotBeOpenedIsUnreadable) {
    // The superuser can open a file whatever its permission bits say, so the failure could not be
    // provoked.
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
    put(path(), R"({"theme":"dark","_schema_version":6})");
    // Removes every permission from the file. Moving it still works, because a rename needs write
    // access to the folder and not to the file.
    ASSERT_TRUE(QFile::setPermissions(path(), QFileDevice::Permissions()));
    EXPECT_EQ(load(), repo().seededDefaults());
    EXPECT_TRUE(QFile::exists(broken()));
}

TEST_F(SettingsFileTest, SaveWritesCompactJsonThenLoadsItBackUnchanged) {
    Settings s;
    s.theme = q("dark");
    s.deviceLabel = q("Front desk ✓");
    // The two maps are filled so that the round trip covers nested objects and not only plain
    // values.
    s.channelGainDb.insert(q("usb#2"), 4.5);
    s.rememberedSections = StringKeyMap<bool>{{q("audio"), true}};
    save(s);
    // Shows that the temporary file used for writing is gone after a successful save.
    EXPECT_EQ(entries(), QStringList{q("settings.json")});
    const QByteArray bytes = contents(path());
    EXPECT_FALSE(bytes.contains('\n'));
    // Works as a test for compact output only while no value in this record contains a colon
    // followed by a space.
    EXPECT_FALSE(bytes.contains(": "));
    // Pins the member order at both ends: theme first, cutBindings and the version last.
    // Reordering the members or changing the default bindings breaks these checks even though the
    // file would still load.
    EXPECT_TRUE(bytes.startsWith(R"({"theme":"dark","designTheme":"Lintra_2026",)"));
    EXPECT_TRUE(bytes.endsWith(R"("cutBindings":["pad:button:rightBumper","pad:button:leftTrigger",)"
                               R"("pad:button:rightTrigger","pad:button:start","pad:button:back"],"_schema_version":6})"));
    EXPECT_TRUE(bytes.contains("Front desk \xE2\x9C\x93"));
    logs_.clear();
    EXPECT_EQ(load(), s);
    EXPECT_EQ(contents(path()), bytes);
    EXPECT_EQ(countLogs(LogLevel::warn) + countLogs(LogLevel::error), 0);
}

TEST_F(SettingsFileTest, TheEngineRepositoryAndTheBootLoadUseTheStorageRoot) {
    // Overridden before the repository is first read from the container, so that it is built on
    // the temporary folders and never touches the real settings.
    c_.overrideWith(appStoragePathsProvider, [this](Container&) {
        return std::make_unique<AppStoragePaths>(StorageRoots{support_.path(), documents_.path()});
    });
    Settings s;
    s.theme = q("dark");
    await(c_.read(settingsRepositoryProvider).save(s));
    EXPECT_TRUE(QFile::exists(path()));
    EXPECT_EQ(await(loadPersistedSettings(c_)), s);
    EXPECT_TRUE(findLog(LogLevel::info, q("load settings: schema v6")));
}

// The new content goes to a temporary file first, so a failure at that stage happens before the
// settings file is touched and its old bytes remain.
TEST_F(SettingsFileTest, AFailedSaveReachesTheCallerAndLeavesTheOldFileWhole) {
    Settings old;
    old.theme = q("dark");
    save(old);
    const QByteArray before = contents(path());
    ASSERT_TRUE(QDir().mkpath(path() + q(".tmp/blocker")));  // the temporary file cannot be created
    Settings changed = old;
    changed.theme = q("light");
    EXPECT_THROW(save(changed), SettingsSaveError);
    EXPECT_EQ(contents(path()), before);

    // A root that cannot be made fails the save as well (the settings file stands where the
    // root's folder should be).
    AppStoragePaths blockedPaths(StorageRoots{path(), documents_.path()});
    JsonFileSettingsRepository blocked(appLog(c_).get(QString::fromLatin1(kSettingsPersistenceLogger)), blockedPaths);
    // The error type differs from the one above because this save already fails at creating its
    // root folder, before there is a settings file to write.
    EXPECT_THROW(await(blocked.save(changed)), StorageError);
    EXPECT_EQ(contents(path()), before);
}

// The caller gets the migrated record although the file stays at version 0. That is what makes the
// retry work: the next load sees the old version again, runs the same steps and ends with an equal
// record.
TEST_F(SettingsFileTest, AMigrationThatCannotBeWrittenIsKeptInMemoryAndRetriedNextLaunch) {
    const QByteArray v0 = fixture("settings_v0.json");
    put(path(), v0);
    ASSERT_TRUE(QDir().mkpath(path() + q(".tmp/blocker")));
    const Settings s = load();
    EXPECT_EQ(s.sttMode, q("RealtimeLive"));
    const auto* error = findLog(LogLevel::error, q("settings schema migration could not be written"));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message, q("settings schema migration could not be written; retries next launch"));
    ASSERT_TRUE(error->error);
    EXPECT_FALSE(error->error->text.isEmpty());
    EXPECT_EQ(contents(path()), v0);
    EXPECT_TRUE(findLog(LogLevel::info, q("load settings: ")));

    // Frees the temporary name. The removal has to be recursive since the folder holds the
    // blocker.
    ASSERT_TRUE(QDir(path() + q(".tmp")).removeRecursively());
    logs_.clear();
    EXPECT_EQ(load(), s);
    EXPECT_TRUE(findLog(LogLevel::info, q("settings schema v0 → v6")));
    EXPECT_EQ(Json::parse(contents(path()).toStdString())["_schema_version"], 6);
}

// Reset reads the stored record first to learn its next column id. With 10 stored, the new columns
// get ids 10 and 11 and the next is 12, so the removed column's id 9 is not given out again.
// Display numbers do restart at 1.
TEST_F(SettingsFileTest, ResetDeletesTheFileAndNumbersOnFromTheLoadedRecord) {
    Settings s(SettingsArgs{.allColumns = ColumnSettingsList{ColumnSetting::withLanguage(9, q("fr"))}, .nextColN = 10});
    save(s);
    logs_.clear();
    const Settings fresh = reset(q("de-AT"));
    EXPECT_FALSE(QFile::exists(path()));
    ASSERT_EQ(fresh.allColumns.size(), 2);
    EXPECT_EQ(fresh.allColumns[0].id, 10);
    EXPECT_EQ(fresh.allColumns[0].language, q("de"));
    EXPECT_EQ(fresh.allColumns[1].id, 11);
    EXPECT_EQ(fresh.allColumns[0].displayN, 1);
    EXPECT_EQ(fresh.nextColN, 12);
    const auto* info = findLog(LogLevel::info, q("configuration reset"));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->message, q("configuration reset; re-seeding from col_n 10"));
    // A readable file is deleted outright: no quarantine copy or temporary file stays behind.
    EXPECT_TRUE(entries().isEmpty());
}

// The load inside reset moves the file aside and returns defaults whose next id is 2. Seeding then
// continues from there, so the columns get ids 2 and 3, not 0 and 1.
TEST_F(SettingsFileTest, ResetOfAnUnreadableFileQuarantinesItFirst) {
    put(path(), "{oops");
    const Settings fresh = reset();
    EXPECT_EQ(fresh, repo().seededDefaults(2)) << "numbered on from the defaults that replaced it";
    EXPECT_EQ(contents(broken()), QByteArray("{oops"));
    EXPECT_FALSE(QFile::exists(path()));
}

// Relies on a default record having columns of its own; with an empty list the load would put
// seeded columns in their place and the two would differ.
TEST_F(SettingsFileTest, DefaultRecordRoundTripsThroughTheFile) {
    save(Settings());
    EXPECT_EQ(load(), Settings());
}

// Only a JSON integer counts as a version. The float 6.0 and the text "6" are read as 0, like a
// missing key, and so lead to a full migration; negative integers are kept as they are.
TEST(SettingsFileHelpers, SchemaVersionAndObjectCoercion) {
    EXPECT_EQ(schemaVersionOf(Json::parse(R"({"_schema_version":6})")), 6);
    EXPECT_EQ(schemaVersionOf(Json::parse(R"({"_schema_version":6.0})")), 0);
    EXPECT_EQ(schemaVersionOf(Json::parse(R"({"_schema_version":"6"})")), 0);
    EXPECT_EQ(schemaVersionOf(Json::parse(R"({"_schema_version":-2})")), -2);
    // This is 2^64 - 1, too large for a signed 64-bit value, and is capped at the maximum. A plain
    // cast would give -1, making a very new file look like the oldest and migrating it.
    EXPECT_EQ(schemaVersionOf(Json::parse(R"({"_schema_version":18446744073709551615})")),
              std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(schemaVersionOf(Json::parse(R"({})")), 0);
    EXPECT_THROW(asJsonMap(Json::array()), SettingsFormatError);
    try {
        // A default-constructed Json is null, which is refused just like the array above.
        asJsonMap(Json());
    } catch (const SettingsFormatError& e) {
        EXPECT_STREQ(e.what(), "JSON payload is not an object");
    }
}

// Calls the steps without any file. They add up: starting at 5 runs one, at 4 two, and below 4 all
// three, while 6 and above return the record unchanged.
TEST(SettingsFileHelpers, MigrationStepsByVersion) {
    Settings s;
    s.sttMode = q("IncrementalDelta");
    s.translateMode = q("TextIncrement");
    s.speakReading = q("per_kanji_gloss");
    // The bumper appears twice to show that each occurrence is removed, leaving just "a".
    s.cutBindings = {q("pad:button:leftBumper"), q("a"), q("pad:button:leftBumper")};
    EXPECT_EQ(migrateSettings(s, 6), s);
    EXPECT_EQ(migrateSettings(s, 99), s);
    const Settings v5 = migrateSettings(s, 5);
    EXPECT_EQ(v5.speakReading, q("kana_only"));
    EXPECT_EQ(v5.cutBindings, s.cutBindings);
    const Settings v4 = migrateSettings(s, 4);
    EXPECT_EQ(v4.cutBindings, QStringList{q("a")});
    EXPECT_EQ(v4.sttMode, q("IncrementalDelta"));
    // Starts from -1 despite the variable's name: a negative version is treated as older than any
    // known one, so all steps run.
    const Settings v3 = migrateSettings(s, -1);
    EXPECT_EQ(v3.sttMode, q("RealtimeLive"));
    EXPECT_EQ(v3.translateMode, q("RealtimeTrOai"));
    EXPECT_EQ(v3.allColumns, s.allColumns);
}
