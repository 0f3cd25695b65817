#pragma once

#include "tests/support/fake_gateway/fake_http_server.h"

#include <QObject>
#include <QString>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>

namespace lintra::test {

// A pass the fake gateway knows: its redeem key, display name and the extra claims of its tokens
// ("persona_ids", "m_mode_knowledge", ...).
struct FakePass {
    QString passId;
    QString redeemSecret;
    QString passName;
    nlohmann::ordered_json claims = nlohmann::ordered_json::object();
};

// A whole answer, sent instead of what the gateway would have said.
struct FakeReply {
    int status = 200;
    HeaderPairs headers;
    QByteArray body;

    static FakeReply json(int status, const nlohmann::ordered_json& body, HeaderPairs extra = {});
    static FakeReply text(int status, QByteArray body, QByteArray contentType = "text/plain");
    // {"error": {"code", "category"?, "meta"?}}
    static FakeReply gatewayError(int status, const QString& code, const std::optional<QString>& category = {},
                                  const nlohmann::ordered_json& meta = nullptr, HeaderPairs extra = {});
};

// A chunked answer written block by block.
struct FakeStream {
    int status = 200;
    QByteArray contentType = "text/event-stream";
    std::vector<QByteArray> chunks;
    int gapMs = 0;            // real time between blocks
    bool hangAtEnd = false;   // keep the answer open after the last block
    bool dropAtEnd = false;   // cut the connection after the last block

    // "data: <json>\n\n"
    static QByteArray event(const nlohmann::ordered_json& event);
    static FakeStream events(const std::vector<nlohmann::ordered_json>& events);
    // The whole events, then, a byte a block `gapMs` apart, an event it never ends: an answer that
    // trickles, kept open after its last byte.
    static FakeStream tricklingAfter(const std::vector<nlohmann::ordered_json>& whole, int gapMs);
};

// A gateway for tests on 127.0.0.1: sign-in with passes and tokens it signs itself, actions with
// deterministic answers (a translation is the input text tagged with the target language), the
// multipart transcription route, voices and the health check. Knobs replace, hold, delay or drop
// the next answers of a path, and every request is recorded.
class FakeGateway : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kRedeem = "/auth/redeem";
    static constexpr const char* kRefresh = "/auth/refresh";
    static constexpr const char* kInvoke = "/v2/actions/invoke";
    static constexpr const char* kTranscriptions = "/v2/passthrough/auto/v1/audio/transcriptions";
    static constexpr const char* kSpeech = "/v2/speech";
    static constexpr const char* kHealth = "/health";
    // Signed upload addresses, and the object store they point at ("/store/<object name>").
    static constexpr const char* kLogsUploadUrl = "/v2/logs/upload-url";
    static constexpr const char* kStorePrefix = "/store/";

    // The key of the test fixture; the application never knows it.
    static QByteArray testSigningKey();

    explicit FakeGateway(QByteArray signingKey = testSigningKey(), QObject* parent = nullptr);
    ~FakeGateway() override;

    bool start();
    QString baseUrl() const { return http_.baseUrl(); }
    FakeHttpServer& http() { return http_; }

    // Sign-in.
    void addPass(FakePass pass);
    // Wall-clock ms the tokens are issued and checked against; the system clock by default.
    void setClock(std::function<std::int64_t()> nowMs) { nowMs_ = std::move(nowMs); }
    void setAccessLifetimeSeconds(std::int64_t s) { accessLifetimeS_ = s; }
    void setOmitExp(bool omit) { omitExp_ = omit; }
    void setOmitIat(bool omit) { omitIat_ = omit; }
    void setRotateRefreshTokens(bool rotate) { rotate_ = rotate; }
    // Every refresh token issued so far is refused from now on.
    void revokeRefreshTokens();
    // Every access token issued so far is refused from now on.
    void revokeAccessTokens();
    // The issuer revokes the pass: its tokens, its refresh tokens and its redeem are refused with
    // "pass_revoked" until it is reinstated.
    void revokePass(const QString& passId) { revokedPasses_.insert(passId); }
    void reinstatePass(const QString& passId) { revokedPasses_.erase(passId); }
    // At most `limit` devices of the pass are signed in at once; a redeem of another device is
    // refused with 409 "device_cap_exceeded" until a slot is free. 0: no limit.
    void setDeviceLimit(const QString& passId, int limit) { deviceLimits_[passId] = limit; }
    // Another device of the pass signs in, as its own redeem would; with `signOutOthers`, as one
    // with "reset_devices" does.
    void signInElsewhere(const QString& passId, const QString& deviceKey, bool signOutOthers);
    // The holder turns off every device of the pass on the pass's page: their slots are free and
    // their refresh tokens refused.
    void signOutDevices(const QString& passId);
    QByteArray signAccessToken(const nlohmann::ordered_json& claims) const;
    int redeemCount() const { return redeems_; }
    int refreshCount() const { return refreshes_; }
    std::optional<QString> lastRefreshToken() const { return lastRefresh_; }

    // One-shot knobs for the next request to `path`, used in the order given.
    void answerNext(const QString& path, FakeReply reply);
    void streamNext(const QString& path, FakeStream stream);
    void failNext(const QString& path, int status, const QString& code, const std::optional<QString>& category = {},
                  const nlohmann::ordered_json& meta = nullptr);
    void holdNext(const QString& path);     // unanswered until releaseHeld()
    void delayNext(const QString& path, int ms);
    // Every answer to `path` that no knob replaces comes `ms` late; 0 ends the delay.
    void delayAll(const QString& path, int ms) { delays_[path] = ms; }
    void dropNext(const QString& path);     // the connection is cut partway through the answer
    // The request is read whole, then the connection is closed without a byte of answer: what a
    // network layer that resends by itself would send again.
    void closeUnansweredNext(const QString& path);
    // Every later call of the action is answered with `reply` (a proxy's page, a broken answer).
    void answerActionWith(const QString& action, FakeReply reply) { actionReplies_[action] = std::move(reply); }
    // Every later streamed call of the action gets the event-stream head, then a byte every
    // `gapMs` of real time, and never ends by itself: an answer that trickles.
    void trickleAction(const QString& action, int gapMs) { trickles_[action] = gapMs; }
    // Answers every held request as the gateway would; returns how many there were.
    int releaseHeld();
    int heldCount() const { return static_cast<int>(held_.size()); }

    const std::vector<RecordedRequest>& requests() const { return http_.requests(); }
    std::vector<RecordedRequest> requestsTo(const QString& path) const;
    int countTo(const QString& path) const { return static_cast<int>(requestsTo(path).size()); }
    void clearRequests() { http_.clearRequests(); }

    // The inputs of the AI actions the session engine calls, as our contract with the gateway
    // fixes them: keys in order, optional keys left out when they have no value.
    struct InputKey {
        const char* key;
        bool optional;
    };
    static const std::vector<InputKey>* inputContract(const QString& action);
    // Why the inputs break the action's contract; empty when they keep it or the action has none.
    static QString contractViolation(const QString& action, const nlohmann::ordered_json& inputs);
    // From now on an action whose inputs break the contract is answered 400 "bad_inputs".
    void setStrictInputs(bool on) { strictInputs_ = on; }

    // The object store behind the signed addresses: object name to the bytes stored under it.
    const std::map<QString, QByteArray>& storedObjects() const { return objects_; }
    static QString storePath(const QString& objectName) { return QLatin1String(kStorePrefix) + objectName; }
    // What the signed-address answer carries; tests replace it to play a wrong or hostile gateway.
    std::function<nlohmann::ordered_json(const QString& objectName)> signedAddressAnswer;

    // The output object the gateway gives for an action, or none for an unknown one.
    static std::optional<nlohmann::ordered_json> actionOutput(const QString& action, const nlohmann::ordered_json& inputs);
    // The text a streamed answer sends in pieces: the output's one text field.
    static QString streamText(const nlohmann::ordered_json& output);

private:
    struct Knob {
        enum class Kind { answer, stream, hold, delay, drop, closeUnanswered } kind;
        FakeReply reply;
        FakeStream stream;
        int delayMs = 0;
    };
    struct RefreshRecord {
        QString deviceId;
        QString passId;
        bool valid = true;
        bool rotatedAway = false;
    };

    void handle(const RecordedRequest& r, std::shared_ptr<FakeResponder> out);
    void answerDefault(const RecordedRequest& r, const std::shared_ptr<FakeResponder>& out);
    void redeem(const RecordedRequest& r, const std::shared_ptr<FakeResponder>& out);
    void refresh(const RecordedRequest& r, const std::shared_ptr<FakeResponder>& out);
    void invoke(const RecordedRequest& r, const std::shared_ptr<FakeResponder>& out);
    void transcribe(const RecordedRequest& r, const std::shared_ptr<FakeResponder>& out);
    void speech(const RecordedRequest& r, const std::shared_ptr<FakeResponder>& out);
    void uploadUrl(const RecordedRequest& r, const std::shared_ptr<FakeResponder>& out);
    void storePut(const RecordedRequest& r, const std::shared_ptr<FakeResponder>& out);
    bool authorized(const RecordedRequest& r, const std::shared_ptr<FakeResponder>& out);
    void sendStream(const FakeStream& s, const std::shared_ptr<FakeResponder>& out, std::size_t index);
    QByteArray issueAccess(const QString& deviceId, const QString& passId);
    QString issueRefresh(const QString& deviceId, const QString& passId);
    // The id of the pass's device with this key, made up the first time.
    QString deviceFor(const QString& passId, const QString& deviceKey);
    std::int64_t nowS() const { return nowMs_() / 1000; }

    FakeHttpServer http_;
    std::map<QString, FakeReply> actionReplies_;
    std::map<QString, int> trickles_;
    QByteArray key_;
    std::function<std::int64_t()> nowMs_;
    std::int64_t accessLifetimeS_ = 3600;
    bool omitExp_ = false;
    bool omitIat_ = false;
    bool rotate_ = false;
    std::map<QString, FakePass> passes_;
    std::map<std::pair<QString, QString>, QString> devices_;  // (pass, device key) -> device id
    std::map<QString, RefreshRecord> refreshTokens_;
    std::set<QByteArray> issuedAccess_;
    std::set<QByteArray> revokedAccess_;
    std::set<QString> revokedPasses_;
    std::map<QString, int> deviceLimits_;
    std::map<QString, std::deque<Knob>> knobs_;
    std::map<QString, int> delays_;
    std::vector<std::pair<RecordedRequest, std::shared_ptr<FakeResponder>>> held_;
    int counter_ = 0;
    bool strictInputs_ = false;
    int redeems_ = 0;
    int refreshes_ = 0;
    std::optional<QString> lastRefresh_;
    std::map<QString, QByteArray> objects_;
    int signatures_ = 0;
};

}  // namespace lintra::test
