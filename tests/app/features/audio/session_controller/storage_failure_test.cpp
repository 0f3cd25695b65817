// Takes the storage cannot keep: a recording whose writes failed is never submitted as speech, the
// people at the screen are told once in the engine table's words, and the next take records again.

#include "tests/app/features/audio/session_controller/controller_fixture.h"

namespace lintra::test {
namespace {

media::VexaError storageFull() {
    return media::VexaError::fromCode(-502, kDevice.toStdString(),
                                      media::VexaErrorParts{.osCode = 28, .osText = std::string("No space left on device")});
}

media::OggPageDelta page(int channel) { return media::OggPageDelta{kDevice.toStdString(), channel, {'O', 'g', 'g', 'S'}}; }

const QString kStorageFull = QStringLiteral("Storage full. Free up space to keep recording.");

struct WriteFailureCase {
    const char* name;
    bool realtime;
    bool errorDuringTake;  // the engine's report arrives while the take runs (else only the tap's state tells)
};

class WriteFailureTest : public ControllerTest, public ::testing::WithParamInterface<WriteFailureCase> {};

INSTANTIATE_TEST_SUITE_P(Routes, WriteFailureTest,
                         ::testing::Values(WriteFailureCase{"UploadReportedDuringTheTake", false, true},
                                           WriteFailureCase{"UploadSeenOnlyAtTheClose", false, false},
                                           WriteFailureCase{"RealtimeLane", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(WriteFailureTest, ATakeWhoseWritesFailedIsNeverSubmittedAndTheNextOneIsOnceSpaceReturns) {
    const WriteFailureCase k = GetParam();
    {
        withLane = k.realtime;
        startListening();
        port.writeFailures.insert({{kDevice, 0}, storageFull()});
        level(0, 0.2);
        sched.advance(200);
        ASSERT_EQ(port.started.size(), 1u);
        if (k.errorDuringTake) {
            for (int i = 0; i < 5; ++i) port.recoverableErrors().publish(storageFull());
        }
        if (k.realtime) port.oggPages().publish(page(0));
        sched.advance(1300);
        level(0, 0.0);
        sched.advance(2000);

        EXPECT_TRUE(caller.calls.empty()) << "nothing goes to the gateway as speech";
        EXPECT_TRUE(messages.rows.empty()) << "no row for the take";
        ASSERT_EQ(messages.ended.size(), 1u);
        EXPECT_FALSE(messages.ended[0].notice.has_value()) << "not a too-short or silent take";
        if (k.realtime) { EXPECT_EQ(lane.aborts.size(), 1u) << "the realtime turn is abandoned, not closed"; }
        EXPECT_EQ(notices, std::vector<QString>{kStorageFull}) << "once, whatever the number of reports";
        ASSERT_FALSE(states.empty());
        EXPECT_TRUE(states.back().recordingBlocked);
        EXPECT_TRUE(states.back().listening) << "listening goes on, to record once space returns";

        // Space is back: the next take records, is submitted and lands, and the screens say so.
        port.writeFailures.clear();
        speak(0, 1500);
        sched.advance(2000);
        ASSERT_EQ(port.started.size(), 2u);
        if (!k.realtime) {
            ASSERT_EQ(caller.calls.size(), 1u);
            EXPECT_TRUE(caller.calls[0].isFinal);
        }
        ASSERT_EQ(messages.rows.size(), 1u);
        EXPECT_TRUE(messages.rows[0].finalText);
        EXPECT_FALSE(states.back().recordingBlocked);
        EXPECT_EQ(notices.size(), 1u);
    }
}

// A storage error names no device at fault: the controller still records it for the diagnostics, and
// says so on screen in the table's own words; an error of the device is not turned into that text.
TEST_F(ControllerTest, OnlyStorageErrorsAreShownAsStorageFailures) {
    std::vector<int> forwarded;
    controller().onRecoverableError = [&](const media::VexaError& e) { forwarded.push_back(e.row().code); };
    startListening();
    port.recoverableErrors().publish(media::VexaError::fromCode(-302, kDevice.toStdString()));
    EXPECT_TRUE(notices.empty());
    port.recoverableErrors().publish(media::VexaError::fromCode(-504, kDevice.toStdString()));
    EXPECT_EQ(notices, std::vector<QString>{QStringLiteral(
                           "Recording stopped writing. Writing the recording file failed mid-session. Check storage "
                           "and try again.")});
    EXPECT_EQ(forwarded, (std::vector<int>{-302, -504}));
}

struct FolderCase {
    const char* name;
    int error;
    const char* said;  // the cause on screen
};

class FolderFailureTest : public ControllerTest, public ::testing::WithParamInterface<FolderCase> {};

// A folder that refuses writes is named as such; another failure to make it in the engine's words.
INSTANTIATE_TEST_SUITE_P(Causes, FolderFailureTest,
                         ::testing::Values(FolderCase{"ReadOnly", EROFS, "the folder cannot be written to"},
                                           FolderCase{"NotOurs", EACCES, "the folder cannot be written to"},
                                           FolderCase{"DiskFault", EIO, "Couldn't write the recording. Check storage and try again."}),
                         [](const ::testing::TestParamInfo<FolderCase>& info) { return std::string(info.param.name); });

// The record folder cannot be made: no take starts, the cause is the storage's (not the microphone's)
// and is said at every take refused, the screens stop claiming capture, and the first onset after the
// folder can be written records.
TEST_P(FolderFailureTest, TheRecordFolderIsNamedAndCaptureResumesWhenItCanBeWritten) {
    port.folderUnwritable = true;
    port.folderError = GetParam().error;
    startListening();
    for (int i = 0; i < 3; ++i) {
        speak(0, 800);
        sched.advance(1000);
    }
    EXPECT_TRUE(port.started.empty());
    EXPECT_TRUE(caller.calls.empty());
    EXPECT_TRUE(messages.rows.empty());
    // Said at each onset it refuses (every take, and every retry within one), so another toast never
    // hides the cause for good; the notices keep a repeat from putting up a toast while the last one
    // still shows.
    const QString cause = QString::fromUtf8(GetParam().said);
    EXPECT_GE(notices.size(), 3u);
    for (const QString& n : notices) EXPECT_EQ(n, cause);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const QString& l) { return l.contains(QStringLiteral("take not recorded: ")); }), 1)
        << "logged once";
    EXPECT_FALSE(logged(QStringLiteral("audio input tick failed"))) << "not an input failure";
    EXPECT_TRUE(refused.empty()) << "the device is not refused";
    ASSERT_FALSE(states.empty());
    EXPECT_TRUE(states.back().recordingBlocked);
    EXPECT_TRUE(states.back().activeSpeechColumnIds.isEmpty());

    port.folderUnwritable = false;
    speak(0, 1500);
    sched.advance(2000);
    ASSERT_EQ(port.started.size(), 1u);
    ASSERT_EQ(caller.calls.size(), 1u);
    EXPECT_FALSE(states.back().recordingBlocked);
}

}  // namespace
}  // namespace lintra::test
