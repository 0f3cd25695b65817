// Recording through the coordinator against the real host on the simulated audio system: takes
// per device and channel, their folders and files, stop, abort, snapshots, a device that goes
// away mid-take and comes back, and engine errors.

#include "tests/media_engine/capture_rig.h"

#include "media_engine/utils/engine_console.h"
#include "native/engine/vexa_engine.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lintra::media::test {
namespace {

// Uses lstat, so a link is judged by its own mode and not by its target's. A path that does not
// exist gives -1, which equals no permission set and so fails each comparison with an expected
// mode.
int modeOf(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
}

// Works on the text alone. A path without a slash comes back whole, because rfind then gives npos
// and substr takes everything.
std::string parentOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

// Null means either no session or a session in another state, so callers need just one pointer
// check.
template <typename T>
const T* stateAs(const DeviceSession* s) {
    return s ? std::get_if<T>(&s->state()) : nullptr;
}

// With 0 channels this recognises a device that was lost: the engine then stays in ReadyState with
// an empty channel list.
bool readyWith(const DeviceSession* s, std::size_t channels) {
    const auto* r = stateAs<ReadyState>(s);
    return r && r->channels.size() == channels;
}

// Adds each device with the given channels and waits until its engine is ready.
void addAndWait(HostedCoordinator& h, const std::string& uid, std::set<int> channels) {
    // The add operation finishing is not enough to start a take: the engine becomes ready while
    // frames keep being processed, hence the second wait below.
    auto added = h.run(h.coordinator->addDevice(h.device(uid), channels));
    ASSERT_TRUE(added->ok()) << added->errorText();
    DeviceSession* s = h.coordinator->session(deviceIdOf(uid));
    ASSERT_TRUE(h.framesUntil([&] { return readyWith(s, channels.size()); })) << toString(s->state());
}

TEST(CaptureOnHost, TwoDevicesWithTwoChannelsEachRecordAtOnceIntoTheirFolders) {
    // Declared before the coordinator, so the WAV file outlives the simulated host that plays it;
    // locals are destroyed in reverse order.
    QTemporaryDir wavDir;
    const std::string wav = writeSpeechWav(wavDir.path().toStdString());
    HostedCoordinator h(simWith({{"desk", 2}, {"stage", 2}}, wav));
    ASSERT_EQ(h.run(h.coordinator->refreshDevices())->value->size(), 2u);
    addAndWait(h, "desk", {0, 1});
    addAndWait(h, "stage", {0, 1});

    const std::vector<std::string> ids = {deviceIdOf("desk"), deviceIdOf("stage")};
    // A take starts with the pre-roll of its channel's input from before the open. Once every device
    // has processed more than that (and a block in flight), the pre-roll is whole in each take
    // however long the other device's open kept this one waiting.
    const std::int64_t preRoll = std::int64_t{48000} * kTakePreRollMs / 1000;
    // 480 frames, which is 10 ms at 48 kHz.
    const std::int64_t block = 48000 / 100;
    ASSERT_TRUE(h.framesUntil([&] {
        return std::all_of(ids.begin(), ids.end(), [&](const std::string& id) { return h.framesPulled(id) > preRoll + block; });
    }));
    // The tap opens somewhere between the first two readings and closes somewhere between the last
    // two. The shortest possible open time is therefore beforeClose - afterOpen and the longest is
    // afterClose - beforeOpen.
    std::map<std::string, std::int64_t> beforeOpen, afterOpen, beforeClose, afterClose;
    for (const auto& id : ids) {
        beforeOpen[id] = h.framesPulled(id);
        // An empty set asks for every channel of the device, which the count of 2 active channels
        // below confirms.
        auto started = h.run(h.coordinator->session(id)->engine->startCapture({}));
        ASSERT_TRUE(started->ok()) << started->errorText();
        afterOpen[id] = h.framesPulled(id);
    }
    for (const auto& id : ids) {
        const auto* active = stateAs<ActiveCaptureState>(h.coordinator->session(id));
        ASSERT_NE(active, nullptr);
        EXPECT_EQ(active->activeChannelCount(), 2);
    }
    // The wait is on the device opened last, so its take spans more than one second (48000
    // frames), and the one opened earlier has been running even longer.
    ASSERT_TRUE(h.framesUntil([&] { return h.framesPulled(ids[1]) > afterOpen[ids[1]] + 48000; }));

    std::map<std::string, std::vector<std::string>> takes;
    for (const auto& id : ids) {
        beforeClose[id] = h.framesPulled(id);
        auto stopped = h.run(h.coordinator->session(id)->engine->stopCapture({}));
        ASSERT_TRUE(stopped->ok()) << stopped->errorText();
        afterClose[id] = h.framesPulled(id);
        takes[id] = *stopped->value;
        ASSERT_EQ(takes[id].size(), 2u);
    }

    // The names carry the date of the host's scheduler clock, so the expected date is read from
    // the same clock, with microseconds divided down to milliseconds.
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(h.host.scheduler.wallUs() / 1000);
    // File names count channels from 1: index 0 writes ch1_ and index 1 writes ch2_.
    const QRegularExpression fileName(QStringLiteral("^ch[12]_%1_\\d{6}_\\d{3}\\.ogg$").arg(now.toString("yyyyMMdd")));
    std::set<std::string> folders;
    for (const auto& id : ids) {
        for (const std::string& take : takes[id]) {
            const std::string folder = parentOf(take);
            folders.insert(folder);
            EXPECT_TRUE(QFileInfo(QString::fromStdString(folder)).fileName().startsWith(
                QStringLiteral("record_") + now.toString("yyyyMMdd") + "_"))
                << folder;
            EXPECT_TRUE(fileName.match(QFileInfo(QString::fromStdString(take)).fileName()).hasMatch()) << take;
            EXPECT_EQ(modeOf(take), 0600) << take;
            EXPECT_EQ(modeOf(folder), 0700) << folder;
            // The take is the pre-roll and what the engine processed while its tap was open (the two
            // readings bracket the open and the close), give or take 20 ms: a block in flight at
            // either end and the encoder's rounding.
            const std::int64_t samples = decodedSamples(take);
            ASSERT_GT(samples, 0) << take;
            // The 960 is 20 ms at 48 kHz. With readings of 9520 and 10000 around the open and
            // 58480 and 58960 around the close, the take must hold the pre-roll plus at least
            // 58480 - 10000 - 960 = 47520 samples and at most 58960 - 9520 + 960 = 50400.
            EXPECT_GE(samples, preRoll + beforeClose[id] - afterOpen[id] - 960) << take;
            EXPECT_LE(samples, preRoll + afterClose[id] - beforeOpen[id] + 960) << take;
        }
    }
    ASSERT_EQ(folders.size(), 2u);  // one record folder per device
    EXPECT_EQ(modeOf(h.dir.path().toStdString() + "/vexame_audio"), 0700);

    for (const auto& id : ids) {
        const std::string folder = parentOf(takes[id][0]);
        // ordered_json keeps the keys as they stand in the file, so the comparison below checks
        // their order as well as their names. The plain json type would sort them.
        const auto json = nlohmann::ordered_json::parse(readBytes(folder + "/session.json"));
        std::vector<std::string> keys;
        for (const auto& item : json.items()) keys.push_back(item.key());
        EXPECT_EQ(keys, (std::vector<std::string>{"id", "path", "createdAt", "name", "channelCount", "deviceName",
                                                  "traceId", "activeDeviceId", "formatId", "inputChannels", "ended"}));
        EXPECT_EQ(json["path"], folder);
        EXPECT_TRUE(json["name"].is_null());
        EXPECT_EQ(json["traceId"], "");
        EXPECT_EQ(json["channelCount"], 2);
        EXPECT_EQ(json["activeDeviceId"], id);
        EXPECT_EQ(json["formatId"], "opus");
        // The channel indexes count from 0 here, while the file names count from 1.
        EXPECT_EQ(json["inputChannels"], nlohmann::ordered_json::array({0, 1}));
        EXPECT_EQ(json["ended"], true);
        EXPECT_EQ(modeOf(folder + "/session.json"), 0600);
    }
}

TEST(CaptureOnHost, ACoordinatorGoneWithoutDisposeStillEndsItsFolders) {
    // A quit destroys the engine's holders without running their asynchronous dispose.
    HostedCoordinator h(simWith({{"m", 1}}));
    h.run(h.coordinator->refreshDevices());
    addAndWait(h, "m", {0});
    // The path is copied out first because the session that owns the storage goes away with the
    // coordinator. The folder and its session.json are there although no take was started.
    const std::string folder = h.coordinator->session(deviceIdOf("m"))->storage->getSessionDirectory();
    EXPECT_EQ(nlohmann::json::parse(readBytes(folder + "/session.json"))["ended"], false);
    h.coordinator.reset();
    EXPECT_EQ(nlohmann::json::parse(readBytes(folder + "/session.json"))["ended"], true);
}

TEST(CaptureOnHost, StateRefusalsCarryTheirExactTexts) {
    HostedCoordinator h(simWith({{"m", 2}}));
    h.run(h.coordinator->refreshDevices());
    // A session made directly and not through the coordinator has no device selected yet, which is
    // the only reason it is still in IdleState. The coordinator does not know it, so the test
    // disposes of it itself.
    auto lone = DeviceSession::create(h.device("m"), h.env);
    auto start = h.run(lone->engine->startCapture({0}));
    EXPECT_EQ(start->errorText(),
              "InvalidStateException: startCapture requires ReadyState or ActiveCaptureState, but current state is "
              "IdleState");
    h.run(lone->dispose());

    addAndWait(h, "m", {0, 1});
    MediaEngineImpl& engine = *h.coordinator->session(deviceIdOf("m"))->engine;
    // No take is running, so the empty set, which means every channel, is refused by state and not
    // answered with an empty list.
    auto stop = h.run(engine.stopCapture({}));
    EXPECT_EQ(stop->errorText(),
              "InvalidStateException: stopCapture requires ActiveCaptureState, but current state is "
              "ReadyState(device: Mic m, channels: 2)");
    ASSERT_NE(stop->errorAs<InvalidStateException>(), nullptr);
    EXPECT_EQ(h.run(engine.selectDevice(h.device("m")))->errorText(),
              "InvalidStateException: selectDevice requires IdleState, but current state is "
              "ReadyState(device: Mic m, channels: 2)");

    // Only channel 1 of the two records, which is why the last refusal in this test reads "active:
    // 1/2".
    ASSERT_TRUE(h.run(engine.startCapture({1}))->ok());
    auto suspend = h.run(engine.suspendForPlayback());
    EXPECT_EQ(suspend->errorAs<InvalidStateException>()->requiredState(), "no lane capturing (close the takes first)");
    // A refused suspend must leave the flag down, or the engine would count as yielded while its
    // take goes on.
    EXPECT_FALSE(engine.suspendedForPlayback());
    auto recorder = engine.getCaptureController(1);
    // Asked directly, the channel's recorder refuses a second start with a plain text. The engine
    // call below treats the same situation as nothing to do.
    auto again = h.run(recorder->startCapture());
    EXPECT_EQ(again->errorText(), "Already capturing");
    // An unknown channel index is skipped, a running one left as it is.
    ASSERT_TRUE(h.run(engine.startCapture({1, 7}))->ok());
    auto changed = h.run(engine.setInputChannels(std::set<int>{0}));
    EXPECT_EQ(changed->errorText(),
              "InvalidStateException: setInputChannels requires IdleState or ReadyState, but current state is "
              "ActiveCaptureState(device: Mic m, active: 1/2)");
}

// Called through a raw pointer in place of the engine's function, so its parameters and return
// type must match what the bindings expect. 100 lies below the 128 bytes a snapshot needs.
std::int64_t fewBytesWritten(void*, const char*, int, int) { return 100; }

TEST(CaptureOnHost, StopAbortAndInterimSnapshots) {
    QTemporaryDir wavDir;
    const std::string wav = writeSpeechWav(wavDir.path().toStdString());
    HostedCoordinator h(simWith({{"m", 2}}, wav));
    h.run(h.coordinator->refreshDevices());
    addAndWait(h, "m", {0, 1});
    MediaEngineImpl& engine = *h.coordinator->session(deviceIdOf("m"))->engine;
    ASSERT_TRUE(h.run(engine.startCapture({0, 1}))->ok());
    ChannelCaptureController* ch0 = engine.getCaptureController(0);
    ChannelCaptureController* ch1 = engine.getCaptureController(1);

    // Fewer than 128 bytes on file: no snapshot.
    {
        // Only the byte count is replaced. Every other name is still looked up in the process, so
        // the take that is already running goes on in the real engine.
        SymbolLookup base = SymbolLookup::process();
        VexaEngineBindings::setSymbolLookup(SymbolLookup{base.open, [find = base.find](const char* name) -> void* {
                                                             if (std::string(name) == "vexa_tap_get_bytes_written") {
                                                                 return reinterpret_cast<void*>(&fewBytesWritten);
                                                             }
                                                             return find(name);
                                                         }});
        auto early = h.run(ch0->snapshotCapture());
        // Put back before the first ASSERT: a failed one returns from the test, and the replaced
        // lookup would then stay in force for whatever runs next.
        VexaEngineBindings::resetSymbolLookup();
        ASSERT_TRUE(early->ok()) << early->errorText();
        // Too little data is a success without a snapshot, not an error.
        EXPECT_FALSE(early->value->has_value());
    }

    ASSERT_TRUE(h.framesUntil([&] { return ch0->state().durationMs >= 600 && h.framesPulled(deviceIdOf("m")) > 48000; }));
    auto snap = h.run(ch0->snapshotCapture());
    // The outer value is the result of the operation and the inner one says whether a snapshot was
    // made, so the path takes two dereferences.
    ASSERT_TRUE(snap->ok() && snap->value->has_value()) << snap->errorText();
    const std::string snapshot = **snap->value;
    EXPECT_EQ(parentOf(snapshot), h.dir.path().toStdString() + "/interim");
    EXPECT_TRUE(QFileInfo(QString::fromStdString(snapshot)).fileName().startsWith("vexame_interim_ch0_"));
    EXPECT_EQ(modeOf(snapshot), 0600);
    EXPECT_EQ(modeOf(parentOf(snapshot)), 0700);
    const auto bytes = readBytes(snapshot);
    EXPECT_GE(bytes.size(), 128u);
    // The source file is still growing, so the copy has to be cut after a whole Ogg page; a
    // partial page at the end could not be decoded.
    EXPECT_TRUE(endsOnPageBoundary(bytes));
    EXPECT_GT(decodedSamples(snapshot), 0);

    // A file or link planted where the next snapshot goes is never written through.
    const std::string victim = wavDir.path().toStdString() + "/victim.txt";
    { std::ofstream(victim) << "mine"; }
    // Moving the clock gives the next name a timestamp that the snapshot above has not used.
    h.host.advance(1);
    // The name is predicted from the clock's current microsecond, so it must be built after the
    // clock was moved and right before the snapshot is taken.
    const std::string next =
        parentOf(snapshot) + "/vexame_interim_ch0_" + std::to_string(h.host.scheduler.wallUs()) + ".ogg";
    ASSERT_EQ(::symlink(victim.c_str(), next.c_str()), 0);
    auto planted = h.run(ch0->snapshotCapture());
    ASSERT_TRUE(planted->ok() && planted->value->has_value());
    // Success under another name and the untouched victim belong together: the link was not
    // followed, and it did not make the snapshot fail either.
    EXPECT_NE(**planted->value, next);
    EXPECT_EQ(readBytes(victim), (std::vector<std::uint8_t>{'m', 'i', 'n', 'e'}));
    // Back to back in the same microsecond: two files.
    auto twin = h.run(ch0->snapshotCapture());
    ASSERT_TRUE(twin->ok() && twin->value->has_value());
    EXPECT_NE(**twin->value, **planted->value);

    // Abort deletes the partial take; stop keeps it.
    ASSERT_TRUE(ch1->isCapturing());
    // Channel 0 is still recording at this point, so the abort must affect channel 1 alone.
    auto abort = h.run(ch1->abortCapture());
    ASSERT_TRUE(abort->ok());
    EXPECT_FALSE(ch1->isCapturing());
    EXPECT_TRUE(h.console.has("Aborted VEXA-ME tap capture for channel 1"));
    // Index 1 writes files that begin with ch2_, so this pattern finds what the aborted take would
    // have left behind.
    const auto abortedFiles = QDir(QString::fromStdString(h.coordinator->session(deviceIdOf("m"))->storage->getSessionDirectory()))
                                  .entryList({QStringLiteral("ch2_*")}, QDir::Files);
    EXPECT_TRUE(abortedFiles.isEmpty()) << abortedFiles.join(",").toStdString();

    auto stopped = h.run(engine.stopCapture({0}));
    ASSERT_TRUE(stopped->ok());
    ASSERT_EQ(stopped->value->size(), 1u);
    const std::string take = stopped->value->front();
    EXPECT_EQ(ch0->state().state, ChannelState::idle);
    EXPECT_EQ(ch0->state().lastRecordedPath, take);
    // This rate of 16000 is not the scale of decodedSamples, whose results the first test compares
    // with frame counts at 48 kHz. The two must not be mixed in a calculation.
    EXPECT_EQ(ch0->state().lastRecordedSampleRate, 16000);
    EXPECT_EQ(ch0->state().lastRecordedSizeBytes, static_cast<std::int64_t>(readBytes(take).size()));
    // The take went on after the snapshot was copied, so it has to be the longer of the two.
    EXPECT_GT(decodedSamples(take), decodedSamples(snapshot));
    // A recorder without a take answers none and publishes nothing.
    int published = 0;
    // Listening here does not deliver the current state, otherwise the count below could not be 0.
    // The engine's listenState does deliver it.
    const auto id = ch0->stateStream.listen([&](const ChannelCaptureState&) { ++published; });
    auto none = h.run(ch0->stopCapture());
    EXPECT_FALSE(none->value->has_value());
    EXPECT_EQ(published, 0);
    ch0->stateStream.unlisten(id);
    EXPECT_TRUE(std::holds_alternative<ReadyState>(engine.state()));
}

TEST(CaptureOnHost, ADeviceLostMidTakeFinalisesItAndOnlyTheRecordingChannelResumes) {
    QTemporaryDir wavDir;
    const std::string wav = writeSpeechWav(wavDir.path().toStdString());
    HostedCoordinator h(simWith({{"m", 2}}, wav));
    h.run(h.coordinator->refreshDevices());
    addAndWait(h, "m", {0, 1});
    const std::string id = deviceIdOf("m");
    DeviceSession* s = h.coordinator->session(id);
    MediaEngineImpl& engine = *s->engine;
    ASSERT_TRUE(h.run(engine.startCapture({0}))->ok());
    // A level above 0.01 is awaited first; without it the later check that all levels are 0.0
    // would pass even if nothing had ever been reset.
    ASSERT_TRUE(h.framesUntil([&] { return s->loudness->level(0) > 0.01 && h.framesPulled(id) > 24000; }));

    h.host.hal->removeDevice("m");
    // The session survives the loss: it is ready with no channels and waits for the device, and is
    // neither removed nor in an error state.
    ASSERT_TRUE(h.framesUntil([&] { return readyWith(s, 0); })) << toString(engine.state());
    EXPECT_TRUE(h.console.has("MediaEngine: Device disconnected: " + id));
    ASSERT_TRUE(engine.hasTakeFinalisedOnLoss(0));
    // Channel 1 was not recording when the device went, so there was no take of it to finalise.
    EXPECT_FALSE(engine.hasTakeFinalisedOnLoss(1));
    EXPECT_FALSE(engine.isAnyCapturing());
    // No frozen level keeps a column in speech.
    for (double v : s->loudness->values()) EXPECT_EQ(v, 0.0);
    ASSERT_TRUE(engine.awaitingDevice().has_value());

    // Back again: only channel 0, which was recording, starts a new take in a new file.
    auto mic = hal::SimDeviceSpec::microphone("m", "Mic m", 2, 48000, 512);
    // The device comes back under the same uid, which gives the id the engine is waiting for. It
    // is a new spec, so its signal has to be set again.
    mic.signal = hal::SimSignal{hal::SimSignal::Kind::wav, 440.0, 0.25, wav};
    h.host.hal->addDevice(mic);
    ASSERT_TRUE(h.framesUntil([&] { return std::holds_alternative<ActiveCaptureState>(engine.state()); }))
        << toString(engine.state());
    EXPECT_TRUE(h.console.has("MediaEngine: device " + id + " returned \u2014 re-acquiring + resuming capture (new segment)"));
    EXPECT_TRUE(engine.getCaptureController(0)->isCapturing());
    EXPECT_FALSE(engine.getCaptureController(1)->isCapturing());
    // The path is copied before the new take is stopped, to show below that the resumed recording
    // went to another file.
    const std::string lost = *engine.takeFinalisedOnLoss(0);
    EXPECT_GT(decodedSamples(lost), 0);
    ASSERT_TRUE(h.framesUntil([&] { return h.framesPulled(id) > 4800; }));
    auto stopped = h.run(engine.stopCapture({}));
    ASSERT_TRUE(stopped->ok());
    // A stop for every channel returns just the resumed take; the one finalised on the loss is not
    // handed out a second time.
    ASSERT_EQ(stopped->value->size(), 1u);
    EXPECT_NE(stopped->value->front(), lost);
    EXPECT_EQ(parentOf(stopped->value->front()), parentOf(lost));  // the same record folder
}

TEST(CaptureOnHost, RemovingADeviceMidTakeDeletesThePartialTakeAndEndsTheFolder) {
    HostedCoordinator h(simWith({{"m", 1}}));
    h.run(h.coordinator->refreshDevices());
    addAndWait(h, "m", {0});
    const std::string id = deviceIdOf("m");
    DeviceSession* s = h.coordinator->session(id);
    // Copied before the removal, since the session and its storage can no longer be reached
    // through the coordinator afterwards.
    const std::string folder = s->storage->getSessionDirectory();
    ASSERT_TRUE(h.run(s->engine->startCapture({0}))->ok());
    // The partial file must exist at this point, otherwise finding none after the removal would
    // prove nothing.
    ASSERT_EQ(QDir(QString::fromStdString(folder)).entryList({QStringLiteral("ch1_*")}, QDir::Files).size(), 1);
    int changes = 0;
    h.coordinator->changes.listen([&](const Pulse&) { ++changes; });
    ASSERT_TRUE(h.run(h.coordinator->removeDevice(id))->ok());
    EXPECT_EQ(h.coordinator->session(id), nullptr);
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(QDir(QString::fromStdString(folder)).entryList({QStringLiteral("ch1_*")}, QDir::Files).isEmpty());
    EXPECT_EQ(nlohmann::json::parse(readBytes(folder + "/session.json"))["ended"], true);
    // Unknown ids: nothing, and no change fired.
    ASSERT_TRUE(h.run(h.coordinator->removeDevice("coreaudio-uid:nobody"))->ok());
    EXPECT_EQ(changes, 1);
    // The same device twice is one session.
    ASSERT_TRUE(h.run(h.coordinator->addDevice(h.device("m"), std::nullopt))->ok());
    ASSERT_TRUE(h.run(h.coordinator->addDevice(h.device("m"), std::nullopt))->ok());
    EXPECT_EQ(h.coordinator->sessions().size(), 1u);
    // An empty channel set is refused and registers nothing.
    AudioDevice other = h.device("m");
    // A new id is needed: with the id of a device already present, an existing session would hide
    // whether the refused call registered one.
    other.id = "coreaudio-uid:other";
    EXPECT_FALSE(h.run(h.coordinator->addDevice(other, std::set<int>{}))->ok());
    EXPECT_EQ(h.coordinator->session(other.id), nullptr);
}

TEST(CaptureOnHost, MetricsFlowWhileListenedAndCapturingAndHeadsetLampsFollowTakes) {
    HostedCoordinator h(simWith({{"m", 1}}));
    std::vector<std::pair<std::string, bool>> lamps;
    // Stands in for the platform side of the lamp call: it notes the device id and the flag, then
    // replies so that the sender's call can complete.
    h.host.hub.host().setHandler(audioPlatformChannel("setHidRecordingState"), [&](const Bytes& message, ChannelReply r) {
        const CodecValue args = audioApiMessageCodec().decode(message);
        lamps.emplace_back(args.asList().at(0).asString(), args.asList().at(1).asBool());
        r(audioApiMessageCodec().encode(CodecList{}));
    });
    h.run(h.coordinator->refreshDevices());
    addAndWait(h, "m", {0});
    const std::string id = deviceIdOf("m");
    // Lets messages already on their way arrive, so that the first lamp message is counted before
    // the list is compared.
    h.host.pump();
    ASSERT_EQ(lamps, (std::vector<std::pair<std::string, bool>>{{id, false}}));  // every new session starts dark

    MediaEngineImpl& engine = *h.coordinator->session(id)->engine;
    std::vector<CaptureMetrics> samples;
    const auto sub = engine.listenMetrics([&](const CaptureMetrics& m) { samples.push_back(m); });
    // This silent stretch is longer than the 250 ms in which a running take must deliver two
    // samples, so metrics sent while merely ready would show up here.
    h.host.advance(300);
    EXPECT_TRUE(samples.empty());  // nothing while ready
    ASSERT_TRUE(h.run(engine.startCapture({0}))->ok());
    h.host.advance(250);
    ASSERT_GE(samples.size(), 2u);
    ASSERT_EQ(samples.back().channels.size(), 1u);
    EXPECT_EQ(samples.back().channels[0].channelIndex, 0);
    EXPECT_EQ(lamps.back(), std::make_pair(id, true));
    engine.unlistenMetrics(sub);
    const std::size_t kept = samples.size();
    // The take is still running, so the silence can only come from the missing listener.
    h.host.advance(300);
    EXPECT_EQ(samples.size(), kept);

    // A headset attached during a take lights its lamp again; without a take nothing is sent.
    HidButtonsEvent attached;
    attached.audioDeviceId = id;
    attached.attached = true;
    std::vector<HidButtonsState> buttons;
    h.coordinator->hidButtons.listen([&](const HidButtonsState& b) { buttons.push_back(b); });
    // Counted from here because the start of the take has already sent its own lamp message.
    // Exactly one more is expected for the attached headset.
    const std::size_t before = lamps.size();
    h.host.hub.host().send(audioCallbackChannel("onHidButtonsChanged"),
                           audioApiMessageCodec().encode(CodecList{CodecValue::custom(attached)}));
    ASSERT_TRUE(h.host.pumpUntil([&] { return lamps.size() == before + 1; }));
    EXPECT_EQ(buttons.size(), 1u);
    ASSERT_TRUE(h.run(engine.stopCapture({}))->ok());
    h.host.pump();
    EXPECT_EQ(lamps.back(), std::make_pair(id, false));
    const std::size_t afterStop = lamps.size();
    h.host.hub.host().send(audioCallbackChannel("onHidButtonsChanged"),
                           audioApiMessageCodec().encode(CodecList{CodecValue::custom(attached)}));
    // No lamp message is expected this time, so the wait is on the button event instead. The pump
    // after it gives a wrongly sent lamp message the chance to arrive before the count is
    // compared.
    ASSERT_TRUE(h.host.pumpUntil([&] { return buttons.size() == 2; }));
    h.host.pump();
    EXPECT_EQ(lamps.size(), afterStop);
}

TEST(CaptureOnHost, ChannelSetsClampReselectionRepublishesAndAReturnWaitsForTheEndOfPlayback) {
    // With this flag beginPlayback really makes the engines give up capture; without it the call
    // answers false and leaves them alone.
    HostedCoordinator h(simWith({{"m", 2}}), /*captureBlocksOutput=*/true);
    h.run(h.coordinator->refreshDevices());
    // The helper waits for as many channels as were asked for. Two were asked for and the fallback
    // enables both channels of the device, so the wait still ends.
    addAndWait(h, "m", {5, 6});  // outside the device: every channel
    EXPECT_TRUE(h.console.has("MediaEngine: inputChannels {5, 6} clamps to empty against 2ch \u2014 enabling all channels"));
    const std::string id = deviceIdOf("m");
    DeviceSession* s = h.coordinator->session(id);
    std::vector<std::string> states;
    const auto sub = s->engine->listenState([&](const MediaEngineState& st) { states.push_back(toString(st)); });
    ASSERT_TRUE(h.run(h.coordinator->setDeviceInputChannels(id, std::set<int>{1}))->ok());
    ASSERT_TRUE(h.framesUntil([&] { return readyWith(s, 1); }));
    // The remaining channel keeps its device index 1 and is not renumbered to 0.
    EXPECT_EQ(s->engine->activeInputChannels(), std::vector<int>{1});
    EXPECT_EQ(states.front(), "ReadyState(device: Mic m, channels: 2)");  // a listener starts with the current state
    s->engine->unlistenState(sub);

    // Lost while capture is yielded to playback: it is back in the list at once, but taken again
    // only when the playback ends.
    ASSERT_TRUE(*h.run(h.coordinator->beginPlayback())->value);
    // The loss is reported straight to the service while the simulated device stays plugged in, so
    // the refresh below finds it again at once.
    s->deviceService->onDeviceDisconnected(id);
    ASSERT_TRUE(h.framesUntil([&] { return readyWith(s, 0); }));
    h.run(h.coordinator->refreshDevices());
    // Gives an early re-acquisition time to happen, so that the unchanged state below means
    // something.
    h.host.advance(100);
    EXPECT_TRUE(readyWith(s, 0));
    EXPECT_TRUE(s->engine->awaitingDevice().has_value());
    ASSERT_TRUE(h.run(h.coordinator->endPlayback())->ok());
    // One channel and not two: the selection {1} made before the loss is used again when the
    // device returns.
    ASSERT_TRUE(h.framesUntil([&] { return readyWith(s, 1); })) << toString(s->state());
    EXPECT_FALSE(s->engine->awaitingDevice().has_value());
    EXPECT_TRUE(h.console.has("MediaEngine: device " + id + " returned \u2014 re-acquiring"));
}

TEST(CaptureOnHost, ABurstOfDeviceListChangesIsOneEnumeration) {
    HostedCoordinator h(simWith({{"m", 1}}));
    auto send = [&] {
        h.host.hub.host().send(audioCallbackChannel("onDeviceListChanged"), audioApiMessageCodec().encode(CodecList{}));
    };
    int changes = 0;
    h.coordinator->changes.listen([&](const Pulse&) { ++changes; });
    // All three messages are sent before the host is pumped, so they are pending together and can
    // be answered by one enumeration.
    send();
    send();
    send();
    ASSERT_TRUE(h.host.pumpUntil([&] { return changes == 1; }));
    // One more pump would let a second, unwanted change arrive before the enumerations are
    // counted.
    h.host.pump();
    EXPECT_EQ(h.coordinator->enumerations(), 1);
    EXPECT_EQ(h.coordinator->availableDevices().size(), 1u);
    // Sent after the burst has been handled, so this one must cause an enumeration of its own;
    // merging must not swallow later changes.
    send();
    ASSERT_TRUE(h.host.pumpUntil([&] { return changes == 2; }));
    EXPECT_EQ(h.coordinator->enumerations(), 2);
}

TEST(CaptureOnHost, EngineErrorsAreDedupedAndAFatalOneSticks) {
    HostedCoordinator h(simWith({{"m", 1}}));
    h.run(h.coordinator->refreshDevices());
    addAndWait(h, "m", {0});
    const std::string id = deviceIdOf("m");
    DeviceSession* s = h.coordinator->session(id);
    std::vector<VexaError> surfaced;
    h.coordinator->recoverableErrors.listen([&](const VexaError& e) { surfaced.push_back(e); });
    // Builds an error as the platform side would report it, with the same code once as text and
    // once as a number.
    auto wire = [&](std::int64_t code, std::optional<std::string> device) {
        AudioError e;
        e.code = std::to_string(code);
        e.resultCode = code;
        e.deviceId = std::move(device);
        return e;
    };
    const std::int64_t encoder = VexaErrorCode::byMember("errEncoderFailed").code;
    // Three reports in a row: the second repeats the first for the same device and is dropped,
    // while the third has the same code but another device. Two of them surface.
    s->deviceService->onCaptureError(wire(encoder, id));
    s->deviceService->onCaptureError(wire(encoder, id));
    s->deviceService->onCaptureError(wire(encoder, std::string("coreaudio-uid:other")));
    h.host.pump();
    EXPECT_EQ(surfaced.size(), 2u);  // the repeat within 750 ms is dropped; another device's is not
    // 800 ms is past the 750 ms window, so a report identical to the last one counts as new and
    // raises the total to 3.
    h.host.advance(800);
    s->deviceService->onCaptureError(wire(encoder, std::string("coreaudio-uid:other")));
    h.host.pump();
    EXPECT_EQ(surfaced.size(), 3u);

    // Gains are clamped to +24 dB; a channel without a recorder is left alone.
    s->engine->setChannelGain(0, 30.0);
    // The device has one channel, so index 5 has no recorder and 3.0 must never reach the engine.
    s->engine->setChannelGain(5, 3.0);
    // Searches the recorded engine calls by their last value, the gain in decibels. Exact
    // comparison works because 24, 30 and 3 are whole numbers that a double holds exactly.
    auto gainSet = [&](double db) {
        for (const auto& g : h.host.ffi->calls("channelSetGain")) {
            if (g.values.back() == db) return true;
        }
        return false;
    };
    // The clamped value is awaited first. Only then do the two negative checks mean something,
    // since by that time the gain calls have been delivered.
    ASSERT_TRUE(h.host.pumpUntil([&] { return gainSet(24.0); }));
    h.host.pump();
    EXPECT_FALSE(gainSet(30.0));
    EXPECT_FALSE(gainSet(3.0));

    const auto& all = VexaErrorCode::all();
    // The fatal row is taken from the table by severity, so the test does not depend on one
    // particular code.
    const auto fatal = std::find_if(all.begin(), all.end(), [](const VexaErrorCode& c) { return c.severity == VexaSeverity::fatal; });
    ASSERT_NE(fatal, all.end());
    s->deviceService->onCaptureError(wire(fatal->code, id));
    ASSERT_TRUE(h.host.pumpUntil([&] { return std::holds_alternative<ErrorState>(s->state()); }));
    MediaEngineImpl& engine = *s->engine;
    // From ErrorState every one of these four operations is refused as a state error, a new device
    // selection included.
    EXPECT_NE(h.run(engine.startCapture({0}))->errorAs<InvalidStateException>(), nullptr);
    EXPECT_NE(h.run(engine.stopCapture({0}))->errorAs<InvalidStateException>(), nullptr);
    EXPECT_NE(h.run(engine.selectDevice(h.device("m")))->errorAs<InvalidStateException>(), nullptr);
    EXPECT_NE(h.run(engine.setInputChannels(std::set<int>{0}))->errorAs<InvalidStateException>(), nullptr);
}

// A tmpfs mounted where the record folders go, for as long as the test runs.
struct RecordDisk {
    std::string dir;
    bool mounted = false;
    // A mount needs an existing directory, so the folder is made first. On failure mounted stays
    // false, and the tests below skip themselves with the text of errno.
    RecordDisk(std::string where, const char* options, unsigned long flags = 0) : dir(std::move(where)) {
        QDir().mkpath(QString::fromStdString(dir));
        mounted = ::mount("tmpfs", dir.c_str(), "tmpfs", flags, options) == 0;
    }
    ~RecordDisk() {
        // The tests declare the disk after the coordinator, so it is unmounted first. A detaching
        // unmount succeeds even while files on it are still open.
        if (mounted) ::umount2(dir.c_str(), MNT_DETACH);
    }
    // Writes a file until the disk takes no more.
    void fill() const {
        const int fd = ::open((dir + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        std::vector<char> block(64 * 1024, 'x');
        // Each success repeats the same size and each failure halves it: 65536, 32768 and so on
        // down to 1, whose half is 0 and ends the loop. This way the last free bytes are used up
        // too, and no small write of a take can slip in.
        for (std::size_t size = block.size(); size > 0;)
            if (::write(fd, block.data(), size) < 0) size /= 2;
        ::close(fd);
    }
};

// The disk is full: the take's tap reports its failed writes, so the take is not kept (nor its empty
// file), the engine reports the storage once, and once space returns the next take is whole.
TEST(CaptureOnHost, ATakeOnAFullDiskIsNotKeptAndTheNextOneIsOnceSpaceReturns) {
    QTemporaryDir wavDir;
    const std::string wav = writeSpeechWav(wavDir.path().toStdString());
    HostedCoordinator h(simWith({{"m", 1}}, wav));
    // Needs the record path from the coordinator's environment, yet must be mounted before a
    // device is added, so that the record folder is created on the small disk.
    RecordDisk disk(h.env.paths.recordBase, "size=1m,mode=0700");
    if (!disk.mounted) GTEST_SKIP() << "a tmpfs cannot be mounted here: " << std::strerror(errno);
    // The helper's ASSERT only leaves the helper; this wrapper ends the test as well if filling
    // failed.
    ASSERT_NO_FATAL_FAILURE(disk.fill());
    h.run(h.coordinator->refreshDevices());
    addAndWait(h, "m", {0});
    DeviceSession* s = h.coordinator->session(deviceIdOf("m"));
    MediaEngineImpl& engine = *s->engine;
    std::vector<VexaError> surfaced;
    h.coordinator->recoverableErrors.listen([&](const VexaError& e) { surfaced.push_back(e); });

    // The start succeeds although the disk is full: the failure shows up only when the tap writes
    // its data.
    ASSERT_TRUE(h.run(engine.startCapture({0}))->ok());
    ChannelCaptureController* ch0 = engine.getCaptureController(0);
    const std::int64_t before = h.framesPulled(deviceIdOf("m"));
    // Waits for the report and for a further second of frames, so that repeated write failures
    // have time to surface more than once if they are not merged.
    ASSERT_TRUE(h.framesUntil([&] { return h.framesPulled(deviceIdOf("m")) > before + 48000 && !surfaced.empty(); }));
    auto stopped = h.run(engine.stopCapture({0}));
    // The stop itself succeeds; the lost take shows as an empty list and in the channel's state,
    // not as a failed operation.
    ASSERT_TRUE(stopped->ok()) << stopped->errorText();
    EXPECT_TRUE(stopped->value->empty()) << "a take with failed writes is no take";
    EXPECT_TRUE(ch0->state().lastRecordingWriteFailed);
    EXPECT_FALSE(ch0->state().lastRecordedPath.has_value());
    const std::optional<VexaError> failure = engine.takeWriteFailure(0);
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->row().id, "err_storage_full");
    ASSERT_EQ(surfaced.size(), 1u);
    EXPECT_EQ(surfaced[0].row().code, -502);
    // The system's error number is passed along, so a full disk can be told from other storage
    // failures.
    EXPECT_EQ(surfaced[0].osCode, ENOSPC);
    const QString folder = QString::fromStdString(s->storage->getSessionDirectory());
    EXPECT_TRUE(QDir(folder).entryList({QStringLiteral("ch1_*")}, QDir::Files).isEmpty()) << "the failed take's file is gone";

    // The filler's descriptor was closed after writing, so removing the name frees its blocks at
    // once.
    ASSERT_EQ(::unlink((disk.dir + "/filler").c_str()), 0);
    ASSERT_TRUE(h.run(engine.startCapture({0}))->ok());
    const std::int64_t again = h.framesPulled(deviceIdOf("m"));
    ASSERT_TRUE(h.framesUntil([&] { return h.framesPulled(deviceIdOf("m")) > again + 48000; }));
    auto kept = h.run(engine.stopCapture({0}));
    ASSERT_TRUE(kept->ok());
    ASSERT_EQ(kept->value->size(), 1u);
    // A new take clears the failure of the last one; it does not stay with the channel.
    EXPECT_FALSE(engine.takeWriteFailure(0).has_value());
    // More than 48000 frames were pulled during the take, so 40000 decoded samples leave some room
    // for the two ends.
    EXPECT_GT(decodedSamples(kept->value->front()), 40000);
    // Still the one error of the first take: the good take reported nothing.
    EXPECT_EQ(surfaced.size(), 1u);
}

// The record folder cannot be made: the start fails as the storage's error, not the device's, and
// succeeds once the folder can be written.
TEST(CaptureOnHost, AnUnwritableRecordFolderFailsTheStartAsStorage) {
    HostedCoordinator h(simWith({{"m", 1}}));
    RecordDisk disk(h.env.paths.recordBase, "size=1m,mode=0700", MS_RDONLY);
    if (!disk.mounted) GTEST_SKIP() << "a read-only tmpfs cannot be mounted here: " << std::strerror(errno);
    h.run(h.coordinator->refreshDevices());
    // The device becomes ready on the read-only disk, because the missing folder matters only once
    // a take starts.
    addAndWait(h, "m", {0});
    DeviceSession* s = h.coordinator->session(deviceIdOf("m"));
    MediaEngineImpl& engine = *s->engine;
    std::vector<VexaError> surfaced;
    h.coordinator->recoverableErrors.listen([&](const VexaError& e) { surfaced.push_back(e); });
    auto refused = h.run(engine.startCapture({0}));
    EXPECT_NE(refused->errorAs<StorageError>(), nullptr) << refused->errorText();
    // The error also goes out on the coordinator's stream, which is delivered by pumping; the
    // refused operation alone is not enough.
    h.host.pump();
    ASSERT_EQ(surfaced.size(), 1u);
    EXPECT_EQ(surfaced[0].row().id, "err_file_open_failed");
    EXPECT_EQ(surfaced[0].row().domain, VexaDomain::resource);

    // Writable again (remounted read-write): the next start makes the folder and records.
    ASSERT_EQ(::mount("tmpfs", disk.dir.c_str(), "tmpfs", MS_REMOUNT, "size=1m,mode=0700"), 0);
    // The same engine is used again without adding the device anew: a storage failure must not
    // leave it in an error state.
    auto started = h.run(engine.startCapture({0}));
    ASSERT_TRUE(started->ok()) << started->errorText();
    EXPECT_TRUE(engine.getCaptureController(0)->isCapturing());
    EXPECT_TRUE(s->storage->hasActiveSession());
}

TEST(CaptureOnHost, PlaybackYieldsCaptureOnlyWhenAskedAndNests) {
    {
        HostedCoordinator plain(simWith({{"m", 1}}));
        auto begun = plain.run(plain.coordinator->beginPlayback());
        // False is a normal answer, meaning that nothing was yielded, and not a failed operation.
        EXPECT_FALSE(*begun->value);
    }
    HostedCoordinator h(simWith({{"m", 1}}), /*captureBlocksOutput=*/true);
    h.run(h.coordinator->refreshDevices());
    addAndWait(h, "m", {0});
    DeviceSession* s = h.coordinator->session(deviceIdOf("m"));
    // Two begins need two ends: after the first end the depth is still 1 and capture stays off,
    // and the second end brings it back.
    ASSERT_TRUE(*h.run(h.coordinator->beginPlayback())->value);
    ASSERT_TRUE(*h.run(h.coordinator->beginPlayback())->value);
    EXPECT_TRUE(s->engine->suspendedForPlayback());
    EXPECT_FALSE(s->deviceService->isCapturing());
    ASSERT_TRUE(h.run(h.coordinator->endPlayback())->ok());
    EXPECT_FALSE(s->deviceService->isCapturing());  // still one begin open
    ASSERT_TRUE(h.run(h.coordinator->endPlayback())->ok());
    EXPECT_TRUE(s->deviceService->isCapturing());
    EXPECT_FALSE(h.coordinator->playbackYielded());
    // The count must not drop below zero, or the next beginPlayback would be cancelled out by this
    // surplus end.
    EXPECT_EQ(h.run(h.coordinator->endPlayback())->errorText(), "endPlayback without a matching beginPlayback");

    // A take in progress refuses the yield; every engine is resumed and additions go on.
    ASSERT_TRUE(h.run(s->engine->startCapture({0}))->ok());
    // The refused begin does not count, so the depth is 0 again and no endPlayback is owed for it.
    auto refused = h.run(h.coordinator->beginPlayback());
    EXPECT_FALSE(refused->ok());
    EXPECT_FALSE(h.coordinator->playbackYielded());
    EXPECT_EQ(h.coordinator->playbackDepth(), 0);
}

}  // namespace
}  // namespace lintra::media::test
