// The real executable on the simulated microphone against the fake gateway's process, with its record
// folder on storage that cannot take the takes: a full tmpfs, then a read-only one. Nothing heard is
// sent as speech while the storage refuses it, the screen names the storage (not the microphone), and
// speech is recorded and sent again once the storage takes it.

#include "tests/e2e/main_road_rig.h"
#include "tests/native/engine/tap_test_support.h"

#include <QElapsedTimer>
#include <QImage>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

using lintra::test::Json;
using lintra::test::MainRoad;
using lintra::test::writeFile;

// A tmpfs mounted for the test, gone with it.
struct Tmpfs {
    QString dir;
    bool mounted = false;
    QString error;
    Tmpfs(const QString& where, const char* options, unsigned long flags = 0) : dir(where) {
        QDir().mkpath(dir);
        if (::mount("tmpfs", dir.toLocal8Bit().constData(), "tmpfs", flags, options) == 0)
            mounted = true;
        else
            error = QString::fromLocal8Bit(std::strerror(errno));
    }
    ~Tmpfs() {
        if (mounted) ::umount2(dir.toLocal8Bit().constData(), MNT_DETACH);
    }
};

// Writes a file until the storage refuses another byte.
void fill(const QString& file) {
    const int fd = ::open(file.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    std::vector<char> block(64 * 1024, 'x');
    for (std::size_t size = block.size(); size > 0;) {
        if (::write(fd, block.data(), size) < 0) {
            ASSERT_EQ(errno, ENOSPC);
            size /= 2;
        }
    }
    ::close(fd);
}

// When the simulated microphone has said both of its sentences, from the start of their playing.
qint64 sentencesMs() {
    const Json meta = lintra::test::readJson(QStringLiteral(TWO_SENTENCES_WAV ".json"));
    return qint64(meta["voiced_seconds"].back()[1].get<double>() * 1000) + 3000;
}

// Every transcription the gateway was sent: the bytes of its audio, as the gateway kept them.
std::vector<qint64> sentAudioSizes(const MainRoad& r) {
    std::vector<qint64> out;
    for (const Json& line : r.record()) {
        if (line.value("path", "") != lintra::test::kTranscriptions) continue;
        qint64 size = -1;
        for (const Json& part : line.value("form", Json::array()))
            if (part.contains("kept")) size = QFileInfo(r.path("audio/") + QString::fromStdString(part["kept"])).size();
        out.push_back(size);
    }
    return out;
}

struct Seen {
    QStringList toasts;
    QStringList listenLabels;
    // The first answer that showed this toast together with the listen toggle saying "UNAVAILABLE".
    int shotRequest = 0;
    QString shotToast;
};

// Watches the main window (the toasts it shows and the first column's listen toggle) for at most ms
// of wall time, or until `enough` holds.
Seen watch(MainRoad& r, int& request, qint64 ms, const std::function<bool(const Seen&)>& enough = {}) {
    Seen seen;
    QElapsedTimer wall;
    wall.start();
    while (wall.elapsed() < ms && r.app.state() == QProcess::Running) {
        const Json m = r.ask(++request);
        if (m.is_object()) {
            if (m["toast"].is_object()) {
                const QString text = QString::fromStdString(m["toast"].value("text", ""));
                if (seen.toasts.isEmpty() || seen.toasts.back() != text) seen.toasts << text;
            }
            const Json listen = m["meters"].value("1", Json::object()).value("listen", Json::object());
            const QString label = QString::fromStdString(listen.value("label", ""));
            if (!label.isEmpty() && (seen.listenLabels.isEmpty() || seen.listenLabels.back() != label)) seen.listenLabels << label;
            if (!seen.shotRequest && label == "UNAVAILABLE" && m["toast"].is_object()) {
                seen.shotRequest = request;
                seen.shotToast = QString::fromStdString(m["toast"].value("text", ""));
            }
        }
        if (enough && enough(seen)) break;
        r.pause(150);
    }
    return seen;
}

// What the screen says of a storage folder that refuses writes, in the interface language.
QString unwritableText(const char* uiLocale) {
    return std::string(uiLocale) == "ar"
               ? QString::fromUtf8("لا يمكن الكتابة في مجلد التخزين على هذا الجهاز: لن يُسجَّل أو يُحفظ أي شيء.")
               : QStringLiteral("The storage folder on this device cannot be written to: nothing is recorded or saved.");
}

// SIGTERM ends the run as a quit does: a normal exit with code 0, no signal, no crash.
void quitsCleanly(MainRoad& r) {
    ::kill(static_cast<pid_t>(r.app.processId()), SIGTERM);
    ASSERT_TRUE(r.app.waitForFinished(10000));
    r.readOutput();
    EXPECT_EQ(r.app.exitStatus(), QProcess::NormalExit) << "ended by a signal\n" << r.output.toStdString();
    EXPECT_EQ(r.app.exitCode(), 0) << r.output.toStdString();
}

class StorageProcess : public ::testing::Test {
protected:
    // The microphone says its two sentences from the start, and again from the start once the file
    // `again` appears.
    void start(const char* uiLocale = "en") {
        // On an X server (the test's second run) the windows are shown on xcb with the default renderer.
        if (qEnvironmentVariableIsSet("LINTRA_STORAGE_TEST_ON_X")) r.display = qEnvironmentVariable("DISPLAY");
        r.startGateway();
        r.writeSettings();
        if (std::string(uiLocale) != "en") {
            Json settings = lintra::test::readJson(r.supportDir() + "/g3/settings.json");
            settings["uiLocale"] = uiLocale;
            writeFile(r.supportDir() + "/g3/settings.json", QByteArray::fromStdString(settings.dump(2)));
        }
        const Json script = Json::array({{{"whenFile", again().toStdString()},
                                          {"action", "signal"},
                                          {"uid", "desk"},
                                          {"signal", {{"kind", "wav"}, {"path", "speech.wav"}}}}});
        const QString sim = r.writeSim(script.dump().c_str());
        ASSERT_FALSE(sim.isEmpty());
        r.startApp(sim);
    }
    QString recordBase() const { return r.supportDir() + "/vexame_audio"; }
    QString again() const { return r.path("again"); }
    // Keeps the render of the moment the window said why nothing is recorded.
    void keepShot(const Seen& seen, int& request, const QString& name) {
        ASSERT_NE(seen.shotRequest, 0) << "the toast and the listen toggle were never seen together";
        const QString dir = QStringLiteral(LINTRA_ARTEFACT_DIR) + (r.display.isEmpty() ? "" : "/xcb");
        // A window this young may still be loading its icon font: the toast stays 6 s, so the window
        // is looked at again a moment later and that render is kept while it still shows the toast.
        int shot = seen.shotRequest;
        r.pause(1500);
        const Json later = r.ask(++request);
        if (later.is_object() && later["toast"].is_object() &&
            QString::fromStdString(later["toast"].value("text", "")) == seen.shotToast)
            shot = request;
        r.keepPng(shot, dir, name.toUtf8().constData());
        EXPECT_FALSE(QImage(dir + "/" + name + ".png").isNull());
    }
    MainRoad r;
};

TEST_F(StorageProcess, AFullDiskSendsNoTakeSaysStorageFullAndRecordsAgainOnceSpaceReturns) {
    Tmpfs disk(recordBase(), "size=4m,mode=0700");
    if (!disk.mounted) GTEST_SKIP() << "a tmpfs cannot be mounted here (" << disk.error.toStdString() << ")";
    ASSERT_NO_FATAL_FAILURE(fill(recordBase() + "/filler"));
    ASSERT_NO_FATAL_FAILURE(start());

    int request = 0;
    const Seen full = watch(r, request, sentencesMs() + 15000, [&](const Seen&) {
        return r.logLines("finalize: take not kept, its writes failed").size() >= 2;
    });
    ASSERT_EQ(r.app.state(), QProcess::Running) << r.output.toStdString();
    EXPECT_EQ(r.logLines("finalize: take not kept, its writes failed").size(), 2) << "both sentences were heard";
    EXPECT_TRUE(sentAudioSizes(r).empty()) << "a take that never reached the disk was sent as speech";
    EXPECT_TRUE(r.rows()["en"].empty());
    EXPECT_TRUE(full.toasts.contains("Storage full. Free up space to keep recording.")) << full.toasts.join(" | ").toStdString();
    for (const QString& t : full.toasts) EXPECT_FALSE(t.contains("microphone", Qt::CaseInsensitive)) << t.toStdString();
    EXPECT_TRUE(full.listenLabels.contains("UNAVAILABLE")) << full.listenLabels.join(" | ").toStdString();
    keepShot(full, request, "storage-full");
    EXPECT_FALSE(r.logLines("id=err_storage_full").isEmpty()) << "the engine's own report";
    EXPECT_EQ(r.logLines("take not recorded: err_storage_full").size(), 2) << "said once per take";
    EXPECT_TRUE(r.logLines("re-resolving device").isEmpty()) << "the device was blamed";

    // Space returns: the sentences said again are recorded whole, sent and land.
    ASSERT_TRUE(QFile::remove(recordBase() + "/filler"));
    writeFile(again(), "");
    const Seen freed = watch(r, request, sentencesMs() + 15000, [&](const Seen&) { return r.rows()["en"].size() >= 2; });
    const std::vector<qint64> sent = sentAudioSizes(r);
    EXPECT_EQ(sent.size(), 2u) << "the sentences said once space returned were not both sent";
    for (qint64 size : sent) EXPECT_GT(size, 1000) << "an empty or near-empty upload";
    for (const QString& take : r.finalTakes()) {
        QFile f(take);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        EXPECT_GT(lintra::test::decodeOpus(std::vector<uint8_t>(bytes.begin(), bytes.end())).samples.size(), 48000u);
    }
    EXPECT_EQ(r.rows()["en"].size(), 2u) << "the takes recorded after space returned did not land";
    const Seen after = watch(r, request, 3000, [](const Seen& s) { return !s.listenLabels.isEmpty(); });
    ASSERT_FALSE(after.listenLabels.isEmpty());
    EXPECT_EQ(after.listenLabels.back(), "LISTENING");
    quitsCleanly(r);
}

class ReadOnlyStorageProcess : public StorageProcess, public ::testing::WithParamInterface<const char*> {};

INSTANTIATE_TEST_SUITE_P(Locales, ReadOnlyStorageProcess, ::testing::Values("en", "ar"),
                         [](const auto& info) { return std::string(info.param); });

TEST_P(ReadOnlyStorageProcess, AReadOnlyRecordFolderIsNamedOnScreenAndNothingClaimsToListen) {
    Tmpfs disk(recordBase(), "size=1m,mode=0700", MS_RDONLY);
    if (!disk.mounted) GTEST_SKIP() << "a read-only tmpfs cannot be mounted here (" << disk.error.toStdString() << ")";
    ASSERT_NO_FATAL_FAILURE(start(GetParam()));

    int request = 0;
    const Seen seen = watch(r, request, sentencesMs() + 3000);
    ASSERT_EQ(r.app.state(), QProcess::Running) << r.output.toStdString();
    EXPECT_TRUE(sentAudioSizes(r).empty());
    // The folder refuses writes: the screen says so in the window's language, at each take it refuses.
    EXPECT_TRUE(seen.toasts.contains(unwritableText(GetParam()))) << seen.toasts.join(" | ").toStdString();
    EXPECT_FALSE(seen.toasts.contains("Couldn't write the recording. Check storage and try again."))
        << "a folder that refuses writes was told as a fault of the moment";
    for (const QString& t : seen.toasts) EXPECT_FALSE(t.contains("microphone", Qt::CaseInsensitive)) << t.toStdString();
    ASSERT_FALSE(seen.listenLabels.isEmpty());
    EXPECT_EQ(seen.listenLabels.back(), "UNAVAILABLE") << seen.listenLabels.join(" | ").toStdString();
    keepShot(seen, request, QStringLiteral("record-folder-read-only-") + GetParam());
    EXPECT_TRUE(r.logLines("Uncaught zone error").isEmpty());
    EXPECT_TRUE(r.logLines("err_device_start_failed").isEmpty()) << "the device was blamed";
    EXPECT_TRUE(r.logLines("re-resolving device").isEmpty()) << "the device was blamed";
    EXPECT_FALSE(r.logLines("id=err_file_open_failed").isEmpty()) << "the storage is named in the engine's report";
    r.readOutput();
    EXPECT_FALSE(r.output.contains("Uncaught zone error"));
    quitsCleanly(r);
}

// The whole support folder on storage that refuses writes: the rooms, kept takes and recordings (the
// data home) and the settings (the config home) each on a tmpfs of their own, as they are on a user's
// disk; the logs stay on the test's own disk, where they can be read.
class WholeSupportProcess : public StorageProcess {
protected:
    QString data() const { return r.path("home/data"); }
    QString config() const { return r.path("home/config"); }
    QString support() const { return data() + "/Lintra"; }
    QString settingsFile() const { return config() + "/Lintra/g3/settings.json"; }
    QStringList logLines(const QByteArray& needle) const {
        return lintra::test::logLinesIn(r.path("home/state/Lintra/g3/logs"), needle);
    }
    // Finished rows in the kept rooms.
    int roomsWithRows() const {
        int n = 0;
        for (const QString& name : QDir(support() + "/g3/chat_history").entryList({"*.json"}, QDir::Files)) {
            const Json room = lintra::test::readJson(support() + "/g3/chat_history/" + name);
            if (!room.is_object() || !room.contains("chatColumns")) continue;
            for (const Json& col : room["chatColumns"])
                for (const Json& m : col.value("chatList", Json::array()))
                    if (m.value("completed", false) && !m.value("content", "").empty()) ++n;
        }
        return n;
    }
    int roomFiles() const {
        return int(QDir(support() + "/g3/chat_history").entryList({"*.json"}, QDir::Files).size());
    }
    // The application's folders where a user has them (no LINTRA_SUPPORT_DIR), with the settings the
    // other storage tests use.
    void prepare() {
        if (qEnvironmentVariableIsSet("LINTRA_STORAGE_TEST_ON_X")) r.display = qEnvironmentVariable("DISPLAY");
        r.environment = {"LINTRA_SUPPORT_DIR="};
        r.writeSettings();
        QDir().mkpath(QFileInfo(settingsFile()).absolutePath());
        QFile::remove(settingsFile());
        ASSERT_TRUE(QFile::rename(r.supportDir() + "/g3/settings.json", settingsFile()));
    }
    // The microphone says its two sentences from the start.
    void launch() {
        const QString sim = QFileInfo::exists(r.path("sim.json")) ? r.path("sim.json") : r.writeSim();
        ASSERT_FALSE(sim.isEmpty());
        r.startApp(sim);
    }
    static bool remountReadOnly(const QString& dir) {
        return ::mount(nullptr, dir.toLocal8Bit().constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }
};

// A full disk under the whole support folder: every take is refused, and the storage's cause is on
// screen at each take it refuses, whatever other toast (the settings' own failed save) came between.
TEST_F(WholeSupportProcess, OnAFullDiskTheStorageCauseIsSaidAtEachRefusedTake) {
    Tmpfs dataDisk(data(), "size=8m,mode=0700");
    Tmpfs configDisk(config(), "size=1m,mode=0700");
    if (!dataDisk.mounted || !configDisk.mounted) GTEST_SKIP() << "a tmpfs cannot be mounted here (" << dataDisk.error.toStdString() << ")";
    ASSERT_NO_FATAL_FAILURE(r.startGateway());
    ASSERT_NO_FATAL_FAILURE(prepare());
    // Filled once the settings are in place: the application starts on a disk with no room left.
    ASSERT_NO_FATAL_FAILURE(fill(data() + "/filler"));
    ASSERT_NO_FATAL_FAILURE(fill(config() + "/filler"));
    ASSERT_NO_FATAL_FAILURE(launch());

    const QString storageFull = "Storage full. Free up space to keep recording.";
    int request = 0;
    const Seen seen = watch(r, request, sentencesMs() + 15000, [&](const Seen&) {
        return logLines("finalize: take not kept, its writes failed").size() >= 2;
    });
    ASSERT_EQ(r.app.state(), QProcess::Running) << r.output.toStdString();
    EXPECT_TRUE(sentAudioSizes(r).empty()) << "a take that never reached the disk was sent as speech";
    ASSERT_GE(logLines("take not recorded: err_storage_full").size(), 2) << "both sentences were heard";
    // Whatever came between, the last toast that spoke of storage said why recording stopped.
    ASSERT_TRUE(seen.toasts.contains(storageFull)) << seen.toasts.join(" | ").toStdString();
    const qsizetype lastStorage = seen.toasts.lastIndexOf(storageFull);
    const qsizetype lastSettings = [&] {
        qsizetype at = -1;
        for (qsizetype i = 0; i < seen.toasts.size(); ++i)
            if (seen.toasts[i].startsWith("Your settings could not be saved")) at = i;
        return at;
    }();
    EXPECT_GT(lastStorage, lastSettings) << "another toast hid the storage's cause for good: "
                                         << seen.toasts.join(" | ").toStdString();
    if (lastSettings >= 0)
        EXPECT_EQ(seen.toasts[lastSettings],
                  "Your settings could not be saved. Free up space on this device; saving is tried again.");
    EXPECT_TRUE(logLines("Uncaught zone error").isEmpty());
    EXPECT_TRUE(logLines("\"lvl\":\"fatal\"").isEmpty()) << logLines("\"lvl\":\"fatal\"").join("\n").toStdString();
    if (seen.shotRequest) keepShot(seen, request, "whole-support-full");
    quitsCleanly(r);
}

// The whole support folder mounted read-only after a first run kept a room there: the next start
// lists that room, makes and changes no folder, says once that the folder cannot be written, names
// the settings' failed save by its cause, and logs nothing fatal.
TEST_F(WholeSupportProcess, AReadOnlySupportFolderIsReadAsItIsAndNamedAsUnwritable) {
    Tmpfs dataDisk(data(), "size=64m,mode=0700");
    Tmpfs configDisk(config(), "size=1m,mode=0700");
    if (!dataDisk.mounted || !configDisk.mounted) GTEST_SKIP() << "a tmpfs cannot be mounted here (" << dataDisk.error.toStdString() << ")";
    ASSERT_NO_FATAL_FAILURE(r.startGateway());
    ASSERT_NO_FATAL_FAILURE(prepare());
    ASSERT_NO_FATAL_FAILURE(launch());
    int request = 0;
    watch(r, request, sentencesMs() + 15000, [&](const Seen&) { return r.finalTakes().size() >= 2; });
    r.pause(3000);  // the translations of the last row
    ASSERT_NO_FATAL_FAILURE(quitsCleanly(r));
    ASSERT_GE(roomFiles(), 1) << "the first run kept no room";
    ASSERT_GE(roomsWithRows(), 2) << "the first run's room holds no rows";
    const int rooms = roomFiles();
    const QStringList before = QDir(support() + "/g3").entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    QFile::remove(r.path("requests.jsonl"));
    ASSERT_TRUE(remountReadOnly(data())) << std::strerror(errno);
    ASSERT_TRUE(remountReadOnly(config())) << std::strerror(errno);

    // The second start, on the read-only folder.
    r.output.clear();
    ASSERT_NO_FATAL_FAILURE(launch());
    const qint64 loaded = 20000;
    QElapsedTimer wall;
    wall.start();
    while (wall.elapsed() < loaded && logLines("history loaded count=").size() < 2 && logLines("history not loaded").isEmpty())
        r.pause(200);
    ASSERT_EQ(r.app.state(), QProcess::Running) << r.output.toStdString();
    const QStringList listed = logLines("history loaded count=");
    ASSERT_EQ(listed.size(), 2) << "the second start listed no room";
    EXPECT_EQ(listed.filter(QStringLiteral("history loaded count=%1 ").arg(rooms)).size(), 1) << listed.join("\n").toStdString();
    EXPECT_EQ(logLines("the room folder cannot be written: ").size(), 1) << "said once";
    EXPECT_TRUE(logLines("Uncaught zone error").isEmpty());
    EXPECT_TRUE(logLines("\"lvl\":\"fatal\"").isEmpty()) << logLines("\"lvl\":\"fatal\"").join("\n").toStdString();
    EXPECT_EQ(QDir(support() + "/g3").entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    // Whatever it tries to save says the folder cannot be written, never that space is short; the
    // screen says so, and says it again at the takes it cannot record once another toast came between.
    const Seen seen = watch(r, request, sentencesMs() + 3000);
    for (const QString& t : seen.toasts) {
        EXPECT_FALSE(t.contains("Free up space")) << t.toStdString();
        if (t.startsWith("Your settings could not be saved"))
            EXPECT_EQ(t, "Your settings could not be saved. Their folder cannot be written to; saving is tried again.");
    }
    ASSERT_TRUE(seen.toasts.contains(unwritableText("en"))) << seen.toasts.join(" | ").toStdString();
    const qsizetype lastOther = [&] {
        qsizetype at = -1;
        for (qsizetype i = 0; i < seen.toasts.size(); ++i)
            if (seen.toasts[i] != unwritableText("en")) at = i;
        return at;
    }();
    EXPECT_GT(seen.toasts.lastIndexOf(unwritableText("en")), lastOther)
        << "another toast hid the cause for good: " << seen.toasts.join(" | ").toStdString();
    ASSERT_FALSE(seen.listenLabels.isEmpty());
    EXPECT_EQ(seen.listenLabels.back(), "UNAVAILABLE") << seen.listenLabels.join(" | ").toStdString();
    if (seen.shotRequest) keepShot(seen, request, "whole-support-read-only");
    r.readOutput();
    EXPECT_FALSE(r.output.contains("Uncaught zone error"));
    quitsCleanly(r);
}

}  // namespace
