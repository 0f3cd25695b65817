// Takes whose transcript had not landed when the application quit: the real kept-takes holder on a
// folder that outlives the controller, and a second controller on it as the next start.

#include "app/features/log_upload/files/kept_takes.h"
#include "tests/app/features/audio/session_controller/controller_fixture.h"

namespace lintra::test {
namespace {

// The holder as the application hands it to the controller.
class HolderPort final : public KeptTakesPort {
public:
    explicit HolderPort(KeptTakes& kept) : kept_(kept) {}
    QCoro::Task<QString> claim(QString file, QString room) override {
        auto claiming = kept_.claim(std::move(file), std::move(room));
        QString moved = co_await std::move(claiming);
        co_return moved;
    }
    void release(const QString& file) override { kept_.release(file); }
    QString activeRoom() const override { return kept_.activeRoom(); }
    void hold(const QString& file, const QByteArray& record) override { kept_.hold(file, record); }
    QCoro::Task<std::vector<std::pair<QString, QByteArray>>> heldOver() override {
        auto listing = kept_.heldOver();
        const auto held = co_await std::move(listing);
        std::vector<std::pair<QString, QByteArray>> out;
        for (const auto& h : held) out.emplace_back(h.file, h.record);
        co_return out;
    }

private:
    KeptTakes& kept_;
};

class HeldTakesTest : public LinkDownTest {
protected:
    void SetUp() override {
        LinkDownTest::SetUp();
        openHolder();
    }
    // A holder on the one kept-takes folder, as each start makes its own.
    void openHolder() {
        KeptTakes::Parts parts;
        const QString dir = keptDir.path();
        parts.folder = [dir]() -> QCoro::Task<QString> { co_return dir; };
        parts.nowWallMs = [this] { return clock.nowWallMs(); };
        port_.reset();
        holder = std::make_unique<KeptTakes>(log.get(QStringLiteral("audio.retention")), std::move(parts));
        port_ = std::make_unique<HolderPort>(*holder);
        keptTakes = port_.get();
    }
    // The quit: open takes finished and the controller disposed. The scripted gateway may still be
    // answering the old transcription service, so the old pair is kept until the test ends.
    void quit() {
        bool done = false;
        spawn(sched, [](AudioSessionController& c, bool& d) -> QCoro::Task<> {
            auto finishing = c.finishForQuit();
            co_await std::move(finishing);
            auto disposing = c.dispose();
            co_await std::move(disposing);
            d = true;
        }(controller(), done));
        sched.advance(100);
        ASSERT_TRUE(done);
        retired.emplace_back(std::move(transcription_), std::move(controller_));
    }
    // The next start on the same folder.
    void restart() {
        openHolder();
        startListening();
        sched.advance(10);
    }
    QString storedRoomAnswers(HeldRowLanding answer);
    std::vector<QString> uploadable() {
        KeptTakes::Parts parts;
        const QString dir = keptDir.path();
        parts.folder = [dir]() -> QCoro::Task<QString> { co_return dir; };
        KeptTakes other(log.get(QStringLiteral("audio.retention")), std::move(parts));
        return QCoro::waitFor(other.unclaimed());
    }

    QTemporaryDir keptDir;
    std::unique_ptr<KeptTakes> holder;
    std::unique_ptr<HolderPort> port_;
    // Each pair's controller goes before the service it used.
    std::vector<std::pair<std::unique_ptr<OrderedTranscriptionService>, std::unique_ptr<AudioSessionController>>> retired;
};

TEST_F(HeldTakesTest, ATakeParkedAtQuitIsNeitherUploadedNorRemovedAndLandsAfterTheRestart) {
    const QString file = parkOneTake();
    ASSERT_TRUE(file.startsWith(keptDir.path())) << file.toStdString();
    ASSERT_TRUE(logged(QStringLiteral("SttParked col=0")));
    quit();
    EXPECT_TRUE(QFile::exists(file));
    EXPECT_TRUE(QFile::exists(file + KeptTakes::kHeldSuffix));
    EXPECT_TRUE(uploadable().empty()) << "the upload at the next start must leave it alone";

    // The row's room is live again and the link is still down: the take waits, claimed.
    const std::size_t before = caller.calls.size();
    restart();
    EXPECT_TRUE(logged(QStringLiteral("SttHeldOver col=0")));
    EXPECT_EQ(caller.calls.size(), before);
    EXPECT_TRUE(uploadable().empty());

    linkGate->onLink(true);
    sched.advance(1000);
    ASSERT_EQ(caller.calls.size(), before + 1);
    EXPECT_EQ(caller.calls.back().file, file);
    ASSERT_EQ(messages.rows.size(), 1u);
    EXPECT_EQ(messages.rows[0].text, QStringLiteral("hello there"));
    EXPECT_TRUE(messages.rows[0].finalText);
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_FALSE(QFile::exists(file + KeptTakes::kHeldSuffix));
}

TEST_F(HeldTakesTest, ATakeStillWaitingForItsTranscriptAtQuitIsHeldToo) {
    // The answer takes longer than the quit waits for it.
    caller.script.push_back({TranscriptionResult{QStringLiteral("too late"), "en", false}, nullptr, 60'000});
    linkGate->onLink(true);
    startListening();
    speak(0, 1000);
    sched.advance(1600);
    ASSERT_EQ(caller.calls.size(), 1u);
    const QString file = caller.calls[0].file;
    quit();
    sched.advance(60'000);
    EXPECT_TRUE(QFile::exists(file + KeptTakes::kHeldSuffix));
    EXPECT_TRUE(uploadable().empty());
    ASSERT_EQ(messages.rows.size(), 1u);
    EXPECT_FALSE(messages.rows[0].finalText);

    restart();
    sched.advance(1000);
    EXPECT_TRUE(messages.rows[0].finalText);
    EXPECT_EQ(messages.rows[0].text, QStringLiteral("hello there"));
    EXPECT_FALSE(QFile::exists(file));
}

TEST_F(HeldTakesTest, AHeldTakeThatFindsNoLinkIsReleasedWhenItsParkedTimeRunsOut) {
    const QString file = parkOneTake();
    // Four of its ten minutes pass in this run.
    sched.advance(240'000);
    quit();
    // A record out of shape is not trusted: its take goes to the upload as any released one.
    const QString odd = keptDir.filePath(QStringLiteral("lintra-chat_r_take_odd_1.ogg"));
    {
        QFile f(odd);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("OggS");
        QFile r(odd + KeptTakes::kHeldSuffix);
        ASSERT_TRUE(r.open(QIODevice::WriteOnly));
        r.write(R"({"colN":"zero","detectTime":-4})");
    }

    messages.roomId = QStringLiteral("room-2");  // another room is live at the next start
    const std::size_t before = caller.calls.size();
    restart();
    EXPECT_TRUE(logged(QStringLiteral("SttHeldUnreadable take=lintra-chat_r_take_odd_1.ogg")));
    EXPECT_EQ(uploadable(), std::vector<QString>{odd});
    sched.advance(5000);
    EXPECT_EQ(caller.calls.size(), before) << "the link is down";

    // The six minutes left run out in this run; the audio stays, now free for the upload.
    sched.advance(350'000);
    EXPECT_FALSE(logged(QStringLiteral("not landed within its parked time")));
    sched.advance(10'000);
    EXPECT_TRUE(logged(QStringLiteral("not landed within its parked time; no transcript, audio kept")));
    EXPECT_TRUE(QFile::exists(file));
    EXPECT_FALSE(QFile::exists(file + KeptTakes::kHeldSuffix));
    std::vector<QString> free = uploadable();
    std::sort(free.begin(), free.end());
    std::vector<QString> expected{file, odd};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(free, expected);

    // Neither the link nor its room coming back later submits anything.
    linkGate->onLink(true);
    messages.roomId = QStringLiteral("room-1");
    controller().onSessionChanged();
    sched.advance(1000);
    EXPECT_EQ(caller.calls.size(), before);
    EXPECT_TRUE(messages.stored.empty());
}

TEST_F(HeldTakesTest, AHeldTakeWhoseRoomIsOpenedBeforeTheLinkReturnsLandsInTheLiveRow) {
    const QString file = parkOneTake();
    quit();
    messages.roomId = QStringLiteral("room-2");
    const std::size_t before = caller.calls.size();
    restart();
    sched.advance(1000);
    EXPECT_EQ(caller.calls.size(), before);

    messages.roomId = QStringLiteral("room-1");
    controller().onSessionChanged();
    linkGate->onLink(true);
    sched.advance(1000);
    ASSERT_EQ(caller.calls.size(), before + 1);
    EXPECT_TRUE(messages.rows[0].finalText);
    EXPECT_TRUE(messages.stored.empty());
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_TRUE(uploadable().empty());
}

// Each start opens a new room: the take's row is in a stored room, and its transcript goes there.
TEST_F(HeldTakesTest, ATakeHeldForARoomNoLongerLiveIsSubmittedOnceTheLinkIsUpAndLandsInThatRoom) {
    const QString file = parkOneTake();
    ASSERT_EQ(messages.rows.size(), 1u);
    const std::int64_t ts = messages.rows[0].ts;
    quit();
    messages.newRoom();
    messages.roomId = QStringLiteral("room-2");
    const std::size_t before = caller.calls.size();
    restart();
    sched.advance(5000);
    EXPECT_EQ(caller.calls.size(), before) << "sent while the link is down";
    EXPECT_TRUE(uploadable().empty());

    linkGate->onLink(true);
    sched.advance(1000);
    ASSERT_EQ(caller.calls.size(), before + 1);
    EXPECT_EQ(caller.calls.back().file, file);
    ASSERT_EQ(messages.stored.size(), 1u);
    EXPECT_EQ(messages.stored[0].room, QStringLiteral("room-1"));
    EXPECT_EQ(messages.stored[0].colN, 0);
    EXPECT_EQ(messages.stored[0].ts, ts);
    EXPECT_EQ(messages.stored[0].text, QStringLiteral("hello there"));
    EXPECT_TRUE(messages.rows.empty()) << "the live room got a row of another room";
    EXPECT_TRUE(logged(QStringLiteral("SttHeldLanded col=0")));
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_FALSE(QFile::exists(file + KeptTakes::kHeldSuffix));
    EXPECT_TRUE(uploadable().empty());

    // Landed once: nothing is sent again, in this run or the next.
    sched.advance(60'000);
    quit();
    restart();
    sched.advance(5000);
    EXPECT_EQ(caller.calls.size(), before + 1);
    EXPECT_EQ(messages.stored.size(), 1u);
}

// A take held for a stored room, submitted after the restart; the room answers `answer`. After that
// the link drops and returns, and the take is not tried again in this run.
QString HeldTakesTest::storedRoomAnswers(HeldRowLanding answer) {
    const QString file = parkOneTake();
    quit();
    messages.newRoom();
    messages.roomId = QStringLiteral("room-2");
    messages.storedAnswer = answer;
    linkGate->onLink(true);
    const std::size_t before = caller.calls.size();
    restart();
    sched.advance(1000);
    EXPECT_EQ(caller.calls.size(), before + 1);
    linkGate->onLink(false);
    linkGate->onLink(true);
    sched.advance(5000);
    EXPECT_EQ(caller.calls.size(), before + 1) << "tried again in the same run";
    EXPECT_TRUE(QFile::exists(file)) << "the audio is kept";
    return file;
}

TEST_F(HeldTakesTest, ATakeWhoseStoredRowIsGoneIsReleasedToTheUpload) {
    const QString file = storedRoomAnswers(HeldRowLanding::noRow);
    EXPECT_FALSE(QFile::exists(file + KeptTakes::kHeldSuffix));
    EXPECT_EQ(uploadable(), std::vector<QString>{file});
}

TEST_F(HeldTakesTest, ATakeWhoseStoredRoomCannotBeWrittenStaysHeldForTheNextRun) {
    const QString file = storedRoomAnswers(HeldRowLanding::notWritten);
    EXPECT_TRUE(uploadable().empty());
    quit();
    EXPECT_TRUE(QFile::exists(file + KeptTakes::kHeldSuffix));
    // The next run tries it again, and it lands.
    messages.storedAnswer = HeldRowLanding::landed;
    const std::size_t before = caller.calls.size();
    restart();
    sched.advance(1000);
    EXPECT_EQ(caller.calls.size(), before + 1);
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_FALSE(QFile::exists(file + KeptTakes::kHeldSuffix));
}

// Its room opened while its transcript was on its way: the transcript goes into the live row.
TEST_F(HeldTakesTest, AHeldTakeWhoseRoomIsOpenedWhileItIsSubmittedLandsInTheLiveRow) {
    const QString file = parkOneTake();
    quit();
    messages.roomId = QStringLiteral("room-2");
    caller.script.push_back({TranscriptionResult{QStringLiteral("hello there"), "en", false}, nullptr, 500});
    linkGate->onLink(true);
    const std::size_t before = caller.calls.size();
    restart();
    sched.advance(100);
    ASSERT_EQ(caller.calls.size(), before + 1);
    messages.roomId = QStringLiteral("room-1");
    messages.storedAnswer = HeldRowLanding::roomLive;
    sched.advance(2000);
    ASSERT_EQ(caller.calls.size(), before + 2) << "not submitted again for the live row";
    ASSERT_EQ(messages.rows.size(), 1u);
    EXPECT_TRUE(messages.rows[0].finalText);
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_FALSE(QFile::exists(file + KeptTakes::kHeldSuffix));
}

}  // namespace
}  // namespace lintra::test
