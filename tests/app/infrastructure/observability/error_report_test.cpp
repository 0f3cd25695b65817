/*
 * Runs error reporting against a recording client and checks what would leave the machine. Boot
 * starts the client and sets the scope, the sink is then attached to the log, and records written
 * through logger() end up in the recorder as breadcrumbs, logs or exceptions. Time is the
 * fixture's fake scheduler, so batches and damping windows move on only when a test advances it.
 * The damping bound, the install id and the text scrubber are tested directly, without the sink.
 */
#include "app/infrastructure/logging/event_log.h"
#include "app/infrastructure/observability/error_report_bound.h"
#include "app/infrastructure/observability/report_scrubber.h"
#include "app/infrastructure/resiliency/ai_http_exception.h"
#include "tests/app/infrastructure/observability/report_fixture.h"
#include "tests/support/growth_ratio.h"

#include <QUuid>

#include <functional>

using namespace lintra;
using lintra::test::ReportFixture;

namespace {

// Turns the value into text so that checks can compare plain strings. The type is lost on the way:
// the integer 1 and the double 1.0 both give "1", so a test that cares about the type must look at
// the variant itself.
QString attr(const ReportData& data, const char* key) {
    for (const auto& [k, v] : data) {
        if (k == QLatin1String(key)) {
            if (const auto* s = std::get_if<QString>(&v)) return *s;
            if (const auto* i = std::get_if<std::int64_t>(&v)) return QString::number(*i);
            if (const auto* b = std::get_if<bool>(&v)) return *b ? "true" : "false";
            if (const auto* d = std::get_if<double>(&v)) return QString::number(*d);
        }
    }
    return QStringLiteral("<absent>");
}

// Order and duplicates are kept, so comparing the result with a list also checks the order in
// which the attributes were added.
QStringList keys(const ReportData& data) {
    QStringList out;
    for (const auto& [k, v] : data) out << k;
    return out;
}

class ErrorReportTest : public ReportFixture {};

TEST_F(ErrorReportTest, BootStartsTheClientRunsTheRootAndSetsTheScopeInOrder) {
    // The mail address in the device name and the test lab flag are there for the scope check
    // below, which expects "Desk of <email>" and a test_lab tag.
    startReporting(QStringLiteral("Desk of ann@example.com"), true);
    EXPECT_EQ(rootRuns, 1);
    // Must stop the test on failure, because startOptions is dereferenced next.
    ASSERT_TRUE(recorder->isRunning());
    const ErrorReportOptions& o = *recorder->startOptions;
    EXPECT_EQ(o.address, "https://reports.example.invalid/in");
    EXPECT_EQ(o.environment, "dev");
    EXPECT_EQ(o.release, QStringLiteral("dornwick.lintra@") + BuildConfig::version() + u'+' + BuildConfig::buildNumber());
    EXPECT_DOUBLE_EQ(o.tracesSampleRate, BuildConfig::tracesSampleRate());
    // Whole sessions are not sampled for replay, while replay on error has the full rate of 1.0.
    EXPECT_DOUBLE_EQ(o.replaySessionSampleRate, 0.0);
    EXPECT_DOUBLE_EQ(o.replayOnErrorSampleRate, 1.0);
    EXPECT_TRUE(o.replayMaskAllText && o.replayMaskAllImages);
    EXPECT_EQ(o.maxBreadcrumbs, 100);

    // Boot has to have stored the id by now: at() throws when the entry is missing, which fails
    // the test. The id must be a random UUID, not one derived from the machine or the time.
    const QString installId = keychain->items().at({"lintra", "device_id"});
    EXPECT_EQ(QUuid::fromString(installId).version(), QUuid::Random);
    std::vector<std::pair<QString, QString>> calls;
    for (const auto& call : recorder->calls) calls.emplace_back(call.key, call.value);
    // The complete sequence is compared, so a call that is added, dropped or moved fails here. The
    // last entry is the user call, which has the install id as its value and an empty key, hence
    // the separate check of its kind.
    const std::vector<std::pair<QString, QString>> want{{"runtime_role", "primary"},
                                                        {"dist", "primary"},
                                                        {"build_mode", "release"},
                                                        {"git_sha", BuildConfig::gitSha()},
                                                        {"device_name", "Desk of <email>"},
                                                        {"test_lab", "true"},
                                                        {"", installId}};
    EXPECT_EQ(calls, want);
    EXPECT_EQ(recorder->calls.back().what, "user");

    // A later rename is scrubbed as at boot and replaces the tag where it stands, so index 4 is
    // still device_name in the order above.
    setErrorReportDeviceName(c, "Room +44 20 7946 0958");
    EXPECT_EQ(recorder->tags()[4], (std::pair<QString, QString>{"device_name", "Room <phone>"}));
}

TEST_F(ErrorReportTest, AudienceWindowTagsAndNoEmptyDeviceName) {
    // A null name and no test lab leave four of the six tags of a full boot: device_name and
    // test_lab are not set at all, instead of being set to an empty or false value.
    startReporting(QString(), false, AppRuntimeRole::externalDisplay);
    std::vector<std::pair<QString, QString>> tags = recorder->tags();
    ASSERT_EQ(tags.size(), 4u);
    EXPECT_EQ(tags[0], (std::pair<QString, QString>{"runtime_role", "externalDisplay"}));
    // The dist value is not simply the role name: externalDisplay becomes "external", though for
    // the primary role the two are the same.
    EXPECT_EQ(tags[1], (std::pair<QString, QString>{"dist", "external"}));
}

TEST_F(ErrorReportTest, NoAddressOrTestRunnerMeansNoClientButTheRootRuns) {
    // Each configuration has just one reason not to report: the first lacks an address, the second
    // has one but is marked as a test run. Either must be enough alone.
    for (const ErrorReportBootConfig& cfg : {ErrorReportBootConfig{QString(), false},
                                            ErrorReportBootConfig{"https://reports.example.invalid/in", true}}) {
        // Every round gets its own engine, so the reporter of one configuration can't be reused
        // for the next. The flag is set inside the client factory and so shows whether a client
        // was ever built, not just whether it was started.
        Container engine(s);
        bool made = false;
        engine.overrideWith(errorReporterProvider, [&](Container&) {
            return std::make_unique<ErrorReporter>(s, [&] {
                made = true;
                return std::make_unique<RecordingErrorReportClient>(s);
            });
        });
        int runs = 0;
        QCoro::waitFor(bootErrorReporting(engine, [&] { ++runs; }, "x", AppRuntimeRole::primary, false, cfg));
        EXPECT_EQ(runs, 1);
        EXPECT_FALSE(made);
        EXPECT_FALSE(errorReporter(engine).isRunning());
    }
}

// Keys are matched without regard to case, "warning" and "none" are aliases, and an unknown or
// empty key reads as trace. The effective level then lifts everything below warn to warn, so
// "verbose" goes to trace and ends as warn, while error, fatal and off stay as they are.
TEST_F(ErrorReportTest, LevelKeys) {
    const struct {
        const char* key;
        LogLevel level;
        LogLevel effective;
    } cases[] = {
        {"trace", LogLevel::trace, LogLevel::warn},   {"DEBUG", LogLevel::debug, LogLevel::warn},
        {"info", LogLevel::info, LogLevel::warn},     {"Warn", LogLevel::warn, LogLevel::warn},
        {"warning", LogLevel::warn, LogLevel::warn},  {"error", LogLevel::error, LogLevel::error},
        {"fatal", LogLevel::fatal, LogLevel::fatal},  {"off", LogLevel::off, LogLevel::off},
        {"NONE", LogLevel::off, LogLevel::off},       {"verbose", LogLevel::trace, LogLevel::warn},
        {"", LogLevel::trace, LogLevel::warn},
    };
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.key);
        EXPECT_EQ(ErrorReportSink::levelFromKey(QString::fromLatin1(cs.key)), cs.level);
        EXPECT_EQ(ErrorReportSink::effectiveMinLevel(cs.level), cs.effective);
    }
}

// One record logged at a level under the minimum named by minKey, with the number of breadcrumbs,
// logs and exceptions it must leave behind.
struct SinkCase {
    const char* name;
    const char* minKey;
    LogLevel level;
    // Decides whether a LogError goes with the record. From error level up, this is what makes an
    // exception out of it.
    bool withError;
    const char* logger;
    int crumbs;
    int logs;
    int exceptions;
    // Compared only when logs is above zero, so in the other rows its value has no effect.
    ReportLevel logLevel;
};

// Takes WithParamInterface instead of TestWithParam because ReportFixture already derives from
// Test, and a second Test base would be ambiguous.
class SinkRouting : public ReportFixture, public ::testing::WithParamInterface<SinkCase> {};

TEST_P(SinkRouting, RecordsBecomeBreadcrumbsLogsOrExceptions) {
    const SinkCase& cs = GetParam();
    startReporting();
    attachErrorReportSink(c, QString::fromLatin1(cs.minKey));
    std::optional<LogError> error;
    if (cs.withError) error = LogError::of(AiHttpException("bad", 500));
    // The stack text is passed with each record, with or without an error, but it is checked only
    // on exceptions.
    logger(cs.logger).log(cs.level, QStringLiteral("something happened"), error, QStringLiteral("#0 here"));
    EXPECT_EQ(int(recorder->breadcrumbs().size()), cs.crumbs);
    EXPECT_EQ(int(recorder->logs.size()), cs.logs);
    EXPECT_EQ(int(recorder->exceptions.size()), cs.exceptions);
    if (cs.logs > 0) {
        EXPECT_EQ(recorder->logs.back().level, cs.logLevel);
    }
    // The exception's value is built from the error alone: type, HTTP status and text. The logged
    // message and the logger name travel in the hint, so they are looked up there.
    if (cs.exceptions > 0) {
        const auto& [x, hint] = recorder->exceptions[0];
        EXPECT_EQ(x.type, "AiHttpException");
        EXPECT_EQ(x.value, "AiHttpException (HTTP 500): bad");
        EXPECT_EQ(x.stackTrace, QString("#0 here"));
        EXPECT_EQ(attr(hint, "logger"), QString::fromLatin1(cs.logger));
        EXPECT_EQ(attr(hint, "message"), "something happened");
        // The event is there without the clock being advanced, unlike logs, which wait for their
        // batch time.
        const auto events = recorder->sentEvents();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0]["level"], cs.level == LogLevel::fatal ? "fatal" : "error");
    }
}

// A record below the effective minimum leaves nothing, not even a breadcrumb. Above it there is
// one breadcrumb, and an attached error decides the rest: at error level the exception replaces
// the log (1, 0, 1), at fatal both are sent (1, 1, 1), and at warn the error changes nothing (1,
// 1, 0). The log.upload logger and its dotted children are left out, but log.uploader is not, so a
// plain prefix match would break the last row.
const SinkCase kSinkCases[] = {
    {"warn_is_crumb_and_log", "info", LogLevel::warn, false, "settings", 1, 1, 0, ReportLevel::warning},
    {"info_never_sent_even_at_info", "info", LogLevel::info, false, "settings", 0, 0, 0, ReportLevel::info},
    {"debug_never_sent_even_at_debug", "debug", LogLevel::debug, false, "settings", 0, 0, 0, ReportLevel::debug},
    {"unknown_key_behaves_like_warn", "chatty", LogLevel::warn, false, "settings", 1, 1, 0, ReportLevel::warning},
    {"error_level_drops_warn", "error", LogLevel::warn, false, "settings", 0, 0, 0, ReportLevel::warning},
    {"off_sends_nothing", "off", LogLevel::fatal, true, "settings", 0, 0, 0, ReportLevel::fatal},
    {"none_sends_nothing", "none", LogLevel::error, true, "settings", 0, 0, 0, ReportLevel::error},
    {"warn_with_error_is_never_an_exception", "info", LogLevel::warn, true, "settings", 1, 1, 0, ReportLevel::warning},
    {"error_without_error_is_a_log_at_error", "info", LogLevel::error, false, "settings", 1, 1, 0, ReportLevel::error},
    {"error_with_error_is_an_exception", "info", LogLevel::error, true, "settings", 1, 0, 1, ReportLevel::error},
    {"fatal_with_error_is_exception_and_fatal_log", "info", LogLevel::fatal, true, "settings", 1, 1, 1,
     ReportLevel::fatal},
    {"fatal_without_error_is_a_fatal_log", "info", LogLevel::fatal, false, "audio.engine", 1, 1, 0, ReportLevel::fatal},
    {"upload_logger_never_sent", "info", LogLevel::fatal, true, "log.upload", 0, 0, 0, ReportLevel::fatal},
    {"upload_child_logger_never_sent", "info", LogLevel::fatal, true, "log.upload.state", 0, 0, 0, ReportLevel::fatal},
    {"look_alike_logger_is_sent", "info", LogLevel::warn, false, "log.uploader", 1, 1, 0, ReportLevel::warning},
};

// The row name becomes part of the test name, so it must be unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, SinkRouting, ::testing::ValuesIn(kSinkCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ErrorReportTest, AttributesBreadcrumbAndScrubbing) {
    startReporting();
    attachErrorReportSink(c, "info");
    // The first record of the engine has sequence 0 and so no "seq".
    logger("boot.resource").warn(QString::fromUtf8("boot resource failed \u2014 continuing without applog"));
    // The five values cover the kinds of attribute an event can carry here. The null one must
    // vanish: "gone" is not among the keys expected below, while the other four keep their order
    // after the built-in ones.
    EventLog::named(appLog(c), "Audio")
        .warn("CaptureActivated", {{"device_slot", logValue(1)},
                                   {"ok", true},
                                   {"ratio", 0.5},
                                   {"who", QString("ann@example.com")},
                                   {"gone", nullptr}});
    ASSERT_EQ(recorder->logs.size(), 2u);
    const ReportData& first = recorder->logs[0].attributes;
    EXPECT_EQ(keys(first), (QStringList{"logger", "app_level", "mono"}));
    EXPECT_EQ(attr(first, "app_level"), "WARN");

    const RemoteLogEntry& ev = recorder->logs[1];
    // Only the start of the body is compared, which leaves open what follows the last field.
    EXPECT_TRUE(ev.body.startsWith("Audio-CaptureActivated device_slot=1 ok=true ratio=0.5 who=<email>"));
    EXPECT_EQ(keys(ev.attributes),
              (QStringList{"logger", "app_level", "where", "what", "seq", "mono", "device_slot", "ok", "ratio", "who"}));
    // The logger name is derived from the event's source, "Audio" giving "evt.audio", while the
    // where attribute keeps the original spelling.
    EXPECT_EQ(attr(ev.attributes, "logger"), "evt.audio");
    EXPECT_EQ(attr(ev.attributes, "where"), "Audio");
    EXPECT_EQ(attr(ev.attributes, "what"), "CaptureActivated");
    EXPECT_EQ(attr(ev.attributes, "seq"), "1");
    EXPECT_EQ(attr(ev.attributes, "who"), "<email>");
    // attr() would hide a number sent as text, so the variants are checked by position: 6 is
    // device_slot and 8 is ratio in the key list above.
    EXPECT_TRUE(std::holds_alternative<std::int64_t>(ev.attributes[6].second));
    EXPECT_TRUE(std::holds_alternative<double>(ev.attributes[8].second));

    s.advance(1500);
    // The message and the error each carry something to hide, and they go out by different ways:
    // the mail address must be gone from the breadcrumb, the token from the exception's value.
    logger("ai.auth").error("refresh failed for ann@example.com", LogError::of(AiHttpException("token sk-abcdefghijklmnopqrstu", 401)));
    const Breadcrumb& crumb = recorder->breadcrumbs().back();
    EXPECT_EQ(crumb.message, "refresh failed for <email>");
    EXPECT_EQ(crumb.category, "ai.auth");
    EXPECT_EQ(crumb.level, ReportLevel::error);
    EXPECT_EQ(keys(crumb.data), (QStringList{"app_level", "error_type"}));
    EXPECT_EQ(attr(crumb.data, "error_type"), "AiHttpException");
    // The breadcrumb has the record's own wall time. The fixture's subscription collected the same
    // record, so its last entry is the one to compare with.
    EXPECT_EQ(crumb.timeUs, records.back().wallUs);

    const auto events = recorder->sentEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["exceptions"][0]["value"], "AiHttpException (HTTP 401): token sk-***");
    EXPECT_EQ(events[0]["logger"], "ai.auth");
}

TEST_F(ErrorReportTest, ABurstOfWarningsIsOneScrubbedRequest) {
    startReporting();
    attachErrorReportSink(c, "info");
    // The tag is set on the client directly, past the sink and the boot code, so its scrubbing has
    // to happen on the way out of the client.
    recorder->setTag("note", "ann@example.com");
    for (int i = 0; i < 50; ++i) logger("settings").warn(QStringLiteral("disk nearly full %1").arg(i));
    // Nothing may be sent per record. All fifty wait until the batch time has passed and then
    // share one request.
    EXPECT_TRUE(recorder->sent.empty());
    s.advance(ScopedErrorReportClient::kLogBatchMs);
    ASSERT_EQ(recorder->sent.size(), 1u);
    EXPECT_EQ(recorder->sent[0]["logs"].size(), 50u);
    EXPECT_EQ(recorder->sent[0]["scope"]["tags"]["note"], "<email>");
}

TEST_F(ErrorReportTest, LevelFollowsTheSettingWithoutResubscribing) {
    startReporting();
    ErrorReportSink& sink = errorReportSink(c);
    EXPECT_EQ(sink.minLevel(), LogLevel::info);  // before attach
    // The second attach must change neither the subscription nor the level, so the minimum stays
    // at error and the warning "a" is dropped.
    sink.attach(LogLevel::error);
    sink.attach(LogLevel::warn);  // effective once
    EXPECT_EQ(sink.minLevel(), LogLevel::error);
    logger("settings").warn("a");
    // The level is changed on the running sink. Warning "b" now passes and must be counted once; a
    // second subscription would make it two.
    sink.setMinLevel(ErrorReportSink::levelFromKey("warn"));
    logger("settings").warn("b");
    EXPECT_EQ(recorder->logs.size(), 1u);  // one subscription only
    EXPECT_FALSE(sink.sendsNothing());
    sink.setMinLevel(LogLevel::off);
    EXPECT_TRUE(sink.sendsNothing());
}

// The key joins a code, the exception type and, for HTTP errors, the status, so 503 and 502 of the
// same type are damped separately.
TEST_F(ErrorReportTest, BoundDampsARecurringErrorForTenMinutesPerKey) {
    ErrorReportBound bound([this] { return monoClock(c).nowMs(); });
    const AiHttpException e("busy", 503);
    EXPECT_EQ(ErrorReportBound::keyOf(e), "HTTP_503:AiHttpException:503");
    EXPECT_EQ(ErrorReportBound::keyOf(std::runtime_error("x")), "APP_FAILED:runtime_error");

    EXPECT_TRUE(bound.admit(e));
    // The sightings fall at 5, 10, 15 and 20 minutes. A window counted from the first admission
    // would let the error through at 10 minutes, so the refusals from there on prove that it
    // restarts.
    for (int i = 0; i < 4; ++i) {
        s.advance(5 * 60'000);
        EXPECT_FALSE(bound.admit(e)) << i;  // every sighting restarts the window
    }
    EXPECT_TRUE(bound.admit(AiHttpException("other", 502)));  // its own key
    // The last sighting was at minute 20, so this is exactly ten minutes later, and a full window
    // counts as over. The exception pointer must give the same key as the exception itself.
    s.advance(10 * 60'000);
    EXPECT_TRUE(bound.admit(std::make_exception_ptr(e)));
    // One millisecond short of the window that the last admission opened, so it is still refused.
    s.advance(10 * 60'000 - 1);
    EXPECT_FALSE(bound.admit(e));
}

TEST_F(ErrorReportTest, InstallIdIsKeptReplacedWhenEmptyAndFreshWhenTheKeychainFails) {
    keychain->setFailure(MemoryKeychain::Failure::None);
    // An entry that exists but is empty must count as no id, otherwise the empty text would be
    // reported as the install.
    QCoro::waitFor(keychain->write("device_id", "", {}));
    DeviceId first([this] { return std::make_shared<KeychainSecretStore>(keychain); });
    const QString id = QCoro::waitFor(first.getOrCreate());
    EXPECT_FALSE(id.isEmpty());
    EXPECT_EQ(keychain->items().at({"lintra", "device_id"}), id);
    EXPECT_EQ(QCoro::waitFor(first.getOrCreate()), id);

    // A second object has nothing in memory, so getting the same id proves that it was read back
    // from the keychain.
    DeviceId again([this] { return std::make_shared<KeychainSecretStore>(keychain); });
    EXPECT_EQ(QCoro::waitFor(again.getOrCreate()), id);

    // With a locked keychain the id can't be stored, yet it must stay the same for the life of the
    // object. 36 characters are a UUID with hyphens and without braces.
    auto locked = std::make_shared<MemoryKeychain>();
    locked->setFailure(MemoryKeychain::Failure::Locked);
    DeviceId offline([locked] { return std::make_shared<KeychainSecretStore>(locked); });
    const QString unstored = QCoro::waitFor(offline.getOrCreate());
    EXPECT_EQ(unstored.size(), 36);
    EXPECT_EQ(QCoro::waitFor(offline.getOrCreate()), unstored);
    EXPECT_TRUE(locked->items().empty());

    // Here the store can't even be created, and the exception must not escape from getOrCreate.
    // The lambda needs its return type spelled out because its body only throws.
    DeviceId broken([]() -> std::shared_ptr<SecretStore> { throw std::runtime_error("no keychain"); });
    EXPECT_EQ(QCoro::waitFor(broken.getOrCreate()).size(), 36);
}

TEST(ReportScrubberTest, TakesLinearTimeOnAddresses) {
    const struct {
        const char* name;
        std::function<QString(qsizetype)> make;
    } shapes[] = {
        {"schemes without a query", [](qsizetype n) { return QString("http://").repeated(n / 7); }},
        {"one long path", [](qsizetype n) { return "https://h/" + QString(n, u'p'); }},
        {"one long query", [](qsizetype n) { return "https://h/x?" + QString("token=ab&").repeated(n / 9); }},
        {"schemes with empty queries", [](qsizetype n) { return QString("wss://?").repeated(n / 7); }},
    };
    for (const auto& s : shapes) {
        const double ratio =
            lintra::test::growthRatio([](const QString& t) { (void)scrubReportText(t); }, s.make, 100'000, 1'000'000);
        // The text grows tenfold, so quadratic work would give a ratio near 100. The limit of 35
        // lies between that and the linear case, with room for timing noise.
        EXPECT_LT(ratio, 35.0) << s.name;  // about ten when linear, as for the credential masks
    }
}

TEST(ReportScrubberTest, TextsDataAndUrlTokens) {
    // A parameter is masked by its name and keeps that name, while harmless ones such as part=2
    // and v=2 stay readable. An address inside the path of another must not hide the query, and a
    // quoted secret is masked up to its closing quote, comma and mail address included.
    const struct {
        const char* in;
        const char* out;
    } texts[] = {
        {"put https://store.example/b/o?X-Goog-Signature=abc123&X-Goog-Credential=me%40x&part=2 failed",
         "put https://store.example/b/o?X-Goog-Signature=***&X-Goog-Credential=***&part=2 failed"},
        {"wss://gw.example/v2/sessions/1/ws?jwt=abc&v=2", "wss://gw.example/v2/sessions/1/ws?jwt=***&v=2"},
        {"http://h.example/x?access_token=t0k&api_key=k", "http://h.example/x?access_token=***&api_key=***"},
        {"no query https://h.example/path/only", "no query https://h.example/path/only"},
        {"mail ann@example.com, card 4111 1111 1111 1111", "mail <email>, card <cc>"},
        {"Authorization: Bearer abc.def", "Authorization: *** ***"},
        {"http://h/x?a=1 and http://h/y?jwt=t", "http://h/x?a=1 and http://h/y?jwt=***"},
        {"http://h/p/http://h/q?token=t", "http://h/p/http://h/q?token=***"},
        // Outside the address, but a token by its name all the same.
        {"http://h/x? token=t", "http://h/x? token=***"},
        {"body {\"redeem_secret\":\"pw, ann@example.com\"} sent", "body {\"redeem_secret\":\"***\"} sent"},
    };
    for (const auto& t : texts) {
        SCOPED_TRACE(t.in);
        EXPECT_EQ(scrubReportText(QString::fromLatin1(t.in)), QString::fromLatin1(t.out));
    }

    // Only text values are scrubbed; the integer has to pass through unchanged.
    const Breadcrumb b = scrubBreadcrumb(Breadcrumb{"to ann@example.com", "c",
                                                    {{"mail", QString("bob@example.com")}, {"n", std::int64_t{4111}}},
                                                    0, ReportLevel::info});
    EXPECT_EQ(b.message, "to <email>");
    EXPECT_EQ(attr(b.data, "mail"), "<email>");
    EXPECT_EQ(attr(b.data, "n"), "4111");

    // The same mail address is placed in every text field, so each check below shows whether that
    // one field is scrubbed or left alone.
    ReportEvent e;
    e.message = "m ann@example.com";
    e.exceptions = {ReportException{"T", "v ann@example.com", QString("at ann@example.com"), {{"d", QString("ann@example.com")}}}};
    e.contexts = {{"toolkit_error", {{"library", QString("ann@example.com")}}}, {"vexa_engine", {{"k", QString("ann@example.com")}}}};
    const ReportEvent out = scrubEvent(e);
    EXPECT_EQ(out.message, "m <email>");
    EXPECT_EQ(out.exceptions[0].value, "v <email>");
    EXPECT_EQ(out.exceptions[0].stackTrace, QString("at ann@example.com"));  // stack traces are code locations
    EXPECT_EQ(attr(out.exceptions[0].mechanismData, "d"), "<email>");
    EXPECT_EQ(attr(out.contexts[0].second, "library"), "<email>");
    EXPECT_EQ(attr(out.contexts[1].second, "k"), "ann@example.com");  // already scrubbed by its maker
}

}  // namespace
