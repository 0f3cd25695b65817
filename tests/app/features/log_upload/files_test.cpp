#include "app/features/log_upload/files/completion_store.h"
#include "app/features/log_upload/files/debug_info_store.h"
#include "app/features/log_upload/files/kept_takes.h"
#include "app/features/log_upload/files/log_repositories.h"
#include "app/features/log_upload/files/zip_bundle_writer.h"
#include "app/infrastructure/logging/json_file_appender.h"
#include "app/infrastructure/logging/secret_scrubber.h"
#include "tests/app/features/log_upload/log_upload_test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>
#include <zip.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>


using namespace lintra;
using namespace lintra::test;

namespace {

void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void setAge(const QString& path, qint64 secondsAgo) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    f.setFileTime(QDateTime::currentDateTime().addSecs(-secondsAgo), QFileDevice::FileModificationTime);
}

// The entries of a zip as a standard reader sees them, in their order.
std::vector<std::pair<QString, QByteArray>> unzip(const QString& path) {
    std::vector<std::pair<QString, QByteArray>> out;
    int err = 0;
    zip_t* za = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &err);
    if (!za) return out;
    for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(za, i, 0, &st);
        zip_file_t* f = zip_fopen_index(za, i, 0);
        QByteArray data(static_cast<qsizetype>(st.size), '\0');
        zip_fread(f, data.data(), st.size);
        zip_fclose(f);
        out.emplace_back(QString::fromUtf8(st.name), data);
    }
    zip_close(za);
    return out;
}

struct FilesRig {
    LogScope scope;
    QTemporaryDir root;
    QString logs() const { return root.filePath("logs"); }
    QString takes() const { return root.filePath("kept_takes"); }
    std::optional<QString> openBase;
    std::optional<QString> requested;
    std::set<QString> inUse;

    LogFilesAccess access() {
        LogFilesAccess a;
        a.flush = []() -> QCoro::Task<> { co_return; };
        const QString dir = logs();
        a.listLogFiles = [dir]() -> QCoro::Task<std::vector<QString>> {
            std::vector<QString> out;
            for (const QFileInfo& fi : QDir(dir).entryInfoList({"*.log"}, QDir::Files, QDir::Time)) out.push_back(fi.absoluteFilePath());
            co_return out;
        };
        a.openBase = [this] { return openBase; };
        a.isInUse = [this](const QString& b) { return inUse.count(b) > 0; };
        return a;
    }
    std::shared_ptr<KeptTakes> keptTakes(std::function<bool(const QString&, const QString&)> rename = {}, bool keeping = true) {
        KeptTakes::Parts p;
        const QString dir = takes();
        p.folder = [dir]() -> QCoro::Task<QString> {
            QDir().mkpath(dir);
            co_return dir;
        };
        p.requestedLogBase = [this] { return requested; };
        p.keeping = [keeping] { return keeping; };
        p.rename = std::move(rename);
        return std::make_shared<KeptTakes>(scope.logger("audio.retention"), std::move(p));
    }
};

}  // namespace

TEST(CompletionStore, FlatMapTrimCorruptionAndAtomicReplace) {
    FilesRig rig;
    const QString file = rig.root.filePath("log_upload_confirmed.json");
    int tick = 0;
    auto make = [&] {
        LocalLogUploadCompletionStore::Parts p;
        p.locateFile = [file]() -> QCoro::Task<QString> { co_return file; };
        p.now = [&tick] { return QDateTime::fromMSecsSinceEpoch(1'800'000'000'000LL + 1000LL * tick++, Qt::UTC); };
        return std::make_unique<LocalLogUploadCompletionStore>(rig.scope.logger("log.upload.state"), std::move(p));
    };

    // A flat map without "confirmed": texts are names, the number under "version" is skipped.
    writeFile(file, R"({"version":1,"a.zip":"2026-01-01T00:00:00.000Z","b.zip":7})");
    auto flat = make();
    EXPECT_TRUE(runTask(flat->isConfirmed("a.zip")));
    EXPECT_FALSE(runTask(flat->isConfirmed("b.zip")));
    EXPECT_FALSE(runTask(flat->isConfirmed("version")));

    // 4097 names: confirming one more leaves 4096, the two oldest by time text gone.
    nlohmann::ordered_json confirmed = nlohmann::ordered_json::object();
    for (int i = 0; i < 4097; ++i)
        confirmed["n" + std::to_string(i) + ".zip"] = QStringLiteral("2026-01-01T00:00:%1.000Z").arg(i % 60, 2, 10, QChar('0')).toStdString() +
                                                    std::string(i < 2 ? "" : "");
    confirmed["n0.zip"] = "2025-01-01T00:00:00.000Z";
    confirmed["n1.zip"] = "2025-01-01T00:00:01.000Z";
    writeFile(file, QByteArray::fromStdString(nlohmann::ordered_json{{"version", 1}, {"confirmed", confirmed}}.dump()));
    auto big = make();
    EXPECT_TRUE(runTask(big->markConfirmed("fresh.zip")));
    const auto doc = nlohmann::ordered_json::parse(readFile(file).toStdString());
    EXPECT_EQ(doc.begin().key(), "version");
    EXPECT_EQ(doc["confirmed"].size(), 4096u);
    EXPECT_FALSE(doc["confirmed"].contains("n0.zip"));
    EXPECT_FALSE(doc["confirmed"].contains("n1.zip"));
    EXPECT_TRUE(doc["confirmed"].contains("fresh.zip"));
    EXPECT_TRUE(doc["confirmed"].contains("n4096.zip"));
    EXPECT_EQ(QDir(rig.root.path()).entryList(QDir::Files).size(), 1) << "no temporary file left beside the store";

    // Re-confirming keeps the place and takes the new time.
    EXPECT_TRUE(runTask(big->markConfirmed("n2.zip")));
    const auto again = nlohmann::ordered_json::parse(readFile(file).toStdString());
    EXPECT_EQ(again["confirmed"].begin().key(), "n2.zip");
    EXPECT_NE(again["confirmed"]["n2.zip"], doc["confirmed"]["n2.zip"]);

    // A corrupt file answers false, is reported, and the next confirmation replaces it.
    writeFile(file, "{not json");
    auto corrupt = make();
    EXPECT_FALSE(runTask(corrupt->isConfirmed("a.zip")));
    EXPECT_TRUE(rig.scope.has("log.upload.state", LogLevel::warn, "failed to read upload completion state"));
    EXPECT_TRUE(runTask(corrupt->markConfirmed("c.zip")));
    auto reread = make();
    EXPECT_TRUE(runTask(reread->isConfirmed("c.zip")));

    // A file that cannot be written is reported as a failed confirmation.
    const QString blocked = rig.root.filePath("blocked");
    writeFile(blocked, "x");
    LocalLogUploadCompletionStore::Parts p;
    p.locateFile = [blocked]() -> QCoro::Task<QString> { co_return blocked + "/store.json"; };
    p.now = [] { return QDateTime::currentDateTimeUtc(); };
    LocalLogUploadCompletionStore unwritable(rig.scope.logger("log.upload.state"), std::move(p));
    EXPECT_FALSE(runTask(unwritable.markConfirmed("d.zip")));
    EXPECT_TRUE(rig.scope.has("log.upload.state", LogLevel::warn, "failed to write upload completion state"));
}

TEST(CompletionStore, AFileItCannotReadIsNeitherTakenForEmptyNorReplaced) {
    FilesRig rig;
    const QString file = rig.root.filePath("log_upload_confirmed.json");
    const QByteArray good = R"({"version":1,"confirmed":{"a.zip":"2026-01-01T00:00:00.000Z"}})";
    struct Row {
        const char* name;
        std::function<bool()> block;      // puts something unreadable at the store's place
        std::function<bool()> unchanged;  // it is still there as it was
    };
    const std::vector<Row> rows = {
        {"a folder", [&] { return QDir().mkpath(file); }, [&] { return QFileInfo(file).isDir(); }},
        {"a link to itself", [&] { return QFile::link(file, file); }, [&] { return QFileInfo(file).isSymLink(); }},
        {"a file without read access",
         [&] {
             if (::geteuid() == 0) return false;  // root reads it anyway
             writeFile(file, good);
             return QFile::setPermissions(file, QFileDevice::WriteOwner);
         },
         [&] {
             QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
             return readFile(file) == good;
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QDir(file).removeRecursively();
        QFile::remove(file);
        if (!row.block()) continue;
        LocalLogUploadCompletionStore::Parts p;
        p.locateFile = [file]() -> QCoro::Task<QString> { co_return file; };
        p.now = [] { return QDateTime::currentDateTimeUtc(); };
        LocalLogUploadCompletionStore store(rig.scope.logger("log.upload.state"), std::move(p));
        const auto warnings = [&](const char* m) { return rig.scope.count(LogLevel::warn, QString::fromLatin1(m)); };
        const int readWarnings = warnings("failed to read upload completion state");
        const int writeWarnings = warnings("failed to write upload completion state");
        EXPECT_FALSE(runTask(store.isConfirmed("a.zip")));
        EXPECT_EQ(warnings("failed to read upload completion state"), readWarnings + 1);
        EXPECT_FALSE(runTask(store.markConfirmed("b.zip"))) << "no confirmation over a store it could not read";
        EXPECT_EQ(warnings("failed to write upload completion state"), writeWarnings + 1);
        EXPECT_TRUE(row.unchanged());
        // Readable again: the same store reads it then.
        QDir(file).removeRecursively();
        QFile::remove(file);
        writeFile(file, good);
        EXPECT_TRUE(runTask(store.isConfirmed("a.zip")));
    }
}

TEST(ZipBundles, TheBundleFolderGoesWithItsOwnerAndEndedRunsFoldersAtTheNextStart) {
    QTemporaryDir tmp;
    {
        BundleFolder folder(tmp.path());
        const QString path = folder.path();
        EXPECT_TRUE(QFileInfo(path).fileName().startsWith("lintra-upload-" + QString::number(::getpid()) + "-"));
        struct stat st{};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        writeFile(path + "/x.zip", "PK");
        folder.close();
        EXPECT_FALSE(QFileInfo::exists(path)) << "closed with what is in it";
        EXPECT_THROW(folder.path(), ZipWriteError);
        auto dropped = std::make_unique<BundleFolder>(tmp.path());
        const QString other = dropped->path();
        dropped.reset();
        EXPECT_FALSE(QFileInfo::exists(other)) << "removed when destroyed";
    }

    // A process that has ended: a child that exited and was reaped.
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ASSERT_GT(child, 0);
    ::waitpid(child, nullptr, 0);
    const QString ended = tmp.filePath("lintra-upload-" + QString::number(child) + "-aB3dE9");
    const QString running = tmp.filePath("lintra-upload-" + QString::number(::getpid()) + "-Zz9Yy8");
    const QString oldUnowned = tmp.filePath("lintra-upload-Qx81Lm");
    const QString freshUnowned = tmp.filePath("lintra-upload-Rt62Kp");
    const QString linked = tmp.filePath("lintra-upload-" + QString::number(child) + "-link");
    const QString target = tmp.filePath("kept");
    for (const QString& d : {ended, running, oldUnowned, freshUnowned, target}) ASSERT_TRUE(QDir().mkpath(d));
    writeFile(ended + "/a.zip", "PK");
    writeFile(target + "/keep.txt", "k");
    ASSERT_TRUE(QFile::link(target, linked));
    {
        // A folder's time is set through a file handle on it.
        const int fd = ::open(QFile::encodeName(oldUnowned).constData(), O_RDONLY | O_DIRECTORY);
        ASSERT_GE(fd, 0);
        const timespec times[2] = {{0, UTIME_OMIT}, {QDateTime::currentSecsSinceEpoch() - 2 * 24 * 3600, 0}};
        ASSERT_EQ(::futimens(fd, times), 0);
        ::close(fd);
    }
    EXPECT_EQ(removeStaleBundleFolders(tmp.path()), 2);
    EXPECT_FALSE(QFileInfo::exists(ended));
    EXPECT_FALSE(QFileInfo::exists(oldUnowned));
    EXPECT_TRUE(QFileInfo::exists(running)) << "a running process's folder stays";
    EXPECT_TRUE(QFileInfo::exists(freshUnowned));
    EXPECT_TRUE(QFileInfo(linked).isSymLink()) << "a link is never followed";
    EXPECT_TRUE(QFileInfo::exists(target + "/keep.txt"));
}

TEST(ZipBundles, NamesAndBundleContents) {
    FilesRig rig;
    ZipLogRepository zips({});
    EXPECT_EQ(zips.objectNameFor(LogFileMeta{"", 0, "lintra-chat_a b", false}), "lintra-chat_a_b.zip");
    EXPECT_EQ(zips.objectNameFor(LogFileMeta{"", 0, "ü€/", false}), "___.zip");
    EXPECT_EQ(zips.objectNameFor(LogFileMeta{"", 0, "", false}), "log.zip");

    const QString log = rig.logs() + "/lintra-chat_r.log";
    const QByteArray text = "{\"msg\":\"mail anna@example.com\"}\n{\"msg\":\"two\"}\n";
    writeFile(log, text);
    const LogFileMeta meta{log, text.size(), "lintra-chat_r", false};
    const QString content = runTask(zips.contentNameFor(meta));
    EXPECT_TRUE(QRegularExpression("^lintra-chat_r_[0-9a-f]{16}\\.zip$").match(content).hasMatch()) << content.toStdString();

    DebugInfoPayload payload;
    payload.name = "desk";
    payload.diagnosticsCapturedAt = QDateTime::currentDateTimeUtc();
    const ZipBundle bundle = runTask(zips.createZip(content, payload, meta));
    EXPECT_EQ(bundle.objectName, "lintra-chat_r.zip");
    EXPECT_EQ(bundle.contentName, content);  // the digest of the bytes read, unchanged file

    // Written in a private folder under a name nobody can guess, never at the object name.
    const QFileInfo zipInfo(bundle.file);
    EXPECT_NE(zipInfo.fileName(), bundle.objectName);
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{32}\\.zip$").match(zipInfo.fileName()).hasMatch());
    struct stat st{};
    ASSERT_EQ(::stat(QFile::encodeName(zipInfo.absolutePath()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(QFile::encodeName(bundle.file).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0077, 0u);

    const auto entries = unzip(bundle.file);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].first, "lintra-chat_r.log");
    EXPECT_FALSE(entries[0].second.contains("anna@example.com")) << "log text is scrubbed before it leaves";
    EXPECT_TRUE(entries[0].second.contains("{\"msg\":\"two\"}"));
    EXPECT_EQ(entries[1].first, "debug_info.json");
    EXPECT_EQ(nlohmann::ordered_json::parse(entries[1].second.toStdString())["name"], "desk");
    zips.deleteZip(bundle.file);
    EXPECT_FALSE(QFileInfo::exists(bundle.file));

    // A take keeps its object name as content name and travels byte for byte.
    const QString take = rig.takes() + "/lintra-chat_r_take_t1_u.ogg";
    // Sized from the literal, whose zero byte ends no string here.
    static constexpr char kTakeBytes[] = "OggS\x00\x01 a@b.co";
    writeFile(take, QByteArray(kTakeBytes, sizeof kTakeBytes - 1));
    const LogFileMeta takeMeta{take, sizeof kTakeBytes - 1, "lintra-chat_r_take_t1_u", false};
    EXPECT_EQ(runTask(zips.contentNameFor(takeMeta)), "lintra-chat_r_take_t1_u.zip");
    const ZipBundle takeBundle = runTask(zips.createZip("lintra-chat_r_take_t1_u.zip", payload, takeMeta));
    EXPECT_EQ(takeBundle.contentName, takeBundle.objectName);
    const auto takeEntries = unzip(takeBundle.file);
    ASSERT_EQ(takeEntries.size(), 2u);
    EXPECT_EQ(takeEntries[0].first, "lintra-chat_r_take_t1_u.ogg");
    EXPECT_EQ(takeEntries[0].second, readFile(take));

    // A source that is gone fails the zip.
    EXPECT_THROW(runTask(zips.createZip(content, payload, LogFileMeta{rig.logs() + "/gone.log", 1, "gone", false})), ZipWriteError);
}

TEST(ZipBundles, EveryLineOfARealLogStaysJsonKeepsItsIdsAndLosesItsSecrets) {
    // Numbers that pass the card check, as room ids, sequence numbers and times often do.
    const QString roomId = "1734567890127";
    const std::int64_t seq = 1000000000000123;
    const std::int64_t serverMs = 173456789012345676;
    LogScope scope;
    const AppLogger log = scope.logger("session.engine");
    log.log(LogLevel::info, LoggedEvent{"room opened", "Session-RoomOpened",
                                        {{"room_id", roomId}, {"seq", seq}, {"server_ms", serverMs}}});
    log.log(LogLevel::info, LoggedEvent{"frame", "Session-Frame",
                                        {{"roomId", roomId}, {"n", seq}, {"refresh_token", QStringLiteral("opaque r1")}}});
    log.info("paid with 4111 1111 1111 1111 in room " + roomId);
    // The lines that name rooms and their files by stamp.
    log.info("history saved file=" + roomId + " bytes=2048");
    log.info("SttSessionSwitched col=1 ts=5 msg=2 room=" + roomId + " take=" + roomId + ".ogg — no landing, audio kept");
    log.info("room file rooms/" + roomId + ".json written");
    log.warn("upload failed", LogError{"Authorization: Bearer abc\\/def+ghi=="});
    log.info(QStringLiteral("line\nwith a break and \"quotes\" \u00e9 \U0001F600"));
    runTask(appLog(scope.c).appender().flush(), &scope.sched);
    const QString source = scope.logDir.filePath("lintra-session_1.log");
    const QByteArray raw = readFile(source);
    ASSERT_GE(raw.count('\n'), 5);

    QTemporaryDir folder;
    const WrittenBundle bundle = writeZipBundle(source, "{}", folder.path());
    const auto entries = unzip(bundle.zipPath);
    ASSERT_EQ(entries.size(), 2u);
    const QByteArray uploaded = entries[0].second;
    int roomIds = 0;
    for (const QByteArray& line : uploaded.split('\n')) {
        if (line.isEmpty()) continue;
        SCOPED_TRACE(line.toStdString());
        const auto j = nlohmann::ordered_json::parse(line.toStdString(), nullptr, false);
        ASSERT_FALSE(j.is_discarded()) << "every uploaded line is JSON";
        if (!j.contains("ctx")) continue;
        const auto& ctx = j["ctx"];
        if (ctx.contains("room_id")) {
            EXPECT_EQ(ctx["room_id"], roomId.toStdString());
            EXPECT_EQ(ctx["seq"], seq);
            EXPECT_EQ(ctx["server_ms"], serverMs);
            ++roomIds;
        }
        if (ctx.contains("roomId")) {
            EXPECT_EQ(ctx["roomId"], roomId.toStdString());
            EXPECT_EQ(ctx["n"], seq);
            EXPECT_EQ(ctx["refresh_token"], "***");
            ++roomIds;
        }
    }
    EXPECT_EQ(roomIds, 2);
    // A word of prose never names a number: the stamp after "in room" reads as the card it may be.
    EXPECT_TRUE(uploaded.contains("paid with <cc> in room <cc>"));
    EXPECT_TRUE(uploaded.contains("history saved file=" + roomId.toUtf8() + " bytes=2048"));
    EXPECT_TRUE(uploaded.contains("room=" + roomId.toUtf8() + " take=" + roomId.toUtf8() + ".ogg"));
    EXPECT_TRUE(uploaded.contains("rooms/" + roomId.toUtf8() + ".json"));
    EXPECT_EQ(uploaded.count("<cc>"), 2) << uploaded.toStdString();
    EXPECT_FALSE(uploaded.contains("opaque")) << uploaded.toStdString();
    EXPECT_FALSE(uploaded.contains("def+ghi")) << uploaded.toStdString();
    EXPECT_TRUE(uploaded.contains("\\\"quotes\\\"")) << "lines without secrets travel as written";
}

// The logs of a run of the application against the fake gateway hold nothing of a user: the
// bundle carries them byte for byte, every id and stamp kept, and the local mask, run again over
// what it wrote, changes nothing.
TEST(ZipBundles, ARealRunsLogsGoOutAsWritten) {
    for (const char* name : {"lintra-session.log", "lintra-chat.log"}) {
        SCOPED_TRACE(name);
        const QString source = QStringLiteral(LINTRA_LOG_FIXTURES "/") + name;
        const QByteArray raw = readFile(source);
        ASSERT_GT(raw.count('\n'), 10);
        for (const QByteArray& line : raw.split('\n')) {
            EXPECT_EQ(SecretScrubber::mask(QString::fromUtf8(line)).toUtf8(), line);
        }
        QTemporaryDir folder;
        const WrittenBundle bundle = writeZipBundle(source, "{}", folder.path());
        const auto entries = unzip(bundle.zipPath);
        ASSERT_EQ(entries.size(), 2u);
        const QByteArray uploaded = entries[0].second;
        if (uploaded != raw) {
            const auto want = raw.split('\n');
            const auto got = uploaded.split('\n');
            for (qsizetype i = 0; i < std::min(want.size(), got.size()); ++i)
                EXPECT_EQ(got[i].toStdString(), want[i].toStdString());
        }
        EXPECT_EQ(uploaded.size(), raw.size());
    }
}

namespace {

// The first line of a real log that holds `needle`, with its message replaced when one is given.
QByteArray realLine(const char* needle, const std::optional<QString>& msg = std::nullopt) {
    const QByteArray raw = readFile(QStringLiteral(LINTRA_LOG_FIXTURES "/lintra-chat.log"));
    for (const QByteArray& line : raw.split('\n')) {
        if (!line.contains(needle)) continue;
        if (!msg) return line;
        auto j = nlohmann::ordered_json::parse(line.toStdString());
        j["msg"] = msg->toStdString();
        return QByteArray::fromStdString(j.dump());
    }
    ADD_FAILURE() << "no real line holds " << needle;
    return {};
}

}  // namespace

// Real lines of the run, their stamps made ones that pass the card check (as the run's own session
// log stamp does) or with something planted in them: our own ids stay, what a user or a credential
// put there goes.
TEST(ZipBundles, RealLinesKeepTheirOwnIdsAndLoseWhatIsPlantedInThem) {
    const QString stamp = "1798653644862";  // the run's session stamp; it passes the card check
    const QByteArray submit = realLine("SttSubmit");
    const QByteArray connect = realLine("connect → ws://");
    const QString connectMsg = QString::fromStdString(nlohmann::json::parse(connect.toStdString())["msg"].get<std::string>());
    QByteArray stampedSubmit = submit;
    stampedSubmit.replace(QRegularExpression("::[0-9]+").match(QString::fromUtf8(submit)).captured(0).toUtf8(),
                          ("::" + stamp).toUtf8());
    const struct {
        const char* name;
        QByteArray line;
        QByteArray uploaded;  // empty: as written
    } cases[] = {
        {"a transcription key keeps its stamp", stampedSubmit, {}},
        {"an empty room's skipped save", realLine("history loaded", "save skipped: empty session " + stamp), {}},
        {"an engine session", realLine("history loaded", "engine error code=-103 session=" + stamp), {}},
        {"a saved room's file", realLine("history saved", "history saved file=" + stamp + " bytes=2048"), {}},
        {"a card after a word of prose", realLine("history loaded", "charged at 4111111111111111"),
         realLine("history loaded", "charged at <cc>")},
        {"a card after a count", realLine("history loaded", "count 4111111111111111"), realLine("history loaded", "count <cc>")},
        {"an address with a user and password", realLine("connect → ws://", QString(connectMsg).replace("ws://", "ws://ann:pw@")),
         realLine("connect → ws://", QString(connectMsg).replace("ws://", "ws://***@"))},
        {"a password in the address's query", realLine("connect → ws://", connectMsg + "?password=hunter2"),
         realLine("connect → ws://", connectMsg + "?password=***")},
        {"a cookie", realLine("history loaded", "answer Set-Cookie: sid=abc; Path=/"),
         realLine("history loaded", "answer Set-Cookie: ***")},
        {"a signed token with encoded dots",
         realLine("history loaded", "got eyJhbGciOiJIUzI1NiJ9%2EeyJzdWIiOiIxMjM0%2ESflKxwRJSMeKKF2QT4"),
         realLine("history loaded", "got <jwt>")},
        {"a signed token wrapped in its first letters",
         realLine("history loaded", "got e\nyJhbGciOiJIUzI1NiJ9.eyJzdWIiOi\nIxMjM0NTY3ODkwIn0.SflKxwRJSMeKKF2QT4"),
         realLine("history loaded", "got <jwt>")},
        {"an authorization header", realLine("history loaded", "Authorization: Bearer abc/def"),
         realLine("history loaded", "Authorization: *** ***")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray want = c.uploaded.isEmpty() ? c.line : c.uploaded;
        EXPECT_EQ(scrubLogText(c.line + "\n").toStdString(), (want + "\n").toStdString());
    }
}

// What the application's own writer puts in the local log: the credentials are masked there
// already, before any bundle is made.
TEST(ZipBundles, TheLocalLogMasksCredentialsInEveryShapeBeforeABundleIsMade) {
    LogScope scope;
    const AppLogger log = scope.logger("ai.ws_connection");
    const struct {
        QString message;
        const char* secret;
    } planted[] = {
        {"connect → wss://ann:hunter2@gw.example.com/v2/sessions/S/ws", "hunter2"},
        {"GET https://gw.example.com/cb?state=1&code=4/0AXcode", "0AXcode"},
        {"GET https://gw.example.com/x?key=AIzaKey123&y=1", "AIzaKey123"},
        {"GET https://gw.example.com/login?password=pw123secret", "pw123secret"},
        {"request Cookie: sid=sid-value-1; csrf=csrf-value-2", "value-"},
        {"Set-Cookie: sid=sid-value-3; Path=/", "sid-value-3"},
        {QStringLiteral("header {\"h\":\"Bearer abc\\u002fdefTok\"}"), "defTok"},
        {"DIGEST USERNAME='u', RESPONSE='6629fae49393a05397450978507c4ef1'", "6629fae4"},
        {"token eyJhbGciOiJIUzI1NiJ9%2EeyJzdWIiOiIxMjM0%2ESflKxwRJSMeKKF2QT4", "SflKx"},
        {"pasted ey\nJhbGciOiJIUzI1NiJ9.eyJzdWIiOi\nIxMjM0NTY3ODkwIn0.SflKxwRJSMeKKF2QT4", "SflKx"},
        {"pasted abcdefghijkl.mnopqrstuv\nwxyz.ABCDEFGHIJKLMN", "ABCDEFGHIJ"},
    };
    for (const auto& p : planted) log.info(p.message);
    runTask(appLog(scope.c).appender().flush(), &scope.sched);
    const QString source = scope.logDir.filePath("lintra-session_1.log");
    const QByteArray local = readFile(source);
    for (const auto& p : planted) EXPECT_FALSE(local.contains(p.secret)) << p.secret << "\n" << local.toStdString();
    EXPECT_TRUE(local.contains("wss://***@gw.example.com/v2/sessions/S/ws")) << "the address stays readable";
    QTemporaryDir folder;
    const auto entries = unzip(writeZipBundle(source, "{}", folder.path()).zipPath);
    ASSERT_EQ(entries.size(), 2u);
    for (const auto& p : planted) EXPECT_FALSE(entries[0].second.contains(p.secret)) << p.secret;
}

TEST(ZipBundles, LinesThatAreNoJsonAreScrubbedAsText) {
    EXPECT_EQ(scrubLogText("plain 4111111111111111 text\n{\"msg\":\"4111111111111111\"}\n{broken \"redeem_secret\":\"x\"\n"),
              "plain <cc> text\n{\"msg\":\"<cc>\"}\n{broken \"redeem_secret\":\"***\"\n");
    // A signed token that a text file wraps over lines goes out as one mask, not as pieces.
    EXPECT_EQ(scrubLogText("got eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOi\nIxMjM0NTY3ODkwIn0.SflKxwRJSMeKKF2QT4 ok\n{\"n\":1}\n"),
              "got <jwt> ok\n{\"n\":1}\n");
}

TEST(FileLogRepository, ListingOrderAndSafeDeletion) {
    FilesRig rig;
    writeFile(rig.logs() + "/lintra-session_17.log", "boot");
    writeFile(rig.logs() + "/lintra-chat_old.log", "old");
    writeFile(rig.logs() + "/lintra-chat_new.log", "new!");
    setAge(rig.logs() + "/lintra-chat_old.log", 600);
    setAge(rig.logs() + "/lintra-session_17.log", 300);
    auto takes = rig.keptTakes();
    writeFile(rig.takes() + "/lintra-chat_new_take_t_1.ogg", "ogg");
    rig.openBase = "lintra-chat_new";
    FileLogRepository::Parts parts;
    parts.logs = rig.access();
    parts.keptTakes = takes;
    FileLogRepository repo(rig.scope.logger("log.upload"), std::move(parts));

    const auto listed = runTask(repo.listLogFiles());
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0].base, "lintra-chat_new");
    EXPECT_TRUE(listed[0].active);
    EXPECT_EQ(listed[0].sizeBytes, 4);
    EXPECT_EQ(listed[1].base, "lintra-chat_old");
    EXPECT_FALSE(listed[1].active);
    EXPECT_EQ(listed[2].base, "lintra-chat_new_take_t_1");
    EXPECT_TRUE(rig.scope.has("log.upload", LogLevel::trace, "skip non-diagnostic log lintra-session_17"));

    // In use, changed since listing, or gone: the file stays and nothing is raised.
    rig.inUse = {"lintra-chat_new"};
    runTask(repo.deleteUploadedLog(listed[0]));
    EXPECT_TRUE(QFileInfo::exists(listed[0].path));
    writeFile(listed[1].path, "old and grown");
    runTask(repo.deleteUploadedLog(listed[1]));
    EXPECT_TRUE(QFileInfo::exists(listed[1].path));
    runTask(repo.deleteUploadedLog(listed[2]));
    EXPECT_FALSE(QFileInfo::exists(listed[2].path));
    runTask(repo.deleteUploadedLog(listed[2]));
}

TEST(EventLogLines, TailOfTheNewestChatLog) {
    FilesRig rig;
    FileLogRepository::Parts parts;
    parts.logs = rig.access();
    FileLogRepository repo(rig.scope.logger("log.upload"), std::move(parts));
    EXPECT_TRUE(runTask(readEventLogLines(repo)).isEmpty());

    auto sized = [](qint64 total) {
        QByteArray first = "first line\n";
        QByteArray body;
        while (first.size() + body.size() < total) body += "x";
        body.chop(1);
        return first + body + "\n";
    };
    const QString path = rig.logs() + "/lintra-chat_a.log";
    writeFile(path, sized(262144));
    QStringList lines = runTask(readEventLogLines(repo));
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.front(), "first line");
    writeFile(path, sized(262145));
    lines = runTask(readEventLogLines(repo));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.front().startsWith("xxx"));

    QByteArray many;
    for (int i = 0; i < 2500; ++i) many += "line " + QByteArray::number(i) + "\r\n";
    writeFile(path, many);
    lines = runTask(readEventLogLines(repo));
    ASSERT_EQ(lines.size(), 2000);
    EXPECT_EQ(lines.front(), "line 500");
    EXPECT_EQ(lines.back(), "line 2499");
}

TEST(DebugInfoStore, LoadingAndNamingTheRoomLog) {
    FilesRig rig;
    const QString file = rig.root.filePath("debug_info.json");
    std::vector<QString> bases;
    DebugInfoStore::Parts parts;
    parts.locateFile = [file]() -> QCoro::Task<QString> { co_return file; };
    parts.setLogBaseName = [&](const QString& b) { bases.push_back(b); };
    DebugInfoStore store(rig.scope.logger("debug.info"), rig.scope.logger("log.upload.lifecycle"), std::move(parts));

    runTask(store.initWithRoom(""));
    store._applyChatLogFileBase("");
    store._applyChatLogFileBase("Room 1/../x");
    EXPECT_EQ(bases, (std::vector<QString>{"lintra-chat_startup", "lintra-chat_Room_1_.._x"}));
    EXPECT_TRUE(rig.scope.has("log.upload.lifecycle", LogLevel::info, "log file base set to lintra-chat_startup"));

    writeFile(file, R"({"name":"desk","log":"l","updatedAt":"2026-03-04T05:06:07.000+02:00"})");
    runTask(store.load());
    EXPECT_EQ(store.name(), "desk");
    ASSERT_TRUE(store.updatedAt());
    EXPECT_EQ(store.updatedAt()->toString(Qt::ISODateWithMs), "2026-03-04T05:06:07.000+02:00");

    // A missing time stays missing instead of becoming the time of loading.
    writeFile(file, R"({"name":"desk2","log":null})");
    runTask(store.load());
    EXPECT_EQ(store.name(), "desk2");
    EXPECT_EQ(store.log(), "");
    EXPECT_FALSE(store.updatedAt());

    for (const char* bad : {"{nope", "[1]", R"({"name":5})"}) {
        writeFile(file, bad);
        runTask(store.load());
        EXPECT_EQ(store.name(), "") << bad;
        EXPECT_FALSE(store.updatedAt()) << bad;
    }
    EXPECT_EQ(rig.scope.messages("debug.info", LogLevel::warn).size(), 3u);

    // A file that disappears leaves the last values.
    writeFile(file, R"({"name":"kept"})");
    runTask(store.load());
    QFile::remove(file);
    runTask(store.load());
    EXPECT_EQ(store.name(), "kept");
}

TEST(KeptTakes, ClaimReleaseListAndContain) {
    FilesRig rig;
    auto takes = rig.keptTakes();
    EXPECT_EQ(takes->activeRoom(), "startup");
    rig.requested = "lintra-chat_Lobby";
    EXPECT_EQ(takes->activeRoom(), "Lobby");

    const QString source = rig.root.filePath("rec/ch1_take.ogg");
    writeFile(source, "take-bytes");
    const QString kept = runTask(takes->claim(source, "Lobby"));
    EXPECT_TRUE(QRegularExpression("/kept_takes/lintra-chat_Lobby_take_ch1_take_[0-9a-f-]{36}\\.ogg$").match(kept).hasMatch())
        << kept.toStdString();
    EXPECT_FALSE(QFileInfo::exists(source));
    EXPECT_EQ(readFile(kept), "take-bytes");
    EXPECT_TRUE(runTask(takes->unclaimed()).empty());
    takes->release(kept);
    EXPECT_EQ(runTask(takes->unclaimed()), std::vector<QString>{kept});

    // Not a take, a folder or a link: never listed.
    writeFile(rig.takes() + "/notes.txt", "x");
    QDir().mkpath(rig.takes() + "/sub.ogg");
    writeFile(rig.root.filePath("secret.ogg"), "private");
    QFile::link(rig.root.filePath("secret.ogg"), rig.takes() + "/link.ogg");
    EXPECT_EQ(runTask(takes->unclaimed()), std::vector<QString>{kept});

    // A room or take name that climbs out of the folder stays inside it.
    const QString hostile = rig.root.filePath("rec/../../x.ogg");
    writeFile(rig.root.filePath("x.ogg"), "t");
    const QString inside = runTask(takes->claim(rig.root.filePath("x.ogg"), "../../x"));
    EXPECT_EQ(QFileInfo(inside).absolutePath(), QDir(rig.takes()).absolutePath());
    EXPECT_TRUE(QFileInfo(inside).fileName().startsWith("lintra-chat_.._.._x_take_x_"));
    (void)hostile;
}

TEST(KeptTakes, CopyFallbackPartCleanupAndFailures) {
    FilesRig rig;
    // Renames fail the way they do across file systems; the copy is renamed inside the folder.
    int renames = 0;
    auto crossDevice = [&renames](const QString& from, const QString& to) {
        ++renames;
        if (!from.endsWith(".part")) return false;
        return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
    };
    auto takes = rig.keptTakes(crossDevice);
    writeFile(rig.takes() + "/lintra-chat_old_take_t_stale.ogg.part", "half");
    const QString source = rig.root.filePath("t1.ogg");
    writeFile(source, "bytes");
    const QString kept = runTask(takes->claim(source, "r"));
    EXPECT_EQ(renames, 2);
    EXPECT_EQ(readFile(kept), "bytes");
    EXPECT_FALSE(QFileInfo::exists(source));
    EXPECT_FALSE(QFileInfo::exists(kept + ".part"));
    EXPECT_FALSE(QFileInfo::exists(rig.takes() + "/lintra-chat_old_take_t_stale.ogg.part")) << "stale copies are cleaned";

    // Neither rename nor copy works: the caller keeps its file, nothing half-written stays.
    auto broken = rig.keptTakes([](const QString&, const QString&) { return false; });
    const QString missing = rig.root.filePath("missing.ogg");
    EXPECT_EQ(runTask(broken->claim(missing, "r")), missing);
    EXPECT_TRUE(rig.scope.has("audio.retention", LogLevel::warn, "take move failed take=missing.ogg"));
    for (const QString& f : QDir(rig.takes()).entryList(QDir::Files)) EXPECT_FALSE(f.endsWith(".part")) << f.toStdString();
    EXPECT_FALSE(broken->isClaimed(missing));

    // While upload is off, nothing is kept.
    auto off = rig.keptTakes({}, false);
    const QString other = rig.root.filePath("t2.ogg");
    writeFile(other, "b");
    EXPECT_EQ(runTask(off->claim(other, "r")), other);
    EXPECT_TRUE(QFileInfo::exists(other));
}

// A held take outlives the holder that claimed it: a second holder on the same folder (the next
// start) neither lists it for upload nor prunes it, and hands it back with its record until one
// releases it.
TEST(KeptTakes, AHeldTakeKeepsItsClaimAcrossARestartUntilReleased) {
    FilesRig rig;
    QString held, plain;
    {
        auto first = rig.keptTakes();
        writeFile(rig.root.filePath("a.ogg"), "held-bytes");
        writeFile(rig.root.filePath("b.ogg"), "plain");
        held = runTask(first->claim(rig.root.filePath("a.ogg"), "r"));
        plain = runTask(first->claim(rig.root.filePath("b.ogg"), "r"));
        first->hold(held, R"({"colN":1})");
        // Holding what is not claimed (never kept, or already let go) writes nothing.
        first->release(plain);
        first->hold(plain, R"({"colN":2})");
        first->hold(rig.root.filePath("elsewhere.ogg"), "{}");
        EXPECT_FALSE(QFileInfo::exists(plain + ".held"));
        EXPECT_FALSE(QFileInfo::exists(rig.root.filePath("elsewhere.ogg.held")));
        EXPECT_EQ(QFileInfo(held + ".held").permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
    }
    // A record whose take is gone is swept; so is one whose "take" is a link.
    writeFile(rig.takes() + "/lintra-chat_r_take_gone_1.ogg.held", "{}");
    writeFile(rig.root.filePath("outside.ogg"), "private");
    QFile::link(rig.root.filePath("outside.ogg"), rig.takes() + "/lintra-chat_r_take_link_2.ogg");
    writeFile(rig.takes() + "/lintra-chat_r_take_link_2.ogg.held", "{}");

    auto next = rig.keptTakes();
    EXPECT_EQ(runTask(next->unclaimed()), std::vector<QString>{plain}) << "a held take is never uploaded";
    const auto back = runTask(next->heldOver());
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].file, held);
    EXPECT_EQ(back[0].record, R"({"colN":1})");
    EXPECT_TRUE(next->isClaimed(held));
    EXPECT_FALSE(QFileInfo::exists(rig.takes() + "/lintra-chat_r_take_gone_1.ogg.held"));
    EXPECT_FALSE(QFileInfo::exists(rig.takes() + "/lintra-chat_r_take_link_2.ogg.held"));
    EXPECT_TRUE(QFileInfo::exists(rig.root.filePath("outside.ogg")));

    // The size cap spares it even when it is the oldest.
    setAge(held, 30 * 24 * 3600);
    KeptTakes::Parts p;
    const QString dir = rig.takes();
    p.folder = [dir]() -> QCoro::Task<QString> { co_return dir; };
    p.maxBytes = 1;
    KeptTakes capped(rig.scope.logger("audio.retention"), std::move(p));
    writeFile(rig.root.filePath("c.ogg"), "c");
    const QString newest = runTask(capped.claim(rig.root.filePath("c.ogg"), "r"));
    EXPECT_TRUE(QFileInfo::exists(held));
    EXPECT_FALSE(QFileInfo::exists(plain));

    next->release(held);
    EXPECT_FALSE(QFileInfo::exists(held + ".held"));
    EXPECT_TRUE(runTask(rig.keptTakes()->heldOver()).empty());
    EXPECT_EQ(runTask(rig.keptTakes()->unclaimed()), (std::vector<QString>{held, newest}));
}

TEST(KeptTakes, FolderIsCappedByAgeAndSizeOldestFirst) {
    FilesRig rig;
    KeptTakes::Parts p;
    const QString dir = rig.takes();
    p.folder = [dir]() -> QCoro::Task<QString> {
        QDir().mkpath(dir);
        co_return dir;
    };
    p.maxBytes = 9;
    p.maxAgeMs = 3600 * 1000;
    KeptTakes takes(rig.scope.logger("audio.retention"), std::move(p));
    writeFile(dir + "/lintra-chat_a_take_old_1.ogg", "aaaa");
    setAge(dir + "/lintra-chat_a_take_old_1.ogg", 7200);  // past the age limit
    writeFile(dir + "/lintra-chat_a_take_mid_2.ogg", "bbbbbb");
    setAge(dir + "/lintra-chat_a_take_mid_2.ogg", 60);
    writeFile(dir + "/lintra-chat_a_take_new_3.ogg", "cccc");
    setAge(dir + "/lintra-chat_a_take_new_3.ogg", 30);
    writeFile(rig.root.filePath("fresh.ogg"), "dd");
    const QString kept = runTask(takes.claim(rig.root.filePath("fresh.ogg"), "a"));
    // Old by age; then the oldest until the unclaimed ones fit in 9 bytes; the claimed one stays.
    EXPECT_FALSE(QFileInfo::exists(dir + "/lintra-chat_a_take_old_1.ogg"));
    EXPECT_FALSE(QFileInfo::exists(dir + "/lintra-chat_a_take_mid_2.ogg"));
    EXPECT_TRUE(QFileInfo::exists(dir + "/lintra-chat_a_take_new_3.ogg"));
    EXPECT_TRUE(QFileInfo::exists(kept));
}
