/*
 * Obtains, renews and hands out the access token that signs gateway requests. Callers enter
 * through want(), which feeds an event to the credential state and then serves a token, throws the
 * kept error or waits for the numbered refresh under way. dispatch() is where that state changes:
 * it rearms the wake timer and starts runRefresh(), which refreshes or redeems through provision()
 * and reports back as another event. The holder at the end rebuilds the manager when the
 * configuration changes, or adopts one that signed in on the side.
 */
#include "app/infrastructure/gateway/auth/auth_manager.h"

#include "app/infrastructure/gateway/auth/jwt_payload.h"
#include "app/infrastructure/gateway/capabilities/capabilities.h"
#include "app/infrastructure/gateway/config/client_stamp.h"
#include "app/infrastructure/gateway/config/device_platform_info.h"
#include "app/infrastructure/gateway/config/gateway_seams.h"
#include "app/infrastructure/resiliency/failure_policy.h"
#include "app/infrastructure/resiliency/upgrade_notice.h"
#include "app/infrastructure/runtime/app_runtime_role.h"
#include "platform/keychain/keychain.h"
#include "platform/toolkit/async.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <typeinfo>

namespace lintra {

namespace {

// Thrown between the awaits of a refresh that the machine has moved past.
class SupersededRefresh : public std::runtime_error, public CancellationHint {
public:
    SupersededRefresh() : std::runtime_error("refresh superseded") {}
};

QString typeNameOf(const std::exception& e) {
    int status = 0;
    // The demangled name is allocated with malloc, so it must be released with free; freeing null
    // is harmless.
    char* demangled = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status);
    QString name = QString::fromUtf8(status == 0 && demangled ? demangled : typeid(e).name());
    std::free(demangled);
    return name;
}

// The address serves only as the identity of the exception object, to recognise the same error
// later. It may dangle once the last pointer to the exception is gone, so it must not be
// dereferenced.
const void* addressOf(const std::exception_ptr& p) {
    if (!p) return nullptr;
    try {
        std::rethrow_exception(p);
    } catch (const std::exception& e) {
        return &e;
    } catch (...) {
        return nullptr;
    }
}

// A missing or non-array claim gives none, while an empty array gives an empty list, so callers
// can tell "not stated" from "nothing listed". Entries that are not text are dropped: ["a", 3]
// becomes ["a"].
std::optional<std::vector<QString>> textList(const nlohmann::ordered_json& payload, const char* key) {
    auto it = payload.find(key);
    if (it == payload.end() || !it->is_array()) return std::nullopt;
    std::vector<QString> out;
    for (const auto& v : *it) {
        if (v.is_string()) out.push_back(QString::fromStdString(v.get<std::string>()));
    }
    return out;
}

std::optional<QString> nonEmptyText(const nlohmann::ordered_json& payload, const char* key) {
    auto v = optionalText(payload, key);
    if (v && v->isEmpty()) return std::nullopt;
    return v;
}

bool nonEmpty(const std::optional<QString>& s) { return s && !s->isEmpty(); }

// The longest token and device id a sign-in answer may give.
constexpr qsizetype kMaxTokenLength = 16 * 1024;
constexpr qsizetype kMaxIdLength = 256;

// A token or id of a sign-in answer goes as it is into request headers and addresses, and into the
// keychain: only the characters a bearer token is made of, and no longer than one can be. Anything
// else (a line break that would add a header, a space, a quote) fails the answer.
bool isTokenText(const QString& v, qsizetype maxLength) {
    if (v.isEmpty() || v.size() > maxLength) return false;
    return std::all_of(v.begin(), v.end(), [](QChar ch) {
        const char16_t u = ch.unicode();
        return (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u'-' ||
               u == u'.' || u == u'_' || u == u'~' || u == u'+' || u == u'/' || u == u'=';
    });
}

// The error names the key but not the value, so a malformed token does not end up in a log through
// it.
QString checkedToken(const QString& v, const char* key, const QString& what, qsizetype maxLength) {
    if (!isTokenText(v, maxLength))
        throw AnswerShapeError((what + QStringLiteral(": \"%1\" is not a token").arg(QLatin1String(key))).toStdString());
    return v;
}

QString requireToken(const nlohmann::ordered_json& answer, const char* key, const QString& what,
                     qsizetype maxLength = kMaxTokenLength) {
    return checkedToken(requireText(answer, key, what), key, what, maxLength);
}

}  // namespace

// Sorts a failed refresh into what the credential state acts on: a lapsed pass, a full device
// list, a refusal, or no usable reply.
Failure classifyRefreshFailure(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const AnswerFormatError&) {
        return Failure::noReply(200);
    } catch (const VexaAuthException& e) {
        const std::optional<int> status = e.statusCode();
        // The gateway's own code counts only when the status is 499 or lower. A 503 that carries a
        // code therefore falls through to no reply.
        if (const auto code = e.gatewayCode(); code && status && *status <= 499) {
            if (passLapsedGatewayCodes().contains(*code)) return Failure::passLapsed(status);
            if (*code == QLatin1String("device_cap_exceeded")) return Failure::deviceCapReached(status);
        }
        // No status means the error was raised here before sending, for example by mint() for a
        // missing pass id.
        if (!status || *status == 401) return Failure::refusedWith(status);
        // A 403 with a gateway code is a refusal; a bare 403, which carries no word from the
        // gateway itself, counts as no reply.
        if (e.gatewayCode() && *status <= 499) return Failure::refusedWith(status);
        return Failure::noReply(status);
    } catch (...) {
        return Failure::noReply();
    }
}

// A token whose payload cannot be read is treated as one with no claims, so this gives unset
// fields instead of failing.
Credentials credentialsFromToken(const QString& jwt) {
    const nlohmann::ordered_json payload = jwtPayload(jwt).value_or(nlohmann::ordered_json::object());
    Credentials c;
    c.personaIds = textList(payload, "persona_ids");
    c.themeIds = textList(payload, "theme_ids");
    c.defaultPersona = nonEmptyText(payload, "default_persona");
    c.personaLock = nonEmptyText(payload, "persona_lock");
    c.defaultTheme = nonEmptyText(payload, "default_theme");
    c.passId = nonEmptyText(payload, "pass_id");
    if (auto it = payload.find("m_mode_knowledge"); it != payload.end() && it->is_boolean()) c.teach = it->get<bool>();
    if (const auto grant = optionalText(payload, "speech_log")) c.speechLog = parseSpeechLogGrant(*grant);
    return c;
}

AuthManager::AuthManager(Container& c, Parts parts)
    : c_(c),
      config_(std::move(parts.config)),
      store_(std::move(parts.store)),
      http_(std::make_unique<HttpClient>(c.scheduler())),
      vault_(std::move(parts.vault)),
      describer_(std::move(parts.describer)),
      onCredentials_(std::move(parts.onCredentials)),
      health_(std::move(parts.health)),
      clock_(monoClock(c)),
      random_(randomSource(c)),
      log_(appLog(c).get(QStringLiteral("ai.auth"))),
      wake_(c.scheduler()) {}

AuthManager::~AuthManager() { close(); }

ClockPair AuthManager::clockPair() const { return {clock_.nowMs(), clock_.nowWallMs()}; }

bool AuthManager::isRefreshing(std::int64_t number) const {
    const auto* r = std::get_if<CredRefreshing>(&credential_.state);
    return r && r->number == number;
}

// Call it after an await, before sending or storing something: the state may have moved on
// meanwhile. Without a number, as in the direct sign-ins, there is no refresh to be superseded and
// it does nothing.
void AuthManager::fence(std::optional<std::int64_t> number) const {
    if (number && !isRefreshing(*number)) throw SupersededRefresh();
}

std::optional<QString> AuthManager::currentJwt() const {
    const std::optional<Tok> t = std::visit(
        [](const auto& s) -> std::optional<Tok> {
            // The choice is made at compile time for each state type, so a new state with a
            // `token` field is covered without a change here.
            if constexpr (requires { s.token; }) {
                return s.token;
            } else {
                return std::nullopt;
            }
        },
        credential_.state);
    if (!t) return std::nullopt;
    return t->jwt;
}

std::optional<Tok> AuthManager::tokOf(const QString& jwt) const {
    const std::optional<QString> current = currentJwt();
    // With no current token the comparison is unequal for whatever text is passed, even an empty
    // one.
    if (current != jwt) return std::nullopt;
    return std::visit(
        [](const auto& s) -> std::optional<Tok> {
            if constexpr (requires { s.token; }) {
                return s.token;
            } else {
                return std::nullopt;
            }
        },
        credential_.state);
}

std::optional<std::int64_t> AuthManager::holdUntilMs() const {
    if (const auto* h = std::get_if<CredHeld>(&credential_.state)) return h->hold.untilMs;
    return std::nullopt;
}

void AuthManager::dispatch(const CredEvent& event) {
    // Events after closing are dropped, which is why close() sends its own signal before it sets
    // the flag.
    if (closed_) return;
    const ClockPair clock = clockPair();
    const double jitter = random_.nextUnit();
    const Credential previous = credential_;
    credential_ = stepCredential(previous, event, clock, jitter);
    // The timer follows the new state after each event, so a wake-up planned for the previous
    // state cannot linger.
    wake_.arm(timerOf(credential_), clock.monoMs, [this] { dispatch(CredSignal::wake); });
    pruneReplayMarks();
    // Recovery is announced only when a successful refresh ends a run of failures, not on ordinary
    // renewals.
    const bool recoveredNow = std::holds_alternative<RefreshOk>(event) && previous.episode.failures > 0 &&
                              credential_.episode.failures == 0;
    // A changed `seq` marks a newly begun refresh. Without that test, an event arriving during a
    // refresh would start a second run of the same one.
    if (const auto* r = std::get_if<CredRefreshing>(&credential_.state); r && credential_.seq != previous.seq) {
        const std::int64_t number = r->number;
        spawn(c_.scheduler(), runRefresh(shared_from_this(), number));
    }
    // Emitted last, when the state, the timer and a possible new refresh are already in place for
    // listeners that call back.
    if (recoveredNow && !closed_) emit recovered();
}

// The shared pointer keeps the manager alive until the refresh ends, even if its holder lets go of
// it in the meantime.
QCoro::Task<> AuthManager::runRefresh(std::shared_ptr<AuthManager> self, std::int64_t number) {
    auto completer = std::make_shared<Completer<std::optional<QString>>>();
    // Registered before the first await, so callers of want() find something to wait on.
    self->waiters_[number] = completer;
    std::optional<QString> jwt;
    std::exception_ptr error;
    try {
        QString got = co_await self->provision(number);
        jwt = std::move(got);
    } catch (...) {
        error = std::current_exception();
    }
    // Read before dispatch(), which moves the state out of this refresh; asked afterwards, it
    // would be false even for a refresh that was current.
    const bool current = self->isRefreshing(number);
    if (error) {
        const Failure failure = classifyRefreshFailure(error);
        if (current && !self->closed_) {
            QString what;
            try {
                std::rethrow_exception(error);
            } catch (const VexaAuthException& e) {
                what = e.code() + QStringLiteral(" (status=") +
                       (e.statusCode() ? QString::number(*e.statusCode()) : QStringLiteral("-")) + QLatin1Char(')');
            } catch (const std::exception& e) {
                what = typeNameOf(e);
            } catch (...) {
                what = QStringLiteral("unknown");
            }
            self->log_.warn(QStringLiteral("jwt refresh failed: %1 (%2)").arg(what, failure.text()), LogError::of(error));
            const bool unreachable = withFailure(error, false, [](const std::exception& e) {
                return isTransportFailure(e) || isTimeoutFailure(e);
            });
            // Only transport failures and timeouts are reported as bad health; other errors are
            // logged and passed on without a health report.
            if (auto* health = self->healthReporter(); unreachable && health) health->healthFailed();
        }
        self->dispatch(RefreshFailed{number, failure, error});
    } else {
        if (auto* health = self->healthReporter(); current && !self->closed_ && health) health->healthOk();
        self->dispatch(RefreshOk{number, self->tokFor(*jwt)});
    }
    // The state has taken the outcome by now, so resumed waiters that ask again see the result and
    // not the finished refresh.
    self->waiters_.erase(number);
    // Waiters get the token only if the refresh was still current when it ended. After a failure
    // or a superseded refresh they get none, and want() asks the state again.
    completer->complete(current && jwt ? jwt : std::nullopt);
}

// Asks in rounds: send the want, read the reply, and if a refresh is running wait for it and ask
// again. A failed refresh therefore reaches its waiters through the state's reply in the next
// round.
QCoro::Task<QString> AuthManager::want(Want w) {
    auto self = shared_from_this();
    bool waited = false;
    for (;;) {
        std::visit([this](const auto& x) { dispatch(x); }, w);
        // Once closed the clock is not read, as it belongs to the engine, which may be gone.
        const Reply reply = replyTo(credential_, w, closed_ ? ClockPair{} : clockPair());
        if (std::holds_alternative<Shut>(reply) || closed_) {
            throw TransportFailure(TransportFailure::Kind::httpClient, "AuthManager closed");
        }
        if (const auto* serve = std::get_if<Serve>(&reply)) co_return serve->jwt;
        if (const auto* thrown = std::get_if<Throw>(&reply)) {
            // A caller that got the error without waiting was handed the kept failure of an
            // earlier attempt. It is marked so that isHeldAuthReplay() can tell it from a fresh
            // one.
            if (!waited) markReplay(thrown->error);
            std::rethrow_exception(thrown->error);
        }
        const std::int64_t number = std::get<Await>(reply).number;
        auto it = waiters_.find(number);
        // The refresh has its number but has not registered its completer yet, so give the
        // scheduler a turn and ask again.
        if (it == waiters_.end()) {
            co_await sleepFor(c_.scheduler(), 0);
            continue;
        }
        auto completer = it->second;
        auto waiting = completer->wait();
        std::optional<QString> got = co_await waiting;
        if (got) co_return *got;
        waited = true;
    }
}

QCoro::Task<QString> AuthManager::currentAccessJwt() { return want(WantToken{}); }

QCoro::Task<QString> AuthManager::forceRefresh(QString jwt) { return want(WantRejected{std::move(jwt)}); }

void AuthManager::markReplay(const std::exception_ptr& error) {
    if (const void* a = addressOf(error)) replayMarks_.push_back(a);
}

void AuthManager::pruneReplayMarks() {
    // Only the error the held or barred state keeps alive can be marked: once it is let go, its
    // address may belong to another error.
    const void* keep = nullptr;
    if (const auto* held = std::get_if<CredHeld>(&credential_.state)) keep = addressOf(held->error);
    if (const auto* barred = std::get_if<CredBarred>(&credential_.state)) keep = addressOf(barred->error);
    std::erase_if(replayMarks_, [keep](const void* a) { return a != keep; });
}

// Compares addresses, so pass the exception as caught by reference; a copy would not be
// recognised.
bool AuthManager::isHeldAuthReplay(const std::exception& error) const {
    return std::find(replayMarks_.begin(), replayMarks_.end(), &error) != replayMarks_.end();
}

bool AuthManager::isHeldAuthReplay(const std::exception_ptr& error) const {
    const void* a = addressOf(error);
    return a && std::find(replayMarks_.begin(), replayMarks_.end(), a) != replayMarks_.end();
}

// Builds the error and leaves the throwing to the caller. The gateway code is noted in the
// container only while the manager is open, since the container may not outlive it.
VexaAuthException AuthManager::authError(QString code, QString message, std::optional<int> status,
                                         std::optional<QString> body) const {
    VexaAuthException e(std::move(code), std::move(message), status, std::move(body));
    if (!closed_) noteGatewayCode(c_, e.gatewayCode());
    return e;
}

// Prefers the stored sign-in and redeems the pass when there is none, when it belongs to another
// pass, or when the gateway rejects it with 401. Other refresh errors pass through and leave the
// stored sign-in in place, so a later attempt can use it.
QCoro::Task<QString> AuthManager::provision(std::optional<std::int64_t> number) {
    auto store = store_;
    co_await store->load();
    fence(number);
    if (!store->refreshJwt() || !store->deviceId()) co_return co_await mint(number, false);

    // A stored sign-in without a pass id is not treated as foreign; it is refreshed and then
    // labelled by rememberCurrentPassId().
    if (nonEmpty(config_.passId) && store->passId() && *store->passId() != *config_.passId) {
        // The stored sign-in belongs to another pass.
        co_await store->clear();
        co_return co_await mint(number, false);
    }
    std::optional<QString> rejectedCode;
    QString jwt;
    try {
        jwt = co_await refresh(number);
    } catch (const VexaAuthException& e) {
        if (e.statusCode() != 401) throw;
        // The code is carried out of the handler because C++ does not allow co_await inside a
        // catch block, and the recovery below has to await.
        rejectedCode = e.code();
    }
    fence(number);
    if (!rejectedCode) {
        co_await rememberCurrentPassId();
        co_return jwt;
    }
    log_.warn(QStringLiteral("jwt refresh rejected: %1 (status=401); redeeming").arg(*rejectedCode));
    // Cleared before redeeming, so that if the redeem fails too, the next attempt does not send
    // the rejected token again.
    co_await store->clear();
    // Without a pass id there is nothing to redeem, so the user has to sign in. The status 401
    // makes classifyRefreshFailure() read this as a refusal.
    if (!nonEmpty(config_.passId)) {
        throw authError(QStringLiteral("need_reauth"), QStringLiteral("credentials expired \u2014 sign in again"), 401);
    }
    co_return co_await mint(number, false);
}

QCoro::Task<> AuthManager::rememberCurrentPassId() {
    auto store = store_;
    if (!nonEmpty(config_.passId) || store->passId() == config_.passId) co_return;
    // Saving needs the device id and refresh token too; they are taken from the store as it stands
    // after the refresh, which may have rotated the token.
    if (!store->deviceId() || !store->refreshJwt()) co_return;
    co_await store->save(*store->deviceId(), *store->refreshJwt(), config_.passId);
}

// The description is a courtesy to the gateway: a failure or a wait beyond `kDescribeLimitMs`
// yields an empty one, and the sign-in goes on without those fields.
QCoro::Task<DeviceDescription> AuthManager::describeDevice() {
    DeviceDescription d;
    // Closed, the engine that the describer and the timer belong to may be gone.
    if (!describer_ || closed_) co_return d;
    auto describer = describer_;
    try {
        d = co_await withTimeout(c_.scheduler(), describer->describe(), kDescribeLimitMs);
    } catch (...) {
        if (!closed_) log_.warn(QStringLiteral("device description unavailable"), LogError::of(std::current_exception()));
        d = DeviceDescription{};
    }
    co_return d;
}

// Redeems the pass for a new device sign-in. The configuration checks come before anything is sent
// and throw without a status, which classifyRefreshFailure() counts as a refusal.
QCoro::Task<QString> AuthManager::mint(std::optional<std::int64_t> number, bool resetDevices) {
    if (config_.baseUrl.isEmpty()) {
        throw authError(QStringLiteral("vexa_config_incomplete"), QStringLiteral("gateway base url missing"));
    }
    if (!nonEmpty(config_.passId)) {
        throw authError(QStringLiteral("pass_id_missing"), QStringLiteral("provisioning.vexa_backend.pass_id not set"));
    }
    if (!nonEmpty(config_.redeemSecret)) {
        throw authError(QStringLiteral("redeem_secret_missing"),
                        QStringLiteral("provisioning.vexa_backend.redeem_secret not set"));
    }
    auto vault = vault_;
    auto store = store_;
    nlohmann::ordered_json body;
    body["pass_id"] = config_.passId->toStdString();
    body["redeem_secret"] = config_.redeemSecret->toStdString();
    body["device_pubkey"] = (co_await vault->obtainPubkeyHex()).toStdString();
    const DeviceDescription d = co_await describeDevice();
    if (nonEmpty(d.modelName)) body["model_name"] = d.modelName->toStdString();
    if (nonEmpty(d.label)) body["label"] = d.label->toStdString();
    if (resetDevices) body["reset_devices"] = true;
    // The device key and description were awaited, so a refresh superseded meanwhile stops here
    // without redeeming.
    fence(number);
    const HttpResponse r = co_await post(QStringLiteral("/auth/redeem"), std::move(body));
    if (!r.isSuccess()) {
        throw authError(QStringLiteral("auth_redeem_failed"), QStringLiteral("POST /auth/redeem returned %1").arg(r.status),
                        r.status, r.bodyText());
    }
    const QString what = QStringLiteral("POST /auth/redeem");
    const nlohmann::ordered_json answer = parseAnswerObject(r.body, r.status, what);
    // Checked again before storing, so that the answer to a superseded refresh cannot overwrite a
    // newer sign-in.
    fence(number);
    // Every token and id is checked before any is kept or used.
    const QString deviceId = requireToken(answer, "device_id", what, kMaxIdLength);
    const QString refreshJwt = requireToken(answer, "refresh_jwt", what);
    const QString access = requireToken(answer, "access_jwt", what);
    co_await store->save(deviceId, refreshJwt, config_.passId);
    // An answer without a name leaves the previously known one in place.
    if (auto name = optionalText(answer, "pass_name")) passName_ = name;
    co_return publishClaims(access);
}

// Trades the stored refresh token for an access token. Callers make sure that a stored token
// exists; without one the request would carry an empty text.
QCoro::Task<QString> AuthManager::refresh(std::optional<std::int64_t> number) {
    if (config_.baseUrl.isEmpty()) {
        throw authError(QStringLiteral("vexa_config_incomplete"), QStringLiteral("gateway base url missing"));
    }
    auto store = store_;
    nlohmann::ordered_json body;
    body["refresh_jwt"] = store->refreshJwt().value_or(QString()).toStdString();
    const DeviceDescription d = co_await describeDevice();
    if (nonEmpty(d.modelName)) body["model_name"] = d.modelName->toStdString();
    fence(number);
    const HttpResponse r = co_await post(QStringLiteral("/auth/refresh"), std::move(body));
    // The rejected token gets its own error code, but provision() and redeemScannedCard()
    // recognise the case by its status 401 and go on to redeem.
    if (r.status == 401) throw authError(QStringLiteral("refresh_expired"), QStringLiteral("refresh JWT rejected"), 401, r.bodyText());
    if (!r.isSuccess()) {
        throw authError(QStringLiteral("auth_refresh_failed"),
                        QStringLiteral("POST /auth/refresh returned %1").arg(r.status), r.status, r.bodyText());
    }
    const QString what = QStringLiteral("POST /auth/refresh");
    const nlohmann::ordered_json answer = parseAnswerObject(r.body, r.status, what);
    fence(number);
    // The access token is checked before a rotated refresh token is saved, so an answer with a
    // malformed access token leaves the store as it was.
    const QString access = requireToken(answer, "access_jwt", what);
    if (auto rotated = optionalText(answer, "refresh_jwt"); rotated && store->deviceId()) {
        // The check runs while the arguments are evaluated, so a malformed rotated token throws
        // before save() is called.
        co_await store->save(*store->deviceId(), checkedToken(*rotated, "refresh_jwt", what, kMaxTokenLength), std::nullopt);
    }
    co_return publishClaims(access);
}

QCoro::Task<HttpResponse> AuthManager::post(QString path, nlohmann::ordered_json body) {
    // Asked before the request is built, because the body carries the redeem secret or the refresh
    // token.
    if (const auto refusal = credentialTransportRefusal(config_.baseUrl)) {
        throw authError(QStringLiteral("vexa_config_insecure"), *refusal);
    }
    HttpRequest request;
    request.method = "POST";
    request.url = QUrl(config_.normalizedBaseUrl() + path);
    request.headers.emplace_back("Content-Type", "application/json");
    for (auto& h : clientStampHeaders()) request.headers.push_back(std::move(h));
    request.body = QByteArray::fromStdString(body.dump());
    HttpResponse r = co_await http_->send(std::move(request), kRequestLimitMs);
    co_return r;
}

// Hands the token's claims to the listener and returns the token unchanged. Both callers reach it
// only after the answer passed its checks and the store was written.
QString AuthManager::publishClaims(const QString& jwt) {
    if (onCredentials_) {
        try {
            onCredentials_(credentialsFromToken(jwt));
        } catch (...) {
            // Publishing the grant never fails a sign-in.
        }
    }
    return jwt;
}

QCoro::Task<QString> AuthManager::redeemScannedCard() {
    auto self = shared_from_this();
    auto store = store_;
    // The state first hears of the sign-in without a token, before the first await, and gets the
    // token in a second event at the end. If a step between them throws, that second event is
    // never sent.
    dispatch(Adopted{});
    co_await store->load();
    std::optional<QString> jwt;
    // The stored sign-in is tried first only if it is complete and belongs to the configured pass;
    // otherwise the card is redeemed straight away.
    if (nonEmpty(config_.passId) && store->passId() == config_.passId && store->refreshJwt() && store->deviceId()) {
        try {
            QString refreshed = co_await refresh(std::nullopt);
            jwt = std::move(refreshed);
        } catch (const VexaAuthException& e) {
            // A 401 leaves `jwt` empty and falls through to redeeming; other failures end the
            // sign-in with the store untouched.
            if (e.statusCode() != 401) throw;
        }
        if (jwt) co_await rememberCurrentPassId();
    }
    if (!jwt) {
        co_await store->clear();
        QString minted = co_await mint(std::nullopt, false);
        jwt = std::move(minted);
    }
    dispatch(Adopted{tokFor(*jwt)});
    co_return *jwt;
}

// Redeems with `reset_devices` set and never tries the stored sign-in. The store is cleared first,
// so a failed redeem leaves no sign-in behind.
QCoro::Task<QString> AuthManager::mintWithDeviceReset() {
    auto self = shared_from_this();
    auto store = store_;
    dispatch(Adopted{});
    co_await store->clear();
    QString jwt = co_await mint(std::nullopt, true);
    dispatch(Adopted{tokFor(jwt)});
    co_return jwt;
}

bool AuthManager::takeConfig(const VexaBackendConfig& next) {
    // The manager's tokens belong to these four values, so a change in one of them means a new
    // manager. Addresses are compared in normalized form; differences in other fields are simply
    // taken over.
    if (closed_ || next.normalizedBaseUrl() != config_.normalizedBaseUrl() || next.passId != config_.passId ||
        next.redeemSecret != config_.redeemSecret || next.accessJwt != config_.accessJwt) {
        return false;
    }
    config_ = next;
    return true;
}

void AuthManager::close() {
    if (closed_) return;
    // Must come before `closed_` is set, or dispatch() would drop the signal.
    dispatch(CredSignal::close);
    closed_ = true;
    wake_.cancel();
    // Comes after the flag, so requests that end because of it find the manager closed, and their
    // failures are neither logged nor reported as bad health.
    http_->close();
}

// The holder.

const Provider<SecretStore> gatewaySecretStoreProvider{"gatewaySecretStore", [](Container& c) {
    return std::make_unique<KeychainSecretStore>(makeKeychain(keychainBackendFromEnvironment(), c.scheduler()));
}};

AuthManagerHolder::AuthManagerHolder(Container& c) : c_(c) {
    // The first manager is built before listening starts, so construction emits no changed().
    rebuild();
    config_ = c.read(vexaBackendConfigProvider).listen([this](const VexaBackendConfigState&, const VexaBackendConfigState&) {
        rebuild();
        emit changed();
    });
    // Registered last: a holder whose making failed has nothing to dispose.
    c.onDispose([this] { dispose(); });
}

AuthManagerHolder::~AuthManagerHolder() { dispose(); }

// The manager's close ends its requests and the token waits on them; at the engine's disposal
// those waiters still find the holders they belong to. The closed manager stays readable.
void AuthManagerHolder::dispose() {
    // Both the container's disposal and the destructor come here; the second call does nothing.
    if (disposed_) return;
    disposed_ = true;
    config_.cancel();
    // Moving the generation on makes claims that still arrive from the manager be ignored.
    ++generation_;
    if (manager_) manager_->close();
}

std::shared_ptr<AuthManager> AuthManagerHolder::manager() const {
    // Reached when the configuration could not be read; the reason kept by rebuild() becomes the
    // error's text.
    if (!manager_) throw ProvisioningTypeError(error_.value_or(QStringLiteral("gateway configuration unavailable")).toStdString());
    return manager_;
}

// Until the gate is opened only the latest claims are held, so a later set replaces an earlier
// one.
void ClaimsGate::operator()(const Credentials& credentials) {
    if (forward_) {
        forward_(credentials);
    } else {
        held_ = credentials;
    }
}

void ClaimsGate::open(AuthManager::OnCredentials forward) {
    forward_ = std::move(forward);
    // The held claims are taken out as they are forwarded, so opening the gate again cannot
    // deliver them twice.
    if (held_ && forward_) forward_(*std::exchange(held_, std::nullopt));
}

// Only the address built into the app keeps its sign-in in the keychain. Other gateways get an
// in-memory store, which lasts as long as this holder.
std::shared_ptr<AuthStore> AuthManagerHolder::storeFor(const VexaBackendConfig& config) {
    const QString base = normalizeGatewayBaseUrl(config.baseUrl);
    if (base == normalizeGatewayBaseUrl(BuildConfig::gatewayBaseUrl())) {
        // Shared, as the storage paths below: a refresh still waiting on the keychain at quit
        // outlives the engine's container.
        return std::make_shared<KeychainAuthStore>(c_.share(gatewaySecretStoreProvider));
    }
    // One store per normalized address, so rebuilding the manager for the same gateway finds its
    // sign-in again. The lookup inserts an empty pointer the first time, which the next line
    // fills.
    auto& memory = memoryStores_[base];
    if (!memory) memory = std::make_shared<InMemoryAuthStore>();
    return memory;
}

AuthManager::Parts AuthManagerHolder::partsFor(const VexaBackendConfig& config, std::shared_ptr<AuthStore> store) {
    Container& c = c_;
    AuthManager::Parts parts;
    parts.config = config;
    parts.store = std::move(store);
    parts.health = c.share(signInHealthSeamProvider);
    parts.vault = std::make_shared<KeychainDeviceKeyVault>(c.share(gatewaySecretStoreProvider),
                                                           std::make_shared<NoopDeviceKeyBackup>(),
                                                           defaultDeviceIdentityFile(c.share(appStoragePathsProvider)));
    parts.describer = std::make_shared<PlatformDeviceDescriber>(
        [&c]() -> std::optional<QString> {
            try {
                auto label = c.read(gatewaySeamsProvider).deviceLabel(c);
                // An empty label or a failing lookup counts as no label, and the sign-in request
                // then leaves the field out.
                if (label && label->isEmpty()) return std::nullopt;
                return label;
            } catch (...) {
                return std::nullopt;
            }
        },
        [&c] { return deviceModelName(c); });
    return parts;
}

AuthManager::OnCredentials AuthManagerHolder::claimsSink(int generation, const QString& baseUrl) {
    Container& c = c_;
    const int* liveGeneration = &generation_;
    auto alive = std::weak_ptr<void>(aliveToken_);
    return [&c, liveGeneration, generation, alive, baseUrl](const Credentials& creds) {
        // The order matters: `liveGeneration` points into the holder, so it may be read only once
        // the alive token shows that the holder still exists. A differing generation means the
        // claims come from a manager that has been replaced.
        if (alive.expired() || *liveGeneration != generation) return;
        try {
            // Claims from a gateway that is no longer the active environment must not change the
            // capabilities.
            if (c.read(gatewayEnvironmentProvider).state() != baseUrl) return;
            c.read(capabilitiesProvider).ingest(creds);
        } catch (...) {
        }
    };
}

// Prepares a sign-in on a manager of its own while the current one stays in use. Its claims wait
// in the gate, and adopt() is what puts the manager into service.
PendingSignIn AuthManagerHolder::stage(const VexaBackendConfig& config) {
    PendingSignIn pending;
    pending.store = std::make_shared<StagedAuthStore>(storeFor(config));
    pending.claims = std::make_shared<ClaimsGate>();
    AuthManager::Parts parts = partsFor(config, pending.store);
    parts.onCredentials = [claims = pending.claims](const Credentials& creds) { (*claims)(creds); };
    pending.manager = std::make_shared<AuthManager>(c_, std::move(parts));
    return pending;
}

void AuthManagerHolder::adopt(const PendingSignIn& pending) {
    // Set before the reload, because the listener may call rebuild() during it and takes the
    // pending sign-in from here.
    adopting_ = pending;
    // A changed configuration rebuilds through the listener, which takes the pending manager.
    c_.read(vexaBackendConfigProvider).reload();
    // Still set means that the reload did not trigger a rebuild, so it is done here. If the
    // listener ran, rebuild() emptied this and changed() has already been emitted.
    if (adopting_) {
        rebuild();
        emit changed();
    }
}

void AuthManagerHolder::rebuild() {
    if (disposed_) return;
    // Raised before the old manager is closed, so claims it might still deliver are already out of
    // date.
    const int generation = ++generation_;
    // Taken out at once, so a pending sign-in is used by one rebuild at most, whether or not it
    // succeeds.
    std::optional<PendingSignIn> pending = std::exchange(adopting_, std::nullopt);
    if (manager_) manager_->close();
    manager_.reset();
    error_.reset();
    VexaBackendConfig config;
    try {
        config = c_.read(vexaBackendConfigProvider).config();
    } catch (const std::exception& e) {
        // The holder stays without a manager and manager() throws with this text until a later
        // rebuild succeeds.
        error_ = QString::fromUtf8(e.what());
        if (pending) pending->manager->close();
        return;
    }
    // The pending manager is kept only if the configuration now in force matches the one it signed
    // in with. Otherwise it is closed below and a new manager starts from the stored sign-in.
    if (pending && pending->manager->takeConfig(config)) {
        manager_ = pending->manager;
        // Opened once the manager is in place, which delivers the claims held since the sign-in
        // under the current generation.
        pending->claims->open(claimsSink(generation, config.baseUrl));
        return;
    }
    if (pending) pending->manager->close();
    AuthManager::Parts parts = partsFor(config, storeFor(config));
    parts.onCredentials = claimsSink(generation, config.baseUrl);
    manager_ = std::make_shared<AuthManager>(c_, std::move(parts));
}

const Provider<SignInHealthSeam> signInHealthSeamProvider{
    "signInHealthSeam", [](Container&) { return std::make_unique<SignInHealthSeam>(); }};

const Provider<AuthManagerHolder> authManagerProvider{"authManager", [](Container& c) {
    return std::make_unique<AuthManagerHolder>(c);
}};

}  // namespace lintra
