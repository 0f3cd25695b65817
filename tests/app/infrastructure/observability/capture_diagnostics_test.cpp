#include "app/domain/clock/mono_clock.h"
#include "app/infrastructure/logging/app_log.h"
#include "app/infrastructure/logging/json_file_appender.h"
#include "app/infrastructure/observability/capture_diagnostics.h"
#include "app/infrastructure/observability/ogg_opus_payload.h"
#include "tests/support/fake_scheduler.h"

#include <QFile>
#include <QTemporaryDir>

#include "tests/support/ogg_checksum.h"

#include <gtest/gtest.h>

using namespace lintra;

namespace {

// One Ogg page: header, lacing table and body, with its checksum.
QByteArray page(const std::vector<int>& lacing, const QByteArray& body, char version = 0) {
    QByteArray p("OggS");
    p += version;
    p += QByteArray(21, '\0');  // header type, granule, serial, sequence, checksum
    p += char(lacing.size());
    for (int l : lacing) p += char(static_cast<unsigned char>(l));
    return lintra::test::withOggChecksum(p + body);
}

std::vector<int> lacingOf(int size) {
    std::vector<int> l(size / 255, 255);
    l.push_back(size % 255);
    return l;
}

QByteArray packet(const char* head, int size) {
    QByteArray b(head);
    b += QByteArray(size - b.size(), 'x');
    return b;
}

// A single page holding these packets.
QByteArray pageOf(const std::vector<QByteArray>& packets) {
    std::vector<int> lacing;
    QByteArray body;
    for (const QByteArray& p : packets) {
        for (int l : lacingOf(p.size())) lacing.push_back(l);
        body += p;
    }
    return page(lacing, body);
}

QByteArray validStream() {
    QByteArray s = pageOf({packet("OpusHead", 19)});
    s += pageOf({packet("OpusTags", 40)});
    s += pageOf({packet("", 100), packet("", 300)});
    // A 600-byte packet continued across two pages counts whole.
    const QByteArray big = packet("", 600);
    s += page({255, 255}, big.left(510));
    s += page({90}, big.mid(510));
    return s;
}

TEST(OggOpusPayloadTest, CountsAudioPacketsAfterAValidHeader) {
    const QByteArray valid = validStream();
    const struct {
        const char* name;
        QByteArray data;
        std::int64_t bytes;
    } cases[] = {
        {"valid", valid, 1000},
        {"not_ogg", QByteArray("RIFF") + QByteArray(60, '\0'), 0},
        {"version_not_zero", page({19}, packet("OpusHead", 19), 1), 0},
        {"header_of_18_bytes", pageOf({packet("OpusHead", 18)}) + pageOf({packet("", 100)}), 0},
        {"audio_before_header", pageOf({packet("", 100)}) + pageOf({packet("OpusHead", 19)}) + pageOf({packet("", 7)}), 7},
        {"cut_off_last_page", valid.left(valid.size() - 10), 400},
        {"cut_off_lacing_table", valid + QByteArray("OggS") + QByteArray(22, '\0') + char(200), 1000},
        {"garbage_after_pages", valid + QByteArray(40, 'z'), 0},
        {"audio_page_damaged", [&] {
             QByteArray d = valid;
             d[d.size() - 5] = 'q';  // inside the last page's body: its checksum no longer holds
             return d;
         }(), 0},
        {"checksum_missing", [&] {
             QByteArray d = valid;
             d[22] = d[23] = d[24] = d[25] = 0;
             return d;
         }(), 0},
        {"too_short", QByteArray("OggS"), 0},
        {"empty", QByteArray(), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(oggOpusPayloadBytes(c.data), c.bytes);
    }

    // Only the first 65 536 bytes are inspected.
    QByteArray large = pageOf({packet("OpusHead", 19)});
    while (large.size() < 70'000) large += pageOf({packet("", 1000)});
    const std::int64_t counted = oggOpusPayloadBytes(large);
    EXPECT_GT(counted, 60'000);
    EXPECT_LT(counted, 65'536);
}

class CaptureDiagnosticsTest : public ::testing::Test {
protected:
    void SetUp() override {
        QCoro::waitFor(appLog(c).init("t", LogLevel::trace, {}, dir.path()));
        appLog(c).subscribe([this](const LogRecord& r) { records.push_back(r); });
    }
    CaptureDiagnostics& diag() { return c.read(captureDiagnosticsProvider); }
    std::vector<QString> events() const {
        std::vector<QString> out;
        for (const auto& r : records) out.push_back(r.event ? r.event->eventName : r.message);
        return out;
    }
    QString takeFile(const QByteArray& bytes) {
        const QString path = dir.filePath(QStringLiteral("take%1.ogg").arg(++files_));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return path;
    }
    // Drives one device to "encoded".
    std::optional<CaptureDiagnosticTake> encoded(const QString& device, int channel = 0) {
        auto take = diag().takeStarted(device, channel);
        QCoro::waitFor(diag().observeEncodedFile(take, takeFile(validStream())));
        return take;
    }

    test::FakeScheduler s;
    Container c{s};
    QTemporaryDir dir;
    std::vector<LogRecord> records;
    int files_ = 0;
};

TEST_F(CaptureDiagnosticsTest, NewNativeErrorEpisodeSnapshot) {
    s.advance(1234);
    diag().unexpectedFailure(QString("BuiltInMic"), CaptureFault::nativeError, -10851, false);
    const auto snaps = diag().snapshots();
    ASSERT_EQ(snaps.size(), 1u);
    const std::string started = isoTimestampUtc(monoClock(c).nowUs()).toStdString();
    const DiagnosticContext ctx = captureDiagnosticContext(c);
    EXPECT_EQ(ctx.sessionId, "unknown");
    const nlohmann::ordered_json want{{"session_id", "unknown"},
                                      {"app_release", ctx.appRelease.toStdString()},
                                      {"git_sha", ctx.gitSha.toStdString()},
                                      {"device_slot", 1},
                                      {"device_known", true},
                                      {"generation", 1},
                                      {"started_at", started},
                                      {"started_ms", 1234},
                                      {"observed_ms", 1234},
                                      {"elapsed_ms", 0},
                                      {"fault", "nativeError"},
                                      {"observation", "failed"},
                                      {"permission", "unknown"},
                                      {"activation_attempts", 0},
                                      {"escalated", false},
                                      {"native_channels", nlohmann::ordered_json::array()},
                                      {"native_code", -10851},
                                      {"engine_ready", false}};
    EXPECT_EQ(snaps[0].toJson().dump(), want.dump());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].loggerName, "evt.audio");
    EXPECT_EQ(records[0].level, LogLevel::warn);
    EXPECT_EQ(records[0].event->eventName, "Audio-CaptureEpisodeStarted");
    EXPECT_EQ(records[0].event->data[15], (std::pair<QString, LogValue>{"native_channels", QString("[]")}));
    EXPECT_EQ(CaptureDiagnostics::deviceKey(QString("BuiltInMic")), "coreaudio-uid:BuiltInMic");
    EXPECT_EQ(CaptureDiagnostics::deviceKey(QString("appcap:com.example.player")), "appcap:com.example.player");
    EXPECT_EQ(CaptureDiagnostics::deviceKey(std::nullopt), "");
}

TEST_F(CaptureDiagnosticsTest, RepeatedFailuresStayOneEpisodeAndKeepTheLastCode) {
    diag().unexpectedFailure(QString("mic"), CaptureFault::nativeError, -1);
    s.advance(100);
    diag().unexpectedFailure(QString("coreaudio-uid:mic"), CaptureFault::captureRefused);
    s.advance(100);
    diag().unexpectedFailure(QString("mic"), CaptureFault::nativeError, -3, true);
    diag().unexpectedFailure(QString("mic"), CaptureFault::nativeError, 4'000'000'000LL);  // too large: not kept
    const auto snaps = diag().snapshots();
    ASSERT_EQ(snaps.size(), 1u);
    EXPECT_EQ(snaps[0].nativeCode, -3);
    EXPECT_EQ(snaps[0].engineReady, true);
    EXPECT_EQ(snaps[0].fault, CaptureFault::nativeError);
    EXPECT_EQ(snaps[0].observedMs - snaps[0].startedMs, 200);
    EXPECT_EQ(events(), (std::vector<QString>{"Audio-CaptureEpisodeStarted"}));
}

TEST_F(CaptureDiagnosticsTest, RecoveryToFinalTranscriptThenANewGenerationOnTheSameSlot) {
    diag().unexpectedFailure(QString("mic"), CaptureFault::nativeError);
    s.advance(500);
    diag().activationResult(QString("mic"), true, {1, 0}, false, CapturePermission::granted);  // still awaiting
    s.advance(500);
    diag().activationResult(QString("mic"), false, {3, 1, 1, 300, -1, 0}, false, CapturePermission::granted);
    s.advance(1000);
    auto take = encoded("mic", 1);
    ASSERT_TRUE(take);
    EXPECT_EQ(take->generation, 1);
    s.advance(1000);
    diag().finalReceived(take, 0);  // empty transcripts never advance
    diag().finalReceived(take, 42);

    auto snap = diag().snapshots()[0];
    EXPECT_EQ(snap.observation, CaptureObservation::finalReceived);
    EXPECT_EQ(snap.activationAttempts, 2);
    EXPECT_EQ(snap.nativeChannels, (std::vector<int>{0, 1, 3}));
    EXPECT_EQ(snap.activatedAfterMs, 1000);
    EXPECT_EQ(snap.encodedBytes, 1000);
    EXPECT_EQ(snap.observedChannel, 1);
    EXPECT_EQ(snap.encodedAfterMs, 2000);
    EXPECT_EQ(snap.finalChars, 42);
    EXPECT_EQ(snap.finalAfterMs, 3000);
    EXPECT_EQ(events(), (std::vector<QString>{"Audio-CaptureEpisodeStarted", "Audio-CaptureActivated",
                                              "Audio-CaptureEncodedPayload", "Audio-CaptureFinalReceived"}));
    EXPECT_FALSE(diag().takeStarted(QString("mic"), 0));  // closed

    diag().unexpectedFailure(QString("other"), CaptureFault::nativeError);
    diag().unexpectedFailure(QString("mic"), CaptureFault::nativeError);
    const auto snaps = diag().snapshots();
    ASSERT_EQ(snaps.size(), 2u);
    EXPECT_EQ(snaps[0].generation, 3);  // the key keeps its place
    EXPECT_EQ(snaps[0].deviceSlot, 1);
    EXPECT_EQ(snaps[0].observation, CaptureObservation::failed);
    EXPECT_EQ(snaps[1].deviceSlot, 2);
}

TEST_F(CaptureDiagnosticsTest, EncodedEpisodeDoesNotAbsorbAFailure) {
    diag().unexpectedFailure(QString("mic"), CaptureFault::nativeError);
    auto take = encoded("mic");
    EXPECT_EQ(diag().snapshots()[0].observation, CaptureObservation::encoded);
    diag().unexpectedFailure(QString("mic"), CaptureFault::nativeError);
    const auto snap = diag().snapshots()[0];
    EXPECT_EQ(snap.generation, 2);
    EXPECT_EQ(snap.deviceSlot, 1);
    // The old take belongs to the replaced episode: its observations are ignored.
    diag().finalReceived(take, 10);
    EXPECT_EQ(diag().snapshots()[0].observation, CaptureObservation::failed);
}

TEST_F(CaptureDiagnosticsTest, UnreadableOrEmptyTakeFilesLeaveTheEpisodeAlone) {
    diag().unexpectedFailure(QString("mic"), CaptureFault::nativeError);
    auto take = diag().takeStarted(QString("mic"), 300);
    ASSERT_TRUE(take);
    EXPECT_EQ(take->channel, std::nullopt);
    QCoro::waitFor(diag().observeEncodedFile(take, dir.filePath("missing.ogg")));
    QCoro::waitFor(diag().observeEncodedFile(take, takeFile("not an ogg stream at all, not at all......")));
    QCoro::waitFor(diag().observeEncodedFile(take, takeFile(pageOf({packet("OpusHead", 18)}) + pageOf({packet("", 100)}))));
    QCoro::waitFor(diag().observeEncodedFile(std::nullopt, takeFile(validStream())));
    EXPECT_EQ(diag().snapshots()[0].observation, CaptureObservation::failed);
    EXPECT_EQ(diag().snapshots()[0].encodedBytes, std::nullopt);
    EXPECT_EQ(events().size(), 1u);
}

TEST_F(CaptureDiagnosticsTest, NinthDeviceDropsTheOldest) {
    for (int i = 1; i <= 9; ++i) diag().unexpectedFailure(QStringLiteral("dev%1").arg(i), CaptureFault::nativeError);
    auto snaps = diag().snapshots();
    ASSERT_EQ(snaps.size(), 8u);
    EXPECT_EQ(snaps.front().deviceSlot, 2);
    EXPECT_EQ(snaps.back().deviceSlot, 9);
    diag().unexpectedFailure(QString("dev1"), CaptureFault::nativeError);
    snaps = diag().snapshots();
    EXPECT_EQ(snaps.back().deviceSlot, 10);  // a removed device gets a new slot
    EXPECT_EQ(snaps.front().deviceSlot, 3);
}

TEST_F(CaptureDiagnosticsTest, FailedReactivationEscalatesOncePerEpisode) {
    diag().unexpectedFailure(QString("mic"), CaptureFault::nativeError);
    diag().activationResult(QString("mic"), false, {0}, true, CapturePermission::unknown);
    diag().activationResult(QString("mic"), false, {0}, true, CapturePermission::granted);
    diag().activationResult(QString("mic"), false, {0}, true, CapturePermission::limited);
    std::vector<const LogRecord*> errors;
    for (const auto& r : records) {
        if (r.level == LogLevel::error) errors.push_back(&r);
    }
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0]->event->eventName, "Audio-CaptureReactivationFailed");
    ASSERT_TRUE(errors[0]->error);
    EXPECT_EQ(errors[0]->error->type, "CaptureReactivationException");
    EXPECT_EQ(errors[0]->error->text, "CaptureReactivationException: reactivation_failed");
    const auto snap = diag().snapshots()[0];
    EXPECT_TRUE(snap.escalated);
    EXPECT_EQ(snap.activationAttempts, 3);
    EXPECT_EQ(snap.permission, CapturePermission::limited);
}

TEST_F(CaptureDiagnosticsTest, FailedActivationWithoutEpisodeOpensOne) {
    diag().activationResult(QString("usb"), false, {2, 0}, false, CapturePermission::granted);  // fine: nothing
    EXPECT_TRUE(diag().snapshots().empty());
    diag().activationResult(QString("usb"), false, {2, 0}, true, CapturePermission::granted);
    const auto snap = diag().snapshots().at(0);
    EXPECT_EQ(snap.fault, CaptureFault::activationFailed);
    EXPECT_EQ(snap.activationAttempts, 1);
    EXPECT_EQ(snap.permission, CapturePermission::granted);
    EXPECT_EQ(snap.nativeChannels, (std::vector<int>{0, 2}));
    EXPECT_FALSE(snap.escalated);
}

TEST_F(CaptureDiagnosticsTest, DeniedPermissionAbandonsAndBlocksUntilGranted) {
    diag().unexpectedFailure(QString("a"), CaptureFault::nativeError);
    diag().unexpectedFailure(QString("b"), CaptureFault::nativeError);
    diag().abandon(QString("b"), CaptureAbandonment::deviceChanged);
    diag().permissionResult(CapturePermission::denied);
    auto snaps = diag().snapshots();
    EXPECT_EQ(snaps[0].abandonment, CaptureAbandonment::permission);
    EXPECT_EQ(snaps[0].permission, CapturePermission::denied);
    EXPECT_EQ(snaps[1].abandonment, CaptureAbandonment::deviceChanged);  // already closed
    EXPECT_EQ(snaps[1].permission, CapturePermission::unknown);

    diag().unexpectedFailure(QString("c"), CaptureFault::nativeError);
    diag().activationResult(QString("c"), false, {}, true, CapturePermission::unknown);  // unknown changes nothing
    EXPECT_EQ(diag().snapshots().size(), 2u);
    diag().permissionResult(CapturePermission::notRequired);
    diag().unexpectedFailure(QString("c"), CaptureFault::nativeError);
    EXPECT_EQ(diag().snapshots().size(), 3u);

    diag().abandonAll(CaptureAbandonment::disposed);
    EXPECT_EQ(diag().snapshots()[2].observation, CaptureObservation::abandoned);
    EXPECT_EQ(diag().snapshotsJson()[2]["abandonment"], "disposed");
}

TEST_F(CaptureDiagnosticsTest, SessionIdInTheContext) {
    bindDiagnosticSessionId(c, QString("0f8fad5b-d9cb-469f-a165-70867728950e"));
    diag().unexpectedFailure(QString("a"), CaptureFault::nativeError);
    bindDiagnosticSessionId(c, QString("not-a-uuid"));
    diag().unexpectedFailure(QString("b"), CaptureFault::nativeError);
    bindDiagnosticSessionId(c, QString("0F8FAD5B-D9CB-469F-A165-70867728950E"));
    diag().unexpectedFailure(QString("c"), CaptureFault::nativeError);
    const auto snaps = diag().snapshots();
    EXPECT_EQ(snaps[0].sessionId, "0f8fad5b-d9cb-469f-a165-70867728950e");
    EXPECT_EQ(snaps[1].sessionId, "unknown");
    EXPECT_EQ(snaps[2].sessionId, "0F8FAD5B-D9CB-469F-A165-70867728950E");
}

}  // namespace
