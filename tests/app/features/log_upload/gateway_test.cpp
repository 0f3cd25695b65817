/*
 * Drives the log bundle uploader, and the sweep built on top of it, against a fake gateway that
 * answers both the address request and the PUT to the store. The fixture signs in once, then
 * builds uploaders whose health, random source and waiting are replaced by test state, so retries
 * run without real delay and can be compared exactly. Tests queue answers, run an upload to its
 * end on the rig's scheduler, then check recorded requests, stored objects, log lines and raised
 * exceptions. Queued answers and cleared request lists apply to whatever runs next, so the order
 * of steps inside a test matters. The last test joins the uploader with real files, zipping and a
 * completion store.
 */
#include "app/features/log_upload/files/completion_store.h"
#include "app/features/log_upload/files/log_repositories.h"
#include "app/features/log_upload/gcs/gcs_uploader.h"
#include "app/features/log_upload/usecase/upload_logs_usecase.h"
#include "app/infrastructure/gateway/config/client_stamp.h"
#include "app/infrastructure/resiliency/ai_http_exception.h"
#include "tests/app/infrastructure/gateway/auth/auth_test_support.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>
#include <zip.h>

using namespace lintra;
using namespace lintra::test;

namespace {

// Pins each draw to its lower bound, so the back-off waits are fixed numbers that a test can list.
struct LowestRandom final : RandomSource {
    double nextUnit() override { return 0.0; }
    std::int64_t nextInt(std::int64_t lo, std::int64_t) override { return lo; }
};

// Lists the entry names in archive order. The bytes go through the scratch file because the
// archive is opened by path; an earlier file there is overwritten. Bytes that do not open as a zip
// give an empty list, which fails the caller's comparison instead of crashing.
std::vector<QString> entryNames(const QByteArray& zipBytes, const QString& scratch) {
    QFile f(scratch);
    f.open(QIODevice::WriteOnly);
    f.write(zipBytes);
    f.close();
    std::vector<QString> out;
    int err = 0;
    zip_t* za = zip_open(QFile::encodeName(scratch).constData(), ZIP_RDONLY, &err);
    if (!za) return out;
    // fromUtf8 copies the name, which matters because the pointer belongs to the archive and dies
    // with zip_close.
    for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) out.push_back(QString::fromUtf8(zip_get_name(za, i, 0)));
    zip_close(za);
    return out;
}

class GatewayUploadTest : public ::testing::Test {
protected:
    void SetUp() override {
        auth = rig.make();
        runTask(auth->currentAccessJwt(), &rig.sched);  // signed in before the upload
        // Tests compare exact request counts, so anything recorded during sign-in must be dropped
        // first.
        rig.gateway.clearRequests();
    }

    // The callbacks hold this, so an uploader must not be run after its fixture is gone. Each call
    // builds a fresh uploader, but all of them share the fixture's auth, sleeps and codes.
    std::shared_ptr<GcsUploader> uploader(VexaBackendConfig cfg) {
        GcsUploader::Parts p;
        p.auth = auth;
        p.config = std::move(cfg);
        // Read when the uploader asks, not when it is built, so a test can set healthy to false
        // between two uploads, even on an existing uploader.
        p.health = [this] { return healthy; };
        p.random = std::make_shared<LowestRandom>();
        // Records the requested wait and finishes at once; the 800, 1600 and 3200 ms of the
        // back-off test cost no time.
        p.sleep = [this](std::int64_t ms) -> QCoro::Task<> {
            sleeps.push_back(ms);
            co_return;
        };
        // Answers without a code leave no entry, so codes lists just the ones that carried one.
        p.noteGatewayCode = [this](const std::optional<QString>& code) {
            if (code) codes.push_back(*code);
        };
        return std::make_shared<GcsUploader>(rig.sched, appLog(rig.c).get("log.upload.gcs"), std::move(p));
    }
    std::shared_ptr<GcsUploader> uploader() { return uploader(rig.config()); }

    // Each call rewrites the same bundle.zip, so only the latest bytes are available. The QFile
    // closes on return, which puts the content on disk before the upload opens the path.
    QString zipFile(const QByteArray& bytes = "PK-bytes") {
        const QString path = rig.dir.filePath("bundle.zip");
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return path;
    }
    // Counts warnings by their opening text; startsWith adds 1 or 0. The count covers the whole
    // test so far, not just the last upload.
    int warnings(const QString& prefix) const {
        int n = 0;
        for (const auto& m : rig.messages("log.upload.gcs", LogLevel::warn)) n += m.startsWith(prefix);
        return n;
    }
    int addressRequests() const { return rig.gateway.countTo(FakeGateway::kLogsUploadUrl); }
    int puts(const QString& name) const { return rig.gateway.countTo(FakeGateway::storePath(name)); }

    SignInRig rig;
    std::shared_ptr<AuthManager> auth;
    bool healthy = true;
    std::vector<std::int64_t> sleeps;
    std::vector<QString> codes;
};

}  // namespace

TEST_F(GatewayUploadTest, WireFormatOfTheAddressRequestAndThePut) {
    auto up = uploader();
    runTask(up->upload(zipFile("zip-bytes"), "lintra-chat_a.zip"), &rig.sched);
    const auto asks = rig.gateway.requestsTo(FakeGateway::kLogsUploadUrl);
    ASSERT_EQ(asks.size(), 1u);
    // Compared as raw text, so key order and the absence of spaces are fixed too, not just the
    // values.
    EXPECT_EQ(asks[0].body, R"({"object_name":"lintra-chat_a.zip","content_type":"application/zip"})");
    EXPECT_TRUE(asks[0].header("Authorization").value_or("").startsWith("Bearer "));
    EXPECT_EQ(asks[0].header("X-VEXA-Client"), clientStampHeaders().front().second);
    const auto put = rig.gateway.requestsTo(FakeGateway::storePath("lintra-chat_a.zip"));
    ASSERT_EQ(put.size(), 1u);
    EXPECT_EQ(put[0].method, "PUT");
    EXPECT_FALSE(put[0].hasHeader("Authorization")) << "the token never goes to the store";
    EXPECT_FALSE(put[0].hasHeader("X-VEXA-Client"));
    // In Cloud Storage, generation 0 as a precondition lets the PUT through only if no live object
    // has that name. An existing bundle is therefore refused rather than overwritten.
    EXPECT_EQ(put[0].header("x-goog-if-generation-match"), QByteArray("0"));
    EXPECT_EQ(rig.gateway.storedObjects().at("lintra-chat_a.zip"), "zip-bytes");
    EXPECT_TRUE(rig.messages("log.upload.gcs", LogLevel::debug).size() >= 1);

    // A base address ending in "//" gives one "/" before the path.
    VexaBackendConfig cfg = rig.config();
    cfg.baseUrl = rig.gateway.baseUrl() + "//";
    runTask(uploader(cfg)->upload(zipFile(), "lintra-chat_b.zip"), &rig.sched);
    // Requests were not cleared after the first upload, so back() picks the one sent with the
    // changed base address.
    EXPECT_EQ(rig.gateway.requestsTo(FakeGateway::kLogsUploadUrl).back().target, "/v2/logs/upload-url");
}

TEST_F(GatewayUploadTest, ExpiredAddressesAreFetchedAgainWithBackOff) {
    const QString name = "lintra-chat_a.zip";
    // Three refusals are queued and the fourth PUT gets the fake's normal answer. Every retry asks
    // for a new address, because repeating the PUT to an expired one would fail again: 4 address
    // requests, 4 PUTs, 3 warnings, and waits that double from 800 ms.
    for (int i = 0; i < 3; ++i) rig.gateway.answerNext(FakeGateway::storePath(name), FakeReply::text(403, "expired"));
    runTask(uploader()->upload(zipFile(), name), &rig.sched);
    EXPECT_EQ(addressRequests(), 4);
    EXPECT_EQ(puts(name), 4);
    EXPECT_EQ(warnings("upload retry "), 3);
    EXPECT_EQ(rig.messages("log.upload.gcs", LogLevel::warn).front(), "upload retry 1/4 in 800ms name=" + name);
    EXPECT_EQ(sleeps, (std::vector<std::int64_t>{800, 1600, 3200}));
    EXPECT_TRUE(rig.gateway.storedObjects().count(name));
}

TEST_F(GatewayUploadTest, FailuresTakenNamesAndRefusedAnswers) {
    const QString name = "lintra-chat_a.zip";
    // Four server errors: the fourth one is raised.
    for (int i = 0; i < 4; ++i) rig.gateway.answerNext(FakeGateway::storePath(name), FakeReply::text(500, "down"));
    try {
        runTask(uploader()->upload(zipFile(), name), &rig.sched);
        ADD_FAILURE() << "no failure";
    } catch (const AiHttpException& e) {
        EXPECT_EQ(e.statusCode(), 500);
        EXPECT_EQ(e.message(), "GCS PUT " + name);
    }
    // Three retries and one final failure: only giving up writes this line, so the count is 1 and
    // not 4.
    EXPECT_EQ(warnings("GCS upload failed name=" + name), 1);
    EXPECT_EQ(puts(name), 4);

    // The store refusing with 401 is not retried.
    rig.gateway.clearRequests();
    rig.gateway.answerNext(FakeGateway::storePath(name), FakeReply::text(401, "no"));
    EXPECT_THROW(runTask(uploader()->upload(zipFile(), name), &rig.sched), AiHttpException);
    EXPECT_EQ(puts(name), 1);

    // A redirect is not followed, whatever it points at.
    rig.gateway.clearRequests();
    rig.gateway.answerNext(FakeGateway::storePath(name),
                           FakeReply{302, {{"Location", "http://elsewhere.example.com/o"}}, QByteArray()});
    EXPECT_THROW(runTask(uploader()->upload(zipFile(), name), &rig.sched), AiHttpException);
    EXPECT_EQ(puts(name), 1);
    // One address request plus one PUT, so the redirect did not start another round either.
    EXPECT_EQ(rig.gateway.requests().size(), 2u);

    // A retired build's answer reaches the upgrade notice.
    rig.gateway.answerNext(FakeGateway::storePath(name), FakeReply::gatewayError(426, "upgrade_required"));
    EXPECT_THROW(runTask(uploader()->upload(zipFile(), name), &rig.sched), AiHttpException);
    // codes is never reset here, so the exact match also shows that the 500, 401 and 302 failures
    // above noted no code.
    EXPECT_EQ(codes, std::vector<QString>{"upgrade_required"});

    // A taken name is raised at once after one address request and one PUT.
    rig.gateway.clearRequests();
    // The first upload puts the object in place. Clearing the requests afterwards keeps the stored
    // object, and the second upload depends on that to find the name taken.
    runTask(uploader()->upload(zipFile(), "lintra-chat_t.zip"), &rig.sched);
    rig.gateway.clearRequests();
    EXPECT_THROW(runTask(uploader()->upload(zipFile(), "lintra-chat_t.zip"), &rig.sched), LogObjectTakenException);
    EXPECT_EQ(addressRequests(), 1);
    EXPECT_EQ(puts("lintra-chat_t.zip"), 1);
    EXPECT_TRUE(rig.messages("log.upload.gcs", LogLevel::info).back() == "gcs already has name=lintra-chat_t.zip");

    // Offline: nothing is read or sent.
    healthy = false;
    rig.gateway.clearRequests();
    // The path names a file that does not exist. Getting the deferral, not a file error, shows
    // that health is checked before the bundle is opened.
    EXPECT_THROW(runTask(uploader()->upload(rig.dir.filePath("no-such.zip"), name), &rig.sched), LogUploadDeferredException);
    EXPECT_TRUE(rig.gateway.requests().empty());
    EXPECT_EQ(rig.messages("log.upload.gcs", LogLevel::info).back(), "system health red \u2014 skipping upload name=" + name);
}

TEST_F(GatewayUploadTest, AnswersThatWouldSendTheBundleElsewhereAreRefused) {
    struct Row {
        // Only the pointer is kept, which is fine because every row is labelled with a string
        // literal.
        const char* name;
        nlohmann::ordered_json answer;
    };
    // Each answer is complete apart from its one bad part. The JSON library turns a list of
    // string-keyed pairs into an object, but bare braces into null, so empty headers are spelled
    // object().
    std::vector<Row> rows = {
        {"plain http to another host", {{"url", "http://store.example.com/o?sig=1"}, {"headers", nlohmann::ordered_json::object()}}},
        {"not an address", {{"url", "::::"}, {"headers", nlohmann::ordered_json::object()}}},
        {"credential header", {{"url", "https://store.example.com/o"}, {"headers", {{"Authorization", "Bearer x"}}}}},
        {"cookie header", {{"url", "https://store.example.com/o"}, {"headers", {{"Cookie", "a=b"}}}}},
        {"hop-by-hop header", {{"url", "https://store.example.com/o"}, {"headers", {{"Transfer-Encoding", "chunked"}}}}},
        {"header injection", {{"url", "https://store.example.com/o"}, {"headers", {{"X-A", "1\r\nAuthorization: x"}}}}},
        {"NUL in a value", {{"url", "https://store.example.com/o"}, {"headers", {{"X-A", std::string("a\0b", 3)}}}}},
    };
    // Names that are no header token would reach the wire beside the real header they spell.
    for (const char* name : {"Host:", "Authorization:", "Content-Length:", "Cookie:", "Connection:", "Expect:", "Host ",
                             " Host", "X-A\r\nHost", "X(A)", "X\"A", "", "X\x7f", "HOST", "content-LENGTH"}) {
        // The same text serves as row label and header name, so a failure prints the name that got
        // through.
        rows.push_back({name, {{"url", "https://store.example.com/o"}, {"headers", {{name, "evil.example"}}}}});
    }
    // The explicit length of 4 keeps the trailing NUL; built from the literal alone, the string
    // would end at "X-A" and be a valid name.
    rows.push_back({"NUL in a name", {{"url", "https://store.example.com/o"}, {"headers", {{std::string("X-A\0", 4), "1"}}}}});
    for (const auto& row : rows) {
        rig.gateway.signedAddressAnswer = [&](const QString&) { return row.answer; };
        rig.gateway.clearRequests();
        EXPECT_THROW(runTask(uploader()->upload(zipFile(), "lintra-chat_a.zip"), &rig.sched), UnsafeUploadTargetError) << row.name;
        // The single request is the one for the address. The refusal must come before any byte of
        // the bundle leaves, and asking again is not attempted.
        EXPECT_EQ(rig.gateway.requests().size(), 1u) << row.name << ": no PUT and no retry";
    }
    // The function gives an empty result for an acceptable target and a filled one for a refusal.
    // This https host differs from the gateway's, so a foreign host alone is no ground for
    // refusal.
    EXPECT_FALSE(uploadTargetRefusal(QUrl("https://storage.example.com/b/o?X-Goog-Signature=1"),
                                     {{"Content-Type", "application/zip"}, {"x-goog-meta-a.b_c~1!", "v: 1"}},
                                     "https://gateway.example.com"))
        << "token names with any token character pass, values may hold colons";
    EXPECT_TRUE(uploadTargetRefusal(QUrl("http://127.0.0.1:9/o"), {}, "https://gateway.example.com"))
        << "loopback plain http only while the gateway is local too";
}

TEST_F(GatewayUploadTest, SweepsShipTheLogFirstUnderItsNameThenUnderItsContentName) {
    QTemporaryDir root;
    const QString logs = root.filePath("logs");
    QDir().mkpath(logs);
    const QString log = logs + "/lintra-chat_room.log";
    // Append mode creates the file when it is missing, which the last step needs after the sweep
    // has deleted the log. The file is closed on return, so the flush callback below has nothing
    // to do.
    auto append = [&](const QByteArray& line) {
        QFile f(log);
        f.open(QIODevice::Append);
        f.write(line);
    };
    append("{\"msg\":\"hello\"}\n");
    std::optional<QString> open = QStringLiteral("lintra-chat_room");

    LogFilesAccess access;
    access.flush = []() -> QCoro::Task<> { co_return; };
    access.listLogFiles = [logs]() -> QCoro::Task<std::vector<QString>> {
        std::vector<QString> out;
        for (const QFileInfo& fi : QDir(logs).entryInfoList({"*.log"}, QDir::Files, QDir::Time)) out.push_back(fi.absoluteFilePath());
        co_return out;
    };
    // Both callbacks refer to the local variable, so assigning open later changes which log counts
    // as being written without rebuilding the use case.
    access.openBase = [&open] { return open; };
    access.isInUse = [&open](const QString& b) { return open == b; };
    FileLogRepository::Parts fp;
    fp.logs = access;
    auto files = std::make_shared<FileLogRepository>(appLog(rig.c).get("log.upload"), std::move(fp));
    LocalLogUploadCompletionStore::Parts sp;
    const QString storeFile = root.filePath("log_upload_confirmed.json");
    sp.locateFile = [storeFile]() -> QCoro::Task<QString> { co_return storeFile; };
    sp.now = [] { return QDateTime::currentDateTimeUtc(); };
    auto store = std::make_shared<LocalLogUploadCompletionStore>(appLog(rig.c).get("log.upload.state"), std::move(sp));
    // Filled by position, so the order must follow the fields of Parts. The same store serves all
    // four sweeps, letting later ones see what earlier ones confirmed.
    UploadLogsUsecase::Parts parts{files, std::make_shared<ZipLogRepository>(nullptr), uploader(), store, nullptr, true, {}};
    auto usecase = std::make_shared<UploadLogsUsecase>(rig.sched, appLog(rig.c).get("log.upload"), std::move(parts));

    runTask(usecase->uploadIfNeeded(LogUploadTrigger::quiet), &rig.sched);
    ASSERT_EQ(rig.gateway.storedObjects().size(), 1u);
    const QByteArray first = rig.gateway.storedObjects().at("lintra-chat_room.zip");
    EXPECT_EQ(entryNames(first, root.filePath("check.zip")), (std::vector<QString>{"lintra-chat_room.log", "debug_info.json"}));
    EXPECT_TRUE(QFileInfo::exists(log)) << "the log being written stays";

    append("{\"msg\":\"more\"}\n");
    runTask(usecase->uploadIfNeeded(LogUploadTrigger::quiet), &rig.sched);
    ASSERT_EQ(rig.gateway.storedObjects().size(), 2u);
    // Takes the last key as the new object. In name order that holds because '.' sorts before '_',
    // putting lintra-chat_room.zip ahead of lintra-chat_room_ plus its 16 hex digits.
    const QString second = std::prev(rig.gateway.storedObjects().end())->first;
    EXPECT_TRUE(QRegularExpression("^lintra-chat_room_[0-9a-f]{16}\\.zip$").match(second).hasMatch()) << second.toStdString();

    // Unchanged and no longer written: only deleted, nothing sent.
    open = QStringLiteral("lintra-chat_next");
    rig.gateway.clearRequests();
    runTask(usecase->uploadIfNeeded(LogUploadTrigger::quiet), &rig.sched);
    EXPECT_TRUE(rig.gateway.requests().empty());
    EXPECT_FALSE(QFileInfo::exists(log));

    // Offline: the sweep defers, says why, and sends nothing.
    append("{\"msg\":\"again\"}\n");
    // The appended line recreated the log with content not yet uploaded, so this sweep has
    // something to send. The deferral ends inside the sweep instead of being thrown, and the log
    // has to survive, since no copy of the new line was stored.
    healthy = false;
    runTask(usecase->uploadIfNeeded(LogUploadTrigger::quiet), &rig.sched);
    EXPECT_TRUE(rig.gateway.requests().empty());
    EXPECT_EQ(rig.messages("log.upload", LogLevel::info).back(), "upload deferred lintra-chat_room.zip: system health red");
    EXPECT_TRUE(QFileInfo::exists(log));
}
