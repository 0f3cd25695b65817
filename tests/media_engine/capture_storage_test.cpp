// Record folders, file names, "session.json" and the descriptors of recording files.

#include "media_engine/engine/capture_storage.h"
#include "media_engine/engine/channel_capture.h"
#include "tests/media_engine/media_test_support.h"
#include "tests/support/full_tmpfs.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QTemporaryDir>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace lintra::media::test {
namespace {

int modeOf(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
}

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Local 2026-03-03 09:05:07.250 as wall microseconds.
std::int64_t localUs(int h, int m, int s, int ms) {
    return QDateTime(QDate(2026, 3, 3), QTime(h, m, s, ms)).toMSecsSinceEpoch() * 1000;
}

struct Storage : ::testing::Test {
    QTemporaryDir dir;
    FakeScheduler clock{localUs(9, 5, 7, 250)};
    CapturePaths paths{dir.path().toStdString() + "/vexame_audio", dir.path().toStdString() + "/interim"};
    ConsoleCapture console;
    std::string base() const { return paths.recordBase; }
};

TEST(StorageTags, LettersAndDigitsOfTheLastTwelve) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"coreaudio-uid:BuiltInMicrophoneDevice", "ophonedevice"},
        {"appcap:com.example.Player", "xampleplayer"},
        {"short-ID", "shortid"},
        {"::--//", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [id, tag] : cases) EXPECT_EQ(sanitizeTag(id), tag) << id;
}

TEST(StorageTimes, CreatedAtHasThreeOrSixFractionalDigits) {
    EXPECT_EQ(isoLocal(localUs(9, 5, 7, 250)), "2026-03-03T09:05:07.250");
    EXPECT_EQ(isoLocal(localUs(9, 5, 7, 250) + 17), "2026-03-03T09:05:07.250017");
}

TEST_F(Storage, AFolderPerStartWithItsMetadataPrivateToTheUser) {
    StorageService s = StorageService::forDevice("coreaudio-uid:BuiltInMicrophoneDevice", paths, clock);
    EXPECT_FALSE(s.hasActiveSession());
    EXPECT_THROW(s.getSessionDirectory(), StateError);
    s.markCheckpoint(Checkpoint{std::nullopt, true, std::nullopt, std::nullopt});  // nothing to checkpoint yet
    EXPECT_FALSE(QDir(QString::fromStdString(base())).exists());

    const Session first = s.startNewSession("coreaudio-uid:BuiltInMicrophoneDevice", 2, std::string("Built-in"),
                                            std::string("opus"), std::vector<int>{0, 1});
    EXPECT_EQ(first.id, "record_20260303_0905_ophonedevice");
    EXPECT_EQ(first.path, base() + "/" + first.id);
    EXPECT_EQ(modeOf(base()), 0700);
    EXPECT_EQ(modeOf(first.path), 0700);
    EXPECT_EQ(modeOf(first.path + "/session.json"), 0600);
    EXPECT_EQ(slurp(first.path + "/session.json"),
              "{\n"
              "  \"id\": \"record_20260303_0905_ophonedevice\",\n"
              "  \"path\": \"" + first.path + "\",\n"
              "  \"createdAt\": \"2026-03-03T09:05:07.250\",\n"
              "  \"name\": null,\n"
              "  \"channelCount\": 2,\n"
              "  \"deviceName\": \"Built-in\",\n"
              "  \"traceId\": \"\",\n"
              "  \"activeDeviceId\": \"coreaudio-uid:BuiltInMicrophoneDevice\",\n"
              "  \"formatId\": \"opus\",\n"
              "  \"inputChannels\": [\n    0,\n    1\n  ],\n"
              "  \"ended\": false\n"
              "}");
    s.markCheckpoint(Checkpoint{std::nullopt, true, std::nullopt, std::nullopt});
    EXPECT_NE(slurp(first.path + "/session.json").find("\"ended\": true"), std::string::npos);

    // Channel files: 1-based channel, the take's start to the millisecond, never a reused name.
    EXPECT_EQ(s.getCapturePath(0, "ogg"), first.path + "/ch1_20260303_090507_250.ogg");
    { std::ofstream(first.path + "/ch1_20260303_090507_250.ogg") << "short take"; }
    EXPECT_EQ(s.getCapturePath(0, "ogg"), first.path + "/ch1_20260303_090507_250_2.ogg");
    EXPECT_EQ(s.generateFilename(2, "ogg"), "ch3_20260303_090507_250.ogg");
}

TEST_F(Storage, AStartSweepsRecordFoldersWhoseTakesAllWent) {
    namespace fs = std::filesystem;
    const auto folder = [&](const std::string& name, std::vector<std::string> files) {
        fs::create_directories(base() + "/" + name);
        for (const std::string& f : files) std::ofstream(base() + "/" + name + "/" + f) << "x";
        return base() + "/" + name;
    };
    const std::string leftOver = folder("record_20260302_2200", {"session.json"});  // never ended
    const std::string bare = folder("record_20260302_2201", {});
    const std::string withTake = folder("record_20260302_2202", {"session.json", "ch1_20260302_220200_000.ogg"});
    const std::string withPart = folder("record_20260302_2203", {"session.json", "ch1.ogg.part"});
    const std::string cutShort = folder("record_20260302_2204", {"session.json", "session.json.tmp"});
    const std::string notRecord = folder("interim", {"session.json"});
    const std::string elsewhere = dir.path().toStdString() + "/elsewhere";
    fs::create_directories(elsewhere);
    fs::create_directory_symlink(elsewhere, base() + "/record_link");

    StorageService live = StorageService::forDevice("usb-live", paths, clock);
    const Session liveSession = live.startNewSession("usb-live", 1, std::nullopt, std::nullopt, std::nullopt);
    for (const std::string& gone : {leftOver, bare, cutShort}) EXPECT_FALSE(fs::exists(gone)) << gone;
    for (const std::string& kept : {withTake, withPart, notRecord, base() + "/record_link"})
        EXPECT_TRUE(fs::exists(kept)) << kept;

    // A folder still written into by another device session of this run is never swept.
    StorageService other = StorageService::forDevice("usb-other", paths, clock);
    other.startNewSession("usb-other", 1, std::nullopt, std::nullopt, std::nullopt);
    EXPECT_TRUE(fs::exists(liveSession.path + "/session.json"));

    // Ended, its folder keeps the metadata until the next start finds no take in it.
    live.endSession();
    EXPECT_NE(slurp(liveSession.path + "/session.json").find("\"ended\": true"), std::string::npos);
    StorageService next = StorageService::forDevice("usb-next", paths, clock);
    next.startNewSession("usb-next", 1, std::nullopt, std::nullopt, std::nullopt);
    EXPECT_FALSE(fs::exists(liveSession.path));
    EXPECT_TRUE(console.has("SessionManager: Removed record folder without takes: " + liveSession.id));
}

// The metadata is replaced whole: a disk that fills between two writes keeps the last one as it was.
TEST(StorageOnAFullDisk, TheMetadataKeepsItsLastWholeTextWhenAWriteFails) {
    LINTRA_FULL_TMPFS_OR_SKIP(disk);
    FakeScheduler clock{localUs(9, 5, 7, 250)};
    ConsoleCapture console;
    const CapturePaths paths{disk.path().toStdString() + "/vexame_audio", disk.path().toStdString() + "/interim"};
    StorageService s = StorageService::forDevice("usb-mic", paths, clock);
    const Session session = s.startNewSession("usb-mic", 1, std::string("USB"), std::string("opus"), std::nullopt);
    const std::string file = session.path + "/session.json";
    const std::string before = slurp(file);
    ASSERT_NE(before.find("\"ended\": false"), std::string::npos);

    ASSERT_TRUE(disk.fill());
    s.markCheckpoint(Checkpoint{std::nullopt, true, std::nullopt, std::nullopt});
    EXPECT_EQ(slurp(file), before) << "the metadata was cut by a write that could not finish";
    EXPECT_TRUE(console.has("SessionManager: Failed to save metadata: "));
    EXPECT_FALSE(std::filesystem::exists(file + ".tmp"));

    disk.drain();
    s.markCheckpoint(Checkpoint{std::nullopt, true, std::nullopt, std::nullopt});
    EXPECT_NE(slurp(file).find("\"ended\": true"), std::string::npos);
    EXPECT_EQ(modeOf(file), 0600);
}

TEST_F(Storage, StartsInOneMinuteNeverShareAFolder) {
    // Two devices whose ids end alike share a tag.
    StorageService a = StorageService::forDevice("coreaudio-uid:usb-1-ConferenceMic", paths, clock);
    StorageService b = StorageService::forDevice("coreaudio-uid:usb-2-ConferenceMic", paths, clock);
    StorageService c = StorageService::forDevice("coreaudio-uid:usb-3-ConferenceMic", paths, clock);
    const Session sa = a.startNewSession("a", 1, std::nullopt, std::string("opus"), std::nullopt);
    const Session sb = b.startNewSession("b", 1, std::nullopt, std::string("opus"), std::nullopt);
    const Session sc = c.startNewSession("c", 1, std::nullopt, std::string("opus"), std::nullopt);
    EXPECT_EQ(sa.id, "record_20260303_0905_onferencemic");
    EXPECT_EQ(sb.id, sa.id + "_07");
    EXPECT_EQ(sc.id, sa.id + "_07_250");
    EXPECT_TRUE(console.has("SessionManager: Session directory already exists: " + sa.path));
    for (const Session* s : {&sa, &sb, &sc}) {
        EXPECT_NE(slurp(s->path + "/session.json").find("\"activeDeviceId\": \"" + *s->activeDeviceId + "\""),
                  std::string::npos)
            << s->id;
    }
    StorageService d = StorageService::forDevice("coreaudio-uid:usb-4-ConferenceMic", paths, clock);
    EXPECT_EQ(d.startNewSession("d", 1, std::nullopt, std::nullopt, std::nullopt).id, sa.id + "_07_250_2");
    // No tag at all: the name ends after the time.
    StorageService bare = StorageService::forDevice("::", paths, clock);
    EXPECT_EQ(bare.startNewSession("::", 1, std::nullopt, std::nullopt, std::nullopt).id, "record_20260303_0905");
}

TEST_F(Storage, WithoutAConfiguredBaseTheHomeFolderIsUsedAndMissingHomeFails) {
    const QByteArray home = qgetenv("HOME");
    qunsetenv("HOME");
    StorageService s = StorageService::forDevice("x", CapturePaths{}, clock);
    try {
        s.startNewSession("x", 1, std::nullopt, std::nullopt, std::nullopt);
        ADD_FAILURE() << "no failure";
    } catch (const StateError& e) {
        EXPECT_STREQ(e.what(), "HOME not available for macOS session path");
    }
    qputenv("HOME", dir.path().toUtf8());
    EXPECT_EQ(StorageService::forDevice("x", CapturePaths{}, clock).manager().basePath(),
              dir.path().toStdString() + "/vexame_audio");
    qputenv("HOME", home);
}

TEST_F(Storage, RecordingFilesAreNewPrivateAndCloseOnExec) {
    const std::string path = base() + "/record_x/ch1.ogg";
    const int fd = FileDescriptorService::openForWriting(path);
    ASSERT_GT(fd, 0);
    EXPECT_TRUE(FileDescriptorService::holds(fd));
    EXPECT_EQ(modeOf(path), 0600);
    EXPECT_EQ(modeOf(base() + "/record_x"), 0700);
    EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC);
    ASSERT_EQ(::write(fd, "take", 4), 4);
    // An existing file is never opened again, so never truncated.
    EXPECT_THROW(FileDescriptorService::openForWriting(path), FileExistsError);
    FileDescriptorService::release(fd);
    EXPECT_FALSE(FileDescriptorService::holds(fd));
    FileDescriptorService::release(fd);     // twice: nothing
    FileDescriptorService::release(12345);  // never opened: nothing
    EXPECT_EQ(slurp(path), "take");
    // Nor through a planted link.
    const std::string link = base() + "/record_x/ch2.ogg";
    ASSERT_EQ(::symlink(path.c_str(), link.c_str()), 0);
    EXPECT_THROW(FileDescriptorService::openForWriting(link), FileExistsError);
    EXPECT_EQ(slurp(path), "take");
}

TEST_F(Storage, PrefixSnapshotsCopyExactlyTheBytesAndNeverWriteThroughWhatIsThere) {
    const std::string source = dir.path().toStdString() + "/take.ogg";
    std::string content(3 * 1024 * 1024 + 17, '\0');
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
    { std::ofstream(source, std::ios::binary) << content; }
    makePrivateDirs(paths.interimDir);
    const std::string snap = paths.interimDir + "/a.ogg";
    EXPECT_EQ(ChannelCaptureController::writeOggPrefixSnapshot(2 * 1024 * 1024 + 5, snap, source), snap);
    EXPECT_EQ(slurp(snap), content.substr(0, 2 * 1024 * 1024 + 5));
    EXPECT_EQ(modeOf(snap), 0600);
    // More than the file holds: up to its end.
    const std::string whole = paths.interimDir + "/b.ogg";
    ChannelCaptureController::writeOggPrefixSnapshot(static_cast<std::int64_t>(content.size()) + 100, whole, source);
    EXPECT_EQ(slurp(whole), content);
    const std::string victim = dir.path().toStdString() + "/victim";
    { std::ofstream(victim) << "keep"; }
    const std::string planted = paths.interimDir + "/c.ogg";
    ASSERT_EQ(::symlink(victim.c_str(), planted.c_str()), 0);
    EXPECT_THROW(ChannelCaptureController::writeOggPrefixSnapshot(10, planted, source), StateError);
    EXPECT_EQ(slurp(victim), "keep");
    EXPECT_THROW(ChannelCaptureController::writeOggPrefixSnapshot(10, snap, source), StateError);  // exists
    EXPECT_EQ(slurp(snap).size(), 2u * 1024 * 1024 + 5);
}

TEST_F(Storage, AnInterimFolderOthersCanReadIsRefused) {
    StorageService s = StorageService::forDevice("x", paths, clock);
    const std::string first = s.interimSnapshotPath(3);
    EXPECT_EQ(first, paths.interimDir + "/vexame_interim_ch3_" + std::to_string(clock.wallUs()) + ".ogg");
    EXPECT_EQ(modeOf(paths.interimDir), 0700);
    ::chmod(paths.interimDir.c_str(), 0755);
    EXPECT_THROW(s.interimSnapshotPath(3), StateError);
}

}  // namespace
}  // namespace lintra::media::test
