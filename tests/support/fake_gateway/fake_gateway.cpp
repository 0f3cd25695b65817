/*
 * Plays the gateway's HTTP side for tests. Each request arrives in handle(), which uses up the
 * oldest behaviour queued for its path or, with none queued, lets answerDefault() route it by path
 * and method. redeem() and refresh() hand out the tokens that authorized() later checks for
 * invoke(), transcribe(), speech() and uploadUrl(). Streams go out through sendStream(), one chunk
 * per step. Requests on hold and streams kept open share held_ until releaseHeld() is called.
 */
#include "tests/support/fake_gateway/fake_gateway.h"

#include "tests/support/fake_gateway/fake_jwt.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTimer>

#include <cstring>

namespace lintra::test {

using json = nlohmann::ordered_json;

namespace {

std::string str(const QString& s) { return s.toStdString(); }
QString qstr(const std::string& s) { return QString::fromStdString(s); }

// A missing key, a value that is not a string and an empty string all come back empty, so callers
// treat the three alike with isEmpty().
QString textInput(const json& inputs, const char* key) {
    if (!inputs.is_object()) return {};
    auto it = inputs.find(key);
    return it != inputs.end() && it->is_string() ? qstr(it->get<std::string>()) : QString();
}

// The first key with non-empty text wins: {"target_lang": "", "to": "de"} gives "de". Without any,
// the output is still well formed, marked "xx".
QString targetOf(const json& inputs) {
    for (const char* k : {"target_lang", "target_language", "to"}) {
        const QString v = textInput(inputs, k);
        if (!v.isEmpty()) return v;
    }
    return QStringLiteral("xx");
}

// The visible text of an output, as the stream sends it in pieces.
std::vector<QString> piecesOf(const QString& text) {
    // The space stays at the end of its word, so joining the pieces gives back the exact text:
    // "[de] hi all" becomes "[de] ", "hi ", "all". An empty text has no pieces.
    std::vector<QString> out;
    QString current;
    for (const QChar c : text) {
        current += c;
        if (c == QLatin1Char(' ')) {
            out.push_back(current);
            current.clear();
        }
    }
    if (!current.isEmpty()) out.push_back(current);
    return out;
}

bool isDeviceKey(const QString& s) {
    static const QRegularExpression re(QStringLiteral("^[0-9a-f]{64}$"));
    return re.match(s).hasMatch();
}

std::optional<json> parseObject(const QByteArray& body) {
    // With exceptions turned off, malformed input yields a discarded value, which is not an object
    // either, so one test covers bad JSON and JSON of the wrong kind.
    auto j = json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
    if (!j.is_object()) return std::nullopt;
    return j;
}

}  // namespace

// Inside FakeReply the name json means this function and hides the file's alias, which is why the
// type is spelled out in these members.
FakeReply FakeReply::json(int status, const nlohmann::ordered_json& body, HeaderPairs extra) {
    extra.emplace_back("Content-Type", "application/json");
    return FakeReply{status, std::move(extra), QByteArray::fromStdString(body.dump())};
}

FakeReply FakeReply::text(int status, QByteArray body, QByteArray contentType) {
    return FakeReply{status, {{"Content-Type", std::move(contentType)}}, std::move(body)};
}

// Builds the error envelope that the refusals in JSON share, such as {"error": {"code":
// "not_found", "category": "NOT_FOUND"}}. An absent category or a null meta is left out rather
// than sent as null.
FakeReply FakeReply::gatewayError(int status, const QString& code, const std::optional<QString>& category,
                                  const nlohmann::ordered_json& meta, HeaderPairs extra) {
    nlohmann::ordered_json error = {{"code", str(code)}};
    if (category) error["category"] = str(*category);
    if (!meta.is_null()) error["meta"] = meta;
    return json(status, {{"error", error}}, std::move(extra));
}

// One server-sent event: the blank line ends it. dump() without indentation escapes line breaks
// inside strings, so the payload stays on a single data line.
QByteArray FakeStream::event(const nlohmann::ordered_json& event) {
    return "data: " + QByteArray::fromStdString(event.dump()) + "\n\n";
}

FakeStream FakeStream::events(const std::vector<nlohmann::ordered_json>& events) {
    FakeStream s;
    for (const auto& e : events) s.chunks.push_back(event(e));
    return s;
}

// After the whole events comes one that stays incomplete: its closing blank line is cut off and
// the rest is sent a byte at a time. Bytes keep arriving while no further event is ever finished.
// The unfinished event has 440 bytes, so a gap of 10 ms keeps it trickling for about 4.4 seconds,
// after which the connection stays open in silence.
FakeStream FakeStream::tricklingAfter(const std::vector<nlohmann::ordered_json>& whole, int gapMs) {
    FakeStream s = events(whole);
    const QByteArray never = event({{"type", "action_delta"}, {"delta", std::string(400, 'x')}}).chopped(2);
    for (char b : never) s.chunks.push_back(QByteArray(1, b));
    s.gapMs = gapMs;
    s.hangAtEnd = true;
    return s;
}

QByteArray FakeGateway::testSigningKey() { return QByteArrayLiteral("fake-gateway-test-signing-key"); }

FakeGateway::FakeGateway(QByteArray signingKey, QObject* parent)
    : QObject(parent), key_(std::move(signingKey)), nowMs_([] { return QDateTime::currentMSecsSinceEpoch(); }) {
    http_.setHandler([this](const RecordedRequest& r, std::shared_ptr<FakeResponder> out) { handle(r, std::move(out)); });
}

FakeGateway::~FakeGateway() = default;

bool FakeGateway::start() { return http_.listen(); }

// The id is copied out before the pass is moved from. Adding a pass under an id already present
// replaces the earlier one.
void FakeGateway::addPass(FakePass pass) {
    const QString id = pass.passId;
    passes_[id] = std::move(pass);
}

// Marks the records instead of erasing them. Tokens issued afterwards start a record of their own
// and are not affected.
void FakeGateway::revokeRefreshTokens() {
    for (auto& [token, record] : refreshTokens_) record.valid = false;
}

// Reaches the tokens recorded by issueAccess() so far. Those made with signAccessToken() are not
// recorded there, and later ones are not in the set.
void FakeGateway::revokeAccessTokens() { revokedAccess_.insert(issuedAccess_.begin(), issuedAccess_.end()); }

QByteArray FakeGateway::signAccessToken(const nlohmann::ordered_json& claims) const { return FakeJwt::sign(claims, key_); }

// Behaviours queue up per path and each serves one request, in the order they were queued. After
// answerNext(p, a) and holdNext(p), the first request to p gets a, the second is held and the
// third gets the default answer.
void FakeGateway::answerNext(const QString& path, FakeReply reply) {
    knobs_[path].push_back(Knob{Knob::Kind::answer, std::move(reply), {}, 0});
}

void FakeGateway::streamNext(const QString& path, FakeStream stream) {
    knobs_[path].push_back(Knob{Knob::Kind::stream, {}, std::move(stream), 0});
}

void FakeGateway::failNext(const QString& path, int status, const QString& code, const std::optional<QString>& category,
                           const nlohmann::ordered_json& meta) {
    answerNext(path, FakeReply::gatewayError(status, code, category, meta));
}

void FakeGateway::holdNext(const QString& path) { knobs_[path].push_back(Knob{Knob::Kind::hold, {}, {}, 0}); }

void FakeGateway::delayNext(const QString& path, int ms) {
    knobs_[path].push_back(Knob{Knob::Kind::delay, {}, {}, ms});
}

void FakeGateway::dropNext(const QString& path) { knobs_[path].push_back(Knob{Knob::Kind::drop, {}, {}, 0}); }

void FakeGateway::closeUnansweredNext(const QString& path) {
    knobs_[path].push_back(Knob{Knob::Kind::closeUnanswered, {}, {}, 0});
}

// Answers what was held as if it had just arrived, so tokens, passes and settings count as they
// are now. Streams kept open by hangAtEnd are ended here and are included in the returned number.
int FakeGateway::releaseHeld() {
    // The list is taken out first because answering can add to held_ again: an invoke with a
    // trickle set ends up there once its chunks are sent. Such a new entry waits for the next
    // release.
    auto held = std::move(held_);
    held_.clear();
    for (auto& [request, out] : held) answerDefault(request, out);
    return static_cast<int>(held.size());
}

std::vector<RecordedRequest> FakeGateway::requestsTo(const QString& path) const {
    std::vector<RecordedRequest> out;
    for (const auto& r : requests()) {
        if (r.path == path) out.push_back(r);
    }
    return out;
}

// A queued behaviour takes precedence over the standing delay in delays_, which applies just to
// requests that find the queue for their path empty.
void FakeGateway::handle(const RecordedRequest& r, std::shared_ptr<FakeResponder> out) {
    auto it = knobs_.find(r.path);
    if (it == knobs_.end() || it->second.empty()) {
        const auto delay = delays_.find(r.path);
        if (delay != delays_.end() && delay->second > 0) {
            // With this as the timer's context, the callback is dropped if the gateway is
            // destroyed first. The lambda holds its own copy of the request and a share of the
            // responder, which must outlive this call.
            QTimer::singleShot(delay->second, this, [this, r, out] { answerDefault(r, out); });
        } else {
            answerDefault(r, out);
        }
        return;
    }
    // Taken off the queue before it is acted on, so it cannot serve a second request.
    Knob knob = std::move(it->second.front());
    it->second.pop_front();
    switch (knob.kind) {
        case Knob::Kind::answer: out->respond(knob.reply.status, knob.reply.headers, knob.reply.body); return;
        case Knob::Kind::stream: sendStream(knob.stream, out, 0); return;
        case Knob::Kind::hold: held_.emplace_back(r, std::move(out)); return;
        case Knob::Kind::closeUnanswered: out->drop(); return;
        case Knob::Kind::drop:
            // Part of an answer first, so the cut comes mid-answer.
            out->writeRaw("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100\r\n\r\n{\"partial\":");
            // The client has received 11 of the 100 body bytes announced, so it sees a connection
            // lost in the middle of a body rather than a complete answer.
            out->drop();
            return;
        case Knob::Kind::delay:
            // Goes straight to the default answer when the time is up. The queue is not consulted
            // again, and a token that expires or is revoked during the wait is refused.
            QTimer::singleShot(knob.delayMs, this, [this, r, out] { answerDefault(r, out); });
            return;
    }
}

// Sends chunk number index and then arranges the next one: directly when there is no gap, so the
// whole stream is written within this call, or through a timer otherwise. Index 0 also sends the
// headers, so a stream must be started from there, even one without chunks.
void FakeGateway::sendStream(const FakeStream& s, const std::shared_ptr<FakeResponder>& out, std::size_t index) {
    if (index == 0) out->startStream(s.status, {{"Content-Type", s.contentType}, {"Cache-Control", "no-cache"}});
    // The client may have gone away during a gap. Returning here ends the chain of timers.
    if (!out->isOpen()) return;
    if (index < s.chunks.size()) {
        out->writeChunk(s.chunks[index]);
        if (s.gapMs > 0) {
            // The stream is captured by value, since the caller's object is usually a local that
            // is gone when the timer fires.
            QTimer::singleShot(s.gapMs, this, [this, s, out, index] { sendStream(s, out, index + 1); });
        } else {
            sendStream(s, out, index + 1);
        }
        return;
    }
    // dropAtEnd wins when both flags are set.
    if (s.dropAtEnd) {
        out->drop();
    } else if (s.hangAtEnd) {
        // The blank request has no sequence, and that is how answerDefault() tells a stream to be
        // ended from a request to be answered.
        held_.emplace_back(RecordedRequest{}, out);  // kept open until the test lets go
    } else {
        out->finishStream();
    }
}

void FakeGateway::answerDefault(const RecordedRequest& r, const std::shared_ptr<FakeResponder>& out) {
    if (!r.sequence) {
        // A stream kept open by hangAtEnd: releasing it ends it.
        out->finishStream();
        return;
    }
    const bool post = r.method == "POST";
    if (r.path == QLatin1String(kHealth) && r.method == "GET") {
        out->respond(200, {{"Content-Type", "application/json"}}, R"({"ok":true,"status":"ok"})");
    } else if (r.path == QLatin1String(kRedeem) && post) {
        redeem(r, out);
    } else if (r.path == QLatin1String(kRefresh) && post) {
        refresh(r, out);
    } else if (r.path == QLatin1String(kInvoke) && post) {
        invoke(r, out);
    } else if (r.path == QLatin1String(kTranscriptions) && post) {
        transcribe(r, out);
    } else if (r.path == QLatin1String(kSpeech) && post) {
        speech(r, out);
    } else if (r.path == QLatin1String(kLogsUploadUrl) && post) {
        uploadUrl(r, out);
    } else if (r.path.startsWith(QLatin1String(kStorePrefix)) && r.method == "PUT") {
        storePut(r, out);
    } else {
        // A known path with the wrong method ends here as well, so a GET to kInvoke gets 404 and
        // not 405.
        const FakeReply e = FakeReply::gatewayError(404, QStringLiteral("not_found"), QStringLiteral("NOT_FOUND"));
        out->respond(e.status, e.headers, e.body);
    }
}

namespace {
void respond(const std::shared_ptr<FakeResponder>& out, const FakeReply& reply) {
    out->respond(reply.status, reply.headers, reply.body);
}
// The explanation travels in error.meta.reason, while code and category are the same for each bad
// request.
void badRequest(const std::shared_ptr<FakeResponder>& out, const QString& why) {
    respond(out, FakeReply::gatewayError(400, QStringLiteral("invalid_argument"), QStringLiteral("INVALID_ARGUMENT"),
                                         {{"reason", str(why)}}));
}
}  // namespace

// Times are in whole seconds: issued at 1000 with a lifetime of 60, the token carries exp 1060.
QByteArray FakeGateway::issueAccess(const QString& deviceId, const QString& passId) {
    json claims = {{"sub", str(deviceId)}, {"pass_id", str(passId)}};
    const std::int64_t now = nowS();
    if (!omitIat_) claims["iat"] = now;
    if (!omitExp_) claims["exp"] = now + accessLifetimeS_;
    // The pass's own claims go in after the defaults and replace them, so a pass can set a
    // different exp or sub for its tokens.
    if (auto p = passes_.find(passId); p != passes_.end()) {
        for (auto it = p->second.claims.begin(); it != p->second.claims.end(); ++it) claims[it.key()] = it.value();
    }
    // Set last so that a pass cannot override it. The growing number makes two tokens for the same
    // device in the same second differ, which matters because revokedAccess_ compares whole
    // tokens.
    claims["jti"] = ++counter_;
    QByteArray token = FakeJwt::sign(claims, key_);
    issuedAccess_.insert(token);
    return token;
}

// The counter is shared with device ids and jti values, so refresh token numbers are unique but
// have gaps.
QString FakeGateway::issueRefresh(const QString& deviceId, const QString& passId) {
    const QString token = QStringLiteral("rt-%1-%2").arg(++counter_).arg(deviceId);
    refreshTokens_[token] = RefreshRecord{deviceId, passId};
    lastRefresh_ = token;
    return token;
}

QString FakeGateway::deviceFor(const QString& passId, const QString& deviceKey) {
    // Looking up a new pair inserts an empty id, which marks the device as new. A known pair keeps
    // its id until signOutDevices() erases it, after which the same key gets a new one.
    QString& deviceId = devices_[{passId, deviceKey}];
    if (deviceId.isEmpty()) deviceId = QStringLiteral("dev-%1").arg(++counter_);
    return deviceId;
}

// Ends the refresh tokens and frees the device slots of one pass. Access tokens already issued
// keep working until they expire, since authorized() does not look at devices_.
void FakeGateway::signOutDevices(const QString& passId) {
    for (auto& [token, record] : refreshTokens_) {
        if (record.passId == passId) record.valid = false;
    }
    std::erase_if(devices_, [&](const auto& d) { return d.first.first == passId; });
}

// Takes a device slot as a redeem from another machine would, but issues no tokens and does not
// apply the device limit. With signOutOthers, this device is the one left on the pass.
void FakeGateway::signInElsewhere(const QString& passId, const QString& deviceKey, bool signOutOthers) {
    if (signOutOthers) signOutDevices(passId);
    deviceFor(passId, deviceKey);
}

// The checks run in a fixed order that decides which error a request with several problems gets:
// form, unknown pass, secret, revoked pass, device limit.
void FakeGateway::redeem(const RecordedRequest& r, const std::shared_ptr<FakeResponder>& out) {
    auto body = parseObject(r.body);
    if (!body) return badRequest(out, QStringLiteral("body is not a JSON object"));
    const QString passId = textInput(*body, "pass_id");
    const QString secret = textInput(*body, "redeem_secret");
    const QString deviceKey = textInput(*body, "device_pubkey");
    if (passId.isEmpty() || secret.isEmpty()) return badRequest(out, QStringLiteral("pass_id and redeem_secret required"));
    if (!isDeviceKey(deviceKey)) return badRequest(out, QStringLiteral("device_pubkey must be 64 lower-case hex digits"));
    auto pass = passes_.find(passId);
    if (pass == passes_.end()) {
        return respond(out, FakeReply::gatewayError(404, QStringLiteral("pass_not_found"), QStringLiteral("NOT_FOUND")));
    }
    if (pass->second.redeemSecret != secret) {
        return respond(out, FakeReply::gatewayError(401, QStringLiteral("redeem_secret_invalid"),
                                                   QStringLiteral("UNAUTHENTICATED")));
    }
    // Counts attempts that got past the secret, including those refused below for a revoked pass
    // or a full device list.
    ++redeems_;
    if (revokedPasses_.count(passId)) {
        return respond(out, FakeReply::gatewayError(403, QStringLiteral("pass_revoked"), QStringLiteral("PERMISSION_DENIED")));
    }
    // Just the JSON value true asks for a reset; 1 or "true" does not. The reset comes before the
    // limit check, so it makes room for this device on a full pass.
    const bool reset = body->contains("reset_devices") && (*body)["reset_devices"] == true;
    if (reset) signOutDevices(passId);
    // A device already on the pass may redeem again however full the pass is. With a limit of 2
    // and two devices present, a third key gets 409 while the first two still succeed. A missing
    // limit or one of 0 means no cap.
    if (!devices_.count({passId, deviceKey})) {
        const auto limit = deviceLimits_.find(passId);
        const auto used = std::count_if(devices_.begin(), devices_.end(), [&](const auto& d) { return d.first.first == passId; });
        if (limit != deviceLimits_.end() && limit->second > 0 && used >= limit->second) {
            return respond(out, FakeReply::gatewayError(409, QStringLiteral("device_cap_exceeded"),
                                                       QStringLiteral("FAILED_PRECONDITION")));
        }
    }
    // The device id comes first because both tokens carry it. From a counter at 0, a new device
    // gets "dev-1", the refresh token "rt-2-dev-1" and an access token with jti 3.
    const QString deviceId = deviceFor(passId, deviceKey);
    const QString refreshToken = issueRefresh(deviceId, passId);
    json answer = {{"device_id", str(deviceId)},
                   {"refresh_jwt", str(refreshToken)},
                   {"access_jwt", issueAccess(deviceId, passId).toStdString()}};
    if (!pass->second.passName.isEmpty()) answer["pass_name"] = str(pass->second.passName);
    respond(out, FakeReply::json(200, answer));
}

// An unknown token and a signed-out one get the same answer, refresh_invalid. A token already
// exchanged for a newer one gets refresh_replayed, unless it has been signed out since, because
// validity is tested first.
void FakeGateway::refresh(const RecordedRequest& r, const std::shared_ptr<FakeResponder>& out) {
    auto body = parseObject(r.body);
    if (!body) return badRequest(out, QStringLiteral("body is not a JSON object"));
    const QString token = textInput(*body, "refresh_jwt");
    auto it = refreshTokens_.find(token);
    if (it == refreshTokens_.end() || !it->second.valid) {
        return respond(out, FakeReply::gatewayError(401, QStringLiteral("refresh_invalid"),
                                                   QStringLiteral("UNAUTHENTICATED")));
    }
    if (it->second.rotatedAway) {
        return respond(out, FakeReply::gatewayError(401, QStringLiteral("refresh_replayed"),
                                                   QStringLiteral("UNAUTHENTICATED")));
    }
    ++refreshes_;
    // The copy keeps the ids independent of refreshTokens_, to which issueRefresh() adds an entry
    // below.
    const RefreshRecord record = it->second;
    if (revokedPasses_.count(record.passId)) {
        return respond(out, FakeReply::gatewayError(401, QStringLiteral("pass_revoked"), QStringLiteral("UNAUTHENTICATED")));
    }
    json answer = {{"access_jwt", issueAccess(record.deviceId, record.passId).toStdString()}};
    // With rotation on, the old token is spent and the answer carries its successor. With it off,
    // the answer has no refresh_jwt and the same token goes on working.
    if (rotate_) {
        it->second.rotatedAway = true;
        answer["refresh_jwt"] = str(issueRefresh(record.deviceId, record.passId));
    }
    respond(out, FakeReply::json(200, answer));
}

// On false the refusal has already been sent, so the caller must return without answering. A
// revoked token is reported before a revoked pass, and both before expiry.
bool FakeGateway::authorized(const RecordedRequest& r, const std::shared_ptr<FakeResponder>& out) {
    const QByteArray auth = r.header("Authorization").value_or(QByteArray());
    // A missing header or another scheme leaves an empty token for verify() to judge. The prefix
    // is 7 characters long with its space.
    const QByteArray token = auth.startsWith("Bearer ") ? auth.mid(7) : QByteArray();
    const auto claims = FakeJwt::verify(token, key_);
    if (!claims || revokedAccess_.count(token)) {
        respond(out, FakeReply::gatewayError(401, QStringLiteral("jwt_invalid"), QStringLiteral("UNAUTHENTICATED")));
        return false;
    }
    if (const auto pass = claims->find("pass_id");
        pass != claims->end() && pass->is_string() && revokedPasses_.count(qstr(pass->get<std::string>()))) {
        respond(out, FakeReply::gatewayError(401, QStringLiteral("pass_revoked"), QStringLiteral("UNAUTHENTICATED")));
        return false;
    }
    // A token without a numeric exp does not expire. One with exp 1060 is still accepted at 1059
    // and refused from 1060 on. contains() has to come first, because reading a missing key of a
    // const object is undefined.
    if (claims->contains("exp") && (*claims)["exp"].is_number() && (*claims)["exp"].get<std::int64_t>() <= nowS()) {
        respond(out, FakeReply::gatewayError(401, QStringLiteral("jwt_expired"), QStringLiteral("UNAUTHENTICATED")));
        return false;
    }
    return true;
}

// Picks the text that is streamed as deltas. The output of translateBatch has none of these keys,
// so its stream goes from started straight to complete.
QString FakeGateway::streamText(const json& output) {
    for (const char* k : {"translated_text", "corrected_text", "summary_text", "response_text", "text"}) {
        auto it = output.find(k);
        if (it != output.end() && it->is_string()) return qstr(it->get<std::string>());
    }
    return {};
}

// The answer is computed from the inputs alone, so a test can predict it: translate with text "hi"
// and target_lang "de" gives "[de] hi". An empty result means the action is unknown.
std::optional<nlohmann::ordered_json> FakeGateway::actionOutput(const QString& action,
                                                                const nlohmann::ordered_json& inputs) {
    const QString text = textInput(inputs, "text");
    const QString target = targetOf(inputs);
    if (action == QLatin1String("translate") || action == QLatin1String("translateInterim")) {
        // Passing both values to one arg() call fills the places in a single pass, so a "%1" or
        // "%2" inside the user's text is left as it is.
        return json{{"translated_text", str(QStringLiteral("[%1] %2").arg(target, text))}};
    }
    if (action == QLatin1String("selfcheck")) return json{{"corrected_text", str(text)}};
    if (action == QLatin1String("summary")) return json{{"summary_text", str(QStringLiteral("Summary: ") + text)}};
    if (action == QLatin1String("vexa") || action == QLatin1String("teach")) {
        const QString lead = action == QLatin1String("vexa") ? QStringLiteral("Vexa heard: ") : QStringLiteral("Lesson: ");
        return json{{"response_text", str(QStringLiteral("<vexa_response>") + lead + text + QStringLiteral("</vexa_response>"))}};
    }
    if (action == QLatin1String("translateBatch")) {
        json segments = json::array();
        if (inputs.contains("segments") && inputs["segments"].is_array()) {
            for (const auto& s : inputs["segments"]) {
                // The "i" of a segment is echoed unchanged so the caller can match answers to
                // requests. A segment without one is left out of the answer, and the rest keep
                // their order.
                if (!s.is_object() || !s.contains("i")) continue;
                segments.push_back({{"i", s["i"]}, {"text", str(QStringLiteral("[%1] %2").arg(target, textInput(s, "text")))}});
            }
        }
        return json{{"segments", segments}};
    }
    if (action == QLatin1String("transcribe")) return json{{"text", str(text)}};
    return std::nullopt;
}

// Each list gives the keys in the order they must arrive, with true marking those that may be
// absent. The lists are static, so the returned pointer stays valid. Null means the action has no
// contract, and contractViolation() then accepts whatever it is given.
const std::vector<FakeGateway::InputKey>* FakeGateway::inputContract(const QString& action) {
    static const std::vector<InputKey> selfcheck{{"text", false}, {"language", false}, {"room_context", true}};
    static const std::vector<InputKey> translate{{"text", false},
                                                 {"source_language", false},
                                                 {"target_language", false},
                                                 {"room_context", true},
                                                 {"speaker", true}};
    static const std::vector<InputKey> batch{
        {"source_language", false}, {"target_language", false}, {"room_context", true}, {"segments", false}};
    static const std::vector<InputKey> summary{{"language", false}, {"transcript", false}, {"room_context", true}};
    static const std::vector<InputKey> vexa{
        {"text", false}, {"language", false}, {"transcript", false}, {"room_context", true}};
    static const std::vector<InputKey> teach{{"text", false}, {"language", false}, {"transcript", false}};
    if (action == QLatin1String("summary")) return &summary;
    if (action == QLatin1String("vexa")) return &vexa;
    if (action == QLatin1String("teach")) return &teach;
    if (action == QLatin1String("selfcheck")) return &selfcheck;
    if (action == QLatin1String("translate") || action == QLatin1String("translateInterim")) return &translate;
    if (action == QLatin1String("translateBatch")) return &batch;
    return nullptr;
}

QString FakeGateway::contractViolation(const QString& action, const json& inputs) {
    const auto* contract = inputContract(action);
    if (!contract) return {};
    if (!inputs.is_object()) return QStringLiteral("inputs is not an object");
    std::size_t at = 0;
    // Walks the inputs and the contract side by side. This relies on ordered_json keeping the keys
    // as they were sent; a sorting JSON type would hide a wrong order.
    for (auto it = inputs.begin(); it != inputs.end(); ++it) {
        const std::string& key = it.key();
        // The HTTP caller carries the envelope's persona inside the inputs; it is not an input.
        if (key == "persona") continue;
        // Optional keys may be stepped over, required ones may not. For translate, speaker right
        // after target_language skips room_context and is accepted, while target_language right
        // after text stops at source_language and reports that one.
        while (at < contract->size() && key != (*contract)[at].key) {
            if (!(*contract)[at].optional) return QStringLiteral("missing or misplaced \"%1\"").arg((*contract)[at].key);
            ++at;
        }
        // The contract is used up, so the key is either unknown or came too late, such as
        // room_context after speaker.
        if (at == contract->size()) return QStringLiteral("unknown or misplaced \"%1\"").arg(qstr(key));
        if (key == "segments") {
            if (!it->is_array()) return QStringLiteral("\"segments\" is not a list");
            for (const auto& seg : *it)
                if (!seg.is_object() || seg.size() != 2 || !seg.contains("i") || !seg["i"].is_number_integer() ||
                    !seg.contains("text") || !seg["text"].is_string())
                    return QStringLiteral("a segment is not {\"i\", \"text\"}");
        } else if (key == "transcript") {
            if (!it->is_array()) return QStringLiteral("\"transcript\" is not a list");
            for (const auto& line : *it) {
                // The expected size depends on whether speaker is there, which rules out extra
                // keys without naming them.
                if (!line.is_object() || !line.contains("column") || !line["column"].is_number_integer() ||
                    !line.contains("language") || !line["language"].is_string() || !line.contains("text") ||
                    !line["text"].is_string() || line.size() != (line.contains("speaker") ? 4u : 3u) ||
                    (line.contains("speaker") && !line["speaker"].is_string()))
                    return QStringLiteral("a transcript line is not {\"column\", \"language\", \"speaker\", \"text\"}");
            }
        } else if (!it->is_string() || (it->get<std::string>().empty() && (*contract)[at].optional)) {
            // An optional text must be left out rather than sent empty. A required one may be
            // empty.
            return QStringLiteral("\"%1\" is not a text or is empty").arg(qstr(key));
        }
        ++at;
    }
    // What is left of the contract after the last input may consist of optional keys alone.
    for (; at < contract->size(); ++at)
        if (!(*contract)[at].optional) return QStringLiteral("missing \"%1\"").arg((*contract)[at].key);
    return {};
}

void FakeGateway::invoke(const RecordedRequest& r, const std::shared_ptr<FakeResponder>& out) {
    if (!authorized(r, out)) return;
    auto body = parseObject(r.body);
    if (!body) return badRequest(out, QStringLiteral("body is not a JSON object"));
    // On this non-const object, operator[] adds a null for a missing key, so an absent field fails
    // its type check instead of causing an error.
    if (!(*body)["action"].is_string() || (*body)["version"] != "v1" || !(*body)["inputs"].is_object() ||
        !(*body)["call_id"].is_string()) {
        return badRequest(out, QStringLiteral("action, version, inputs and call_id required"));
    }
    const QString action = qstr((*body)["action"].get<std::string>());
    if (strictInputs_) {
        const QString violation = contractViolation(action, (*body)["inputs"]);
        if (!violation.isEmpty()) return badRequest(out, QStringLiteral("bad_inputs: ") + violation);
    }
    // A reply set for the action comes after the token and form checks, so those still apply, but
    // before actionOutput(), so it also works for an action the fake does not know. It is not used
    // up.
    if (auto replaced = actionReplies_.find(action); replaced != actionReplies_.end()) return respond(out, replaced->second);
    const auto output = actionOutput(action, (*body)["inputs"]);
    if (!output) {
        return respond(out, FakeReply::gatewayError(400, QStringLiteral("unknown_action"), QStringLiteral("INVALID_ARGUMENT")));
    }
    const bool wantsStream = r.header("Accept").value_or(QByteArray()).contains("text/event-stream");
    if (!wantsStream) return respond(out, FakeReply::json(200, *output));
    // Affects just clients that asked for an event stream; others have already had their JSON
    // answer above.
    if (auto trickle = trickles_.find(action); trickle != trickles_.end())
        return sendStream(FakeStream::tricklingAfter({}, trickle->second), out, 0);
    std::vector<json> events;
    events.push_back({{"type", "action_progress"}, {"kind", "started"}, {"text", str(action)}});
    // The deltas repeat the text piece by piece, and the closing event carries the complete
    // output, so a client can compare the two.
    for (const QString& piece : piecesOf(FakeGateway::streamText(*output))) events.push_back({{"type", "action_delta"}, {"delta", str(piece)}});
    events.push_back({{"type", "action_complete"}, {"output", *output}});
    sendStream(FakeStream::events(events), out, 0);
}

void FakeGateway::transcribe(const RecordedRequest& r, const std::shared_ptr<FakeResponder>& out) {
    if (!authorized(r, out)) return;
    const QString variant = r.query.queryItemValue(QStringLiteral("variant"));
    if (variant != QLatin1String("final") && variant != QLatin1String("interim")) {
        return badRequest(out, QStringLiteral("variant must be final or interim"));
    }
    QString model;
    QString language;
    std::optional<RecordedRequest::FormPart> file;
    // If a part name is repeated, the last one counts.
    for (const auto& part : r.formParts()) {
        if (part.name == QLatin1String("model")) model = QString::fromUtf8(part.data);
        if (part.name == QLatin1String("language")) language = QString::fromUtf8(part.data);
        if (part.name == QLatin1String("file")) file = part;
    }
    // The file part has to be present but may hold no bytes; such a file is answered with
    // no_signal true.
    if (model.isEmpty() || !file) return badRequest(out, QStringLiteral("model and file required"));
    json answer = {{"text", str(QStringLiteral("%1 transcript of %2 (%3 bytes)")
                                     .arg(variant, file->fileName.value_or(QString()))
                                     .arg(file->data.size()))},
                   {"detected_language", str(language.isEmpty() ? QStringLiteral("en") : language)},
                   {"no_signal", file->data.isEmpty()}};
    respond(out, FakeReply::json(200, answer));
}

void FakeGateway::speech(const RecordedRequest& r, const std::shared_ptr<FakeResponder>& out) {
    if (!authorized(r, out)) return;
    auto body = parseObject(r.body);
    if (!body) return badRequest(out, QStringLiteral("body is not a JSON object"));
    const QByteArray audio = "FAKE-AUDIO:" + textInput(*body, "text").toUtf8();
    FakeStream s;
    s.contentType = "audio/mpeg";
    // Sent in two pieces so that the client has to join them. For the text "hi" the 13 bytes split
    // into 6 and 7; the cut is made by bytes and may fall inside a character.
    s.chunks = {audio.left(audio.size() / 2), audio.mid(audio.size() / 2)};
    sendStream(s, out, 0);
}

// The gateway signs an address for one object name; the body must be exactly
// {"object_name": <name>, "content_type": "application/zip"}, compact and in that order.
void FakeGateway::uploadUrl(const RecordedRequest& r, const std::shared_ptr<FakeResponder>& out) {
    if (!authorized(r, out)) return;
    if (r.header("Content-Type") != QByteArray("application/json")) return badRequest(out, QStringLiteral("content type"));
    auto body = parseObject(r.body);
    if (!body || !(*body)["object_name"].is_string()) return badRequest(out, QStringLiteral("object_name required"));
    const QString name = qstr((*body)["object_name"].get<std::string>());
    // The expected body is rebuilt from the name and compared byte for byte, so extra whitespace,
    // an additional key or the reverse order is refused even though it parses to valid JSON.
    const json expected = {{"object_name", str(name)}, {"content_type", "application/zip"}};
    if (r.body != QByteArray::fromStdString(expected.dump())) return badRequest(out, QStringLiteral("body is not the exact form"));
    // A test can supply the whole answer here, after the request itself has been checked.
    if (signedAddressAnswer) return respond(out, FakeReply::json(200, signedAddressAnswer(name)));
    // The number makes each address different. storePut() checks that sig is present, not its
    // value.
    const QString url = baseUrl() + storePath(name) + QStringLiteral("?sig=%1").arg(++signatures_);
    respond(out, FakeReply::json(200, {{"url", str(url)},
                                       {"headers", {{"Content-Type", "application/zip"}, {"x-goog-if-generation-match", 0}}}}));
}

// The store keeps one object per name: a second PUT to a taken name is answered 412.
void FakeGateway::storePut(const RecordedRequest& r, const std::shared_ptr<FakeResponder>& out) {
    // answerDefault() has already matched the prefix, so what follows it is the object name.
    const QString name = r.path.mid(static_cast<qsizetype>(std::strlen(kStorePrefix)));
    if (!r.query.hasQueryItem(QStringLiteral("sig"))) return respond(out, FakeReply::text(403, "unsigned"));
    if (objects_.count(name)) return respond(out, FakeReply::text(412, "precondition failed"));
    // Reached after both refusals, so a rejected upload leaves the stored objects as they were.
    objects_[name] = r.body;
    respond(out, FakeReply::text(200, ""));
}

}  // namespace lintra::test
