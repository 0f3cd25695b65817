/*
 * Turns recorded audio files into text, with retries, and lets answers through in sequence order
 * for each key. A submitted request becomes a job in inFlight_, runAttempts sends it until an
 * answer or a final failure, and the answer is then checked against acceptedFinal_ and gate_. An
 * accepted answer cancels the jobs it supersedes by marking them obsolete, which their own
 * coroutines notice after their next wait. Separately, the realtime lanes of the current socket
 * caller are relayed into two broadcasts, and the relay is pointed anew when that caller is
 * replaced. Disposal cancels the jobs and closes both broadcasts.
 */
#include "app/features/audio/transcription/ordered_transcription_service.h"

#include "app/infrastructure/gateway/ws_ai/ws_ai_caller.h"

#include "app/infrastructure/gateway/allowance/allowance_spent.h"
#include "app/infrastructure/gateway/http/http_client.h"
#include "app/infrastructure/resiliency/failure_policy.h"
#include "platform/toolkit/async.h"

#include <QFileInfo>

#include <algorithm>

namespace lintra {

namespace {

using Json = nlohmann::ordered_json;

// Copies the top-level members into log fields of matching type. Nested objects and arrays are
// written as their JSON text, and a value that is not an object gives no fields.
LogData logDataOf(const Json& facts) {
    LogData data;
    if (!facts.is_object()) return data;
    for (auto it = facts.begin(); it != facts.end(); ++it) {
        const QString key = QString::fromStdString(it.key());
        const Json& v = it.value();
        if (v.is_boolean()) data.emplace_back(key, v.get<bool>());
        else if (v.is_number_integer()) data.emplace_back(key, v.get<std::int64_t>());
        else if (v.is_number_float()) data.emplace_back(key, v.get<double>());
        else if (v.is_string()) data.emplace_back(key, QString::fromStdString(v.get<std::string>()));
        else if (v.is_null()) data.emplace_back(key, nullptr);
        else data.emplace_back(key, QString::fromStdString(v.dump()));
    }
    return data;
}

QString boolText(bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); }

bool isObsoleteMarker(const std::exception_ptr& e) {
    return withFailure<bool>(e, false, [](const std::exception& f) { return dynamic_cast<const ObsoleteJobError*>(&f) != nullptr; });
}

// A gateway call that was called off (its invocation was cancelled).
bool isCancelledInvocation(const std::exception_ptr& e) {
    // ObsoleteJobError is excluded first, so a job called off by this service is not mistaken for
    // a call closed from elsewhere.
    return withFailure<bool>(e, false, [](const std::exception& f) {
        return dynamic_cast<const ObsoleteJobError*>(&f) == nullptr && dynamic_cast<const CancellationHint*>(&f) != nullptr;
    });
}

// The link to the gateway is down: the session socket's own link failures, a socket that could not
// connect, or a plain network failure.
bool isLinkFailure(const std::exception_ptr& e) {
    return withFailure<bool>(e, false, [](const std::exception& f) {
        return dynamic_cast<const GateHeldFailure*>(&f) != nullptr ||
               dynamic_cast<const NetworkConnectHint*>(&f) != nullptr || isNetworkFailure(f);
    });
}

}  // namespace

// Maps a failure to the short status used in logs and message records. The first match wins, so
// the order matters: a provider_error code is reported as HttpError even if the failure also
// counts as a timeout or carries an HTTP status.
QString sttStatusFor(const std::exception& failure) {
    if (dynamic_cast<const AllowanceSpent*>(&failure)) return QStringLiteral("NotSent");
    const auto* coded = dynamic_cast<const GatewayCodeCarrier*>(&failure);
    if (coded && coded->gatewayCode() == QStringLiteral("provider_error")) return QStringLiteral("HttpError");
    if (isTimeoutFailure(failure)) return QStringLiteral("Timeout");
    if (const auto* http = dynamic_cast<const HttpStatusCarrier*>(&failure)) {
        const auto status = http->statusCode();
        if (status == 401 || status == 403) return QStringLiteral("Unauthorized");
        if (status == 429) return QStringLiteral("RateLimited");
        // A carrier without a status, or with one below 400, is no HTTP error: 503 gives
        // HttpError, while 200 gives Failed.
        if (!status || *status < 400) return QStringLiteral("Failed");
        return QStringLiteral("HttpError");
    }
    if (coded) {
        const auto category = coded->gatewayCategory();
        if (category == GatewayErrorCategory::resourceExhausted) return QStringLiteral("RateLimited");
        if (category == GatewayErrorCategory::unauthenticated || category == GatewayErrorCategory::permissionDenied)
            return QStringLiteral("Unauthorized");
        if (category == GatewayErrorCategory::deadlineExceeded) return QStringLiteral("Timeout");
        // A non-empty code without a known category still came from the gateway, so it must not
        // fall through to ConnReset.
        const auto code = coded->gatewayCode();
        if (code && !code->isEmpty()) return QStringLiteral("Failed");
    }
    if (isTransportFailure(failure) || dynamic_cast<const WebSocketChannelFailure*>(&failure) ||
        dynamic_cast<const NetworkConnectHint*>(&failure))
        return QStringLiteral("ConnReset");
    return QStringLiteral("Failed");
}

QString sttStatusFor(const std::exception_ptr& failure) {
    return withFailure<QString>(failure, QStringLiteral("Failed"), [](const std::exception& e) { return sttStatusFor(e); });
}

// The clock function of bound_ reaches into deps_, so deps_ has to be constructed first. That
// order follows the member declarations in the class, not this list.
OrderedTranscriptionService::OrderedTranscriptionService(Deps deps)
    : deps_(std::move(deps)), bound_([clock = &deps_.clock] { return clock->nowMs(); }) {
    // Without a factory from outside, each attempt gets a plain HttpClient on the shared
    // scheduler.
    if (!deps_.makeClient) {
        Scheduler* s = &deps_.scheduler;
        deps_.makeClient = [s] { return std::make_unique<HttpClient>(*s); };
    }
}

OrderedTranscriptionService::~OrderedTranscriptionService() { dispose(); }

QString OrderedTranscriptionService::prefix(const TranscriptionRequest& r) {
    return QStringLiteral("Col%1-Msg%2").arg(r.column).arg(r.msgIndex);
}

AppLogger OrderedTranscriptionService::textLog(const TranscriptionRequest& r) const {
    return ColLog::of(deps_.log, r.column, QStringLiteral("http"));
}

int OrderedTranscriptionService::inFlight(const QString& key) const {
    return static_cast<int>(inFlight_.value(key).size());
}

// Common end for requests whose result is no longer wanted. The message log gets Cancelled, and
// the caller gets a dropped outcome, not a failure.
TranscriptionOutcome OrderedTranscriptionService::dropped(const TranscriptionRequest& r, const QString& reason) {
    textLog(r).debug(QStringLiteral("%1-SttDropped seq=%2 reason=%3").arg(prefix(r)).arg(r.seq).arg(reason));
    if (r.messageLog) r.messageLog->transient(static_cast<int>(r.seq), QStringLiteral("Cancelled"));
    return TranscriptionOutcome::droppedOutcome();
}

// Does nothing for a job that cancelSuperseded or cancelAll has already taken out, so submit can
// call it on each path. Emptied lists are erased so that finished keys do not pile up.
void OrderedTranscriptionService::remove(const JobPtr& job) {
    auto it = inFlight_.find(job->key);
    if (it == inFlight_.end()) return;
    auto& list = it.value();
    list.erase(std::remove(list.begin(), list.end(), job), list.end());
    if (list.empty()) inFlight_.erase(it);
}

// The flag is set before anything is cancelled, so a coroutine woken by the cancel or the close
// already sees its job as obsolete. The closer is taken out of the job before it is called and
// therefore runs once at most.
void OrderedTranscriptionService::makeObsolete(InFlightJob& job) {
    job.obsolete = true;
    job.cancelled->cancel();
    if (std::function<void()> close = std::exchange(job.closeAttempt, nullptr)) close();
}

// Calls off the jobs of the same key that an accepted answer makes pointless. After final 5, every
// interim goes, even number 7, and so does final 4, while final 6 stays. After interim 5, only
// interims below 5 go and finals are left running.
void OrderedTranscriptionService::cancelSuperseded(const JobPtr& accepting, bool afterFinal,
                                                   const TranscriptionRequest& r) {
    const QString& key = accepting->key;
    const std::int64_t seq = accepting->seq;
    auto it = inFlight_.find(key);
    if (it == inFlight_.end()) return;
    auto& list = it.value();
    // Walks a copy of the list, so that closing a job cannot disturb the iteration. The copied
    // pointers also keep the jobs alive meanwhile.
    for (const JobPtr& candidate : std::vector<JobPtr>(list)) {
        if (candidate->obsolete || candidate == accepting) continue;
        const bool superseded = afterFinal ? (!candidate->isFinal || candidate->seq < seq)
                                           : (!candidate->isFinal && candidate->seq < seq);
        if (!superseded) continue;
        textLog(r).debug(QStringLiteral("%1-SttJobCancelled seq=%2 %3=%4")
                             .arg(prefix(r))
                             .arg(candidate->seq)
                             .arg(afterFinal ? QStringLiteral("final_seq") : QStringLiteral("newer_seq"))
                             .arg(seq));
        makeObsolete(*candidate);
    }
    list.erase(std::remove_if(list.begin(), list.end(), [](const JobPtr& j) { return j->obsolete; }), list.end());
    if (list.empty()) inFlight_.erase(it);
}

void OrderedTranscriptionService::cancelAll() {
    // The map is emptied before the jobs are cancelled; the copy holds them until the loop is
    // done. A coroutine that wakes up later finds its entry gone, which remove tolerates.
    const auto jobs = inFlight_;
    inFlight_.clear();
    for (const auto& list : jobs) {
        for (const JobPtr& job : list) makeObsolete(*job);
    }
}

void OrderedTranscriptionService::dispose() {
    if (disposed_) return;
    // Set first, so that requests made from now on are refused and the relay is not connected
    // again. The relay is cut before the broadcasts close, so that no signal publishes into a
    // closed one.
    disposed_ = true;
    cancelAll();
    dropRelay();
    transcripts_.close();
    translations_.close();
}

void OrderedTranscriptionService::dropRelay() {
    QObject::disconnect(transcriptRelay_);
    QObject::disconnect(translationRelay_);
}

// Returns the lanes of the current caller, or null when there is none, when it is no socket
// caller, or after disposal. Reconnects the two signals on the way if the caller has changed.
RealtimeLanes* OrderedTranscriptionService::relayLanes() {
    if (!deps_.realtimeCaller) return nullptr;
    const std::shared_ptr<AiCaller> caller = deps_.realtimeCaller();
    auto* socket = dynamic_cast<WsAiCaller*>(caller.get());
    // Held weakly: the relay must not keep a replaced caller alive, nor take a new one at its address for it.
    const bool changed = !relaySeen_ || caller.get() != relayedRaw_ || (caller && relayed_.expired());
    // relaySeen_ makes the first call count as a change whatever the caller is, even a null one.
    if (changed) {
        dropRelay();
        relaySeen_ = true;
        relayed_ = caller;
        relayedRaw_ = caller.get();
        if (socket && !disposed_) {
            RealtimeLanes* lanes = &socket->realtime();
            // The lambdas capture this and the connections have no context object, so they last
            // until dropRelay cuts them or the lanes are destroyed. That is why the destructor has
            // to reach dropRelay.
            transcriptRelay_ = QObject::connect(lanes, &RealtimeLanes::realtimeTranscript, [this](qint64 m, const QString& text) {
                transcripts_.publish(RealtimeTranscript{m, text});
            });
            translationRelay_ = QObject::connect(
                lanes, &RealtimeLanes::realtimeTranslation, [this](bool done, const QString& lang, qint64 m, const QString& text) {
                    translations_.publish(RealtimeTranslation{done, lang, m, text});
                });
        }
        LogData data{{QStringLiteral("relay"), socket != nullptr}};
        if (disposed_) data.emplace_back(QStringLiteral("disposed"), true);
        EventLog::named(deps_.log, QStringLiteral("SttRt")).info(QStringLiteral("DownlinkRepointed"), data);
    }
    return socket && !disposed_ ? &socket->realtime() : nullptr;
}

media::Broadcast<RealtimeTranscript>& OrderedTranscriptionService::realtimeTranscripts() {
    // Replacement of the caller is noticed when someone asks, not by a signal: each request for a
    // broadcast or a lane call checks and repoints the relay.
    relayLanes();
    return transcripts_;
}

media::Broadcast<RealtimeTranslation>& OrderedTranscriptionService::realtimeTranslations() {
    relayLanes();
    return translations_;
}

std::shared_ptr<WsAiCaller> OrderedTranscriptionService::laneCaller() {
    // This call comes first because it refreshes relayed_; the lock then turns the weak pointer
    // into an owner that the lane call can hold.
    if (!relayLanes()) return nullptr;
    return std::dynamic_pointer_cast<WsAiCaller>(relayed_.lock());
}

// Each lane call holds its caller until it ends: a page waiting for the link resumes into the
// lanes it was given even when the caller has been replaced meanwhile.
QCoro::Task<> OrderedTranscriptionService::prewarmRealtime(int columnNumber, QString language, int msgIndex,
                                                           QString persona, std::int64_t takeStart) {
    // Without a socket caller this completes without doing anything, and so do the two calls
    // below.
    if (const auto caller = laneCaller()) {
        auto warming =
            caller->realtime().prewarmRealtime(columnNumber, std::move(language), msgIndex, std::move(persona), takeStart);
        co_await std::move(warming);
    }
}

QCoro::Task<> OrderedTranscriptionService::shipRealtimePage(int columnNumber, QString language, int msgIndex,
                                                            QByteArray page, QString persona, std::int64_t takeStart) {
    if (const auto caller = laneCaller()) {
        auto shipping = caller->realtime().shipRealtimePage(columnNumber, std::move(language), msgIndex, std::move(page),
                                                           std::move(persona), takeStart);
        co_await std::move(shipping);
    }
}

QCoro::Task<> OrderedTranscriptionService::abortRealtime(int columnNumber, int msgIndex) {
    if (const auto caller = laneCaller()) {
        auto aborting = caller->realtime().abortRealtime(columnNumber, msgIndex);
        co_await std::move(aborting);
    }
}

// Runs one request to its outcome. Failed attempts come back as an outcome and are not thrown. The
// request is taken by value because the coroutine needs it across its waits.
QCoro::Task<TranscriptionOutcome> OrderedTranscriptionService::submit(TranscriptionRequest r) {
    if (disposed_) co_return dropped(r, QStringLiteral("disposed"));
    const QString key = r.key();
    // Once a final with text has been accepted for the key, an interim could only bring older
    // wording, so it is not sent.
    if (!r.isFinal && acceptedFinal_.contains(key)) co_return dropped(r, QStringLiteral("final_accepted"));

    auto job = std::make_shared<InFlightJob>();
    job->key = key;
    job->seq = r.seq;
    job->isFinal = r.isFinal;
    // Registered before the first wait, so that an answer accepted meanwhile for the same key can
    // find this job and cancel it.
    inFlight_[key].push_back(job);

    textLog(r).info(QStringLiteral("%1-SttSubmit key=%2 seq=%3 lang=%4 final=%5")
                        .arg(prefix(r), key)
                        .arg(r.seq)
                        .arg(r.language, boolText(r.isFinal)));
    if (r.messageLog)
        r.messageLog->transient(static_cast<int>(r.seq), QStringLiteral("Sent"),
                                {{QStringLiteral("lang"), r.language}, {QStringLiteral("final"), r.isFinal}});

    std::optional<TranscriptionResult> result;
    std::exception_ptr failure;
    try {
        auto attempts = runAttempts(job, r);
        result = co_await std::move(attempts);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        remove(job);
        co_return failedOutcome(job, r, failure);
    }

    // Asked again because a final may have been accepted during the wait. Testing this before the
    // obsolete flag gives the drop its more exact reason.
    if (!r.isFinal && acceptedFinal_.contains(key)) {
        remove(job);
        co_return dropped(r, QStringLiteral("final_accepted"));
    }
    // The answer can arrive although the job was called off in the meantime; it is dropped all the
    // same.
    if (job->obsolete) {
        remove(job);
        co_return dropped(r, QStringLiteral("obsolete"));
    }

    bool accepted = false;
    if (r.isFinal) {
        // An equal number passes, a lower one does not: after final 4, a final 3 is refused while
        // 4 or 6 is accepted.
        accepted = !acceptedFinal_.contains(key) || r.seq >= acceptedFinal_.value(key);
        // An empty final is returned as accepted but leaves no mark: it cancels no other job and
        // does not shut out interims of the key.
        if (accepted && !result->text.isEmpty()) {
            acceptedFinal_.insert(key, r.seq);
            gate_.markDone(key, PipelineStage::transcribe, r.seq);
            cancelSuperseded(job, true, r);
        }
    } else {
        // For an interim the gate alone decides, by sequence number; a refused one is recorded as
        // OutOfOrderDiscarded and returned as dropped.
        accepted = gate_.markDone(key, PipelineStage::transcribe, r.seq);
        if (accepted) cancelSuperseded(job, false, r);
    }
    remove(job);
    textLog(r).info(QStringLiteral("%1-SttAccepted seq=%2 accepted=%3 len=%4")
                        .arg(prefix(r))
                        .arg(r.seq)
                        .arg(boolText(accepted))
                        .arg(result->text.size()));
    if (r.messageLog) {
        LogData data{{QStringLiteral("chars"), static_cast<std::int64_t>(result->text.size())}};
        if (result->language) data.emplace_back(QStringLiteral("detected_lang"), *result->language);
        r.messageLog->transient(static_cast<int>(r.seq),
                                accepted ? QStringLiteral("Mutated") : QStringLiteral("OutOfOrderDiscarded"), data);
    }
    if (!accepted) co_return TranscriptionOutcome::droppedOutcome();
    // Accepted and successful are different things: an empty text gets here with success set to
    // false.
    co_return TranscriptionOutcome{.text = result->text,
                                   .detectedLanguage = result->language,
                                   .success = !result->text.isEmpty(),
                                   .noSignal = result->noSignal};
}

// Separates jobs that were called off from real failures. The first kind is reported as dropped,
// the second is logged and returned as failed.
TranscriptionOutcome OrderedTranscriptionService::failedOutcome(const JobPtr& job, const TranscriptionRequest& r,
                                                                std::exception_ptr error) {
    const bool cancelledInvocation = isCancelledInvocation(error);
    if (job->obsolete || isObsoleteMarker(error) || cancelledInvocation) {
        QString reason = QStringLiteral("cancelled");
        // An interim overtaken by a final is named as such. client_closed is used when the call
        // was cancelled but the job itself was not made obsolete.
        if (job->obsolete && !r.isFinal && acceptedFinal_.contains(job->key)) reason = QStringLiteral("final_accepted");
        else if (cancelledInvocation && !job->obsolete) reason = QStringLiteral("client_closed");
        return dropped(r, reason);
    }
    const QString text = QStringLiteral("%1-SttError seq=%2 final=%3").arg(prefix(r)).arg(r.seq).arg(boolText(r.isFinal));
    if (failureIsLoud(error, !r.isFinal)) {
        // Loud failures are logged with their details as long as bound_ admits them; beyond that
        // only the key is written, so a lasting fault does not flood the log.
        if (bound_.admit(error)) textLog(r).error(text, LogError::of(error));
        else textLog(r).error(text + QStringLiteral(" bounded=") + ErrorReportBound::keyOf(error));
    } else {
        textLog(r).warn(text, LogError::of(error));
    }
    // A spent allowance is recorded as NotSent and not as Failed.
    const bool notSent = withFailure<bool>(error, false, [](const std::exception& e) {
        return dynamic_cast<const AllowanceSpent*>(&e) != nullptr;
    });
    if (r.messageLog)
        r.messageLog->transient(static_cast<int>(r.seq), notSent ? QStringLiteral("NotSent") : QStringLiteral("Failed"));
    return TranscriptionOutcome::failed(std::move(error));
}

// Only writes the records. The callers pass the number of attempts made and then rethrow the
// failure themselves.
void OrderedTranscriptionService::holdExpired(const TranscriptionRequest& r, const QString& status, int attempts) {
    textLog(r).warn(QStringLiteral("%1-SttRetryHoldExpired seq=%2 status=%3 attempts=%4")
                        .arg(prefix(r))
                        .arg(r.seq)
                        .arg(status)
                        .arg(attempts));
    if (r.messageLog)
        r.messageLog->transient(static_cast<int>(r.seq), QStringLiteral("RetryExhausted"),
                                {{QStringLiteral("attempt"), static_cast<std::int64_t>(attempts)},
                                 {QStringLiteral("reason"), QStringLiteral("offline")}});
}

// Waits for the link and tells whether sending may go on. The time spent is added to held, which
// runAttempts leaves out of its effort budget. Without a gate there is nothing to wait for and the
// answer is false.
QCoro::Task<bool> OrderedTranscriptionService::hold(JobPtr job, const TranscriptionRequest& r, int attempt,
                                                    std::int64_t patienceDeadline, std::int64_t& held) {
    RetryLinkGate* gate = deps_.linkGate ? deps_.linkGate() : nullptr;
    if (!gate) co_return false;
    textLog(r).info(QStringLiteral("%1-SttRetryHeld seq=%2 retry=%3").arg(prefix(r)).arg(r.seq).arg(attempt));
    // Only the remaining time carries over to the other clock. With a deadline of 60000, a time of
    // 45000 here and 30000 on the active clock, the gate waits until 45000 there; an expired
    // deadline leaves 0 ms.
    const std::int64_t waitStart = deps_.clock.nowMs();
    // The gate's deadline runs on the active clock.
    const std::int64_t activeDeadline = deps_.clock.activeMs() + std::max<std::int64_t>(0, patienceDeadline - waitStart);
    // The job's cancel token goes along, so that makeObsolete also reaches a job that is waiting
    // for the link.
    auto waiting = gate->wait(false, activeDeadline, job->cancelled);
    const LinkWait outcome = co_await std::move(waiting);
    held += deps_.clock.nowMs() - waitStart;
    const bool resume = resumes(outcome, std::make_exception_ptr(ObsoleteJobError()));
    if (resume) textLog(r).info(QStringLiteral("%1-SttRetryResumed seq=%2 retry=%3").arg(prefix(r)).arg(r.seq).arg(attempt));
    co_return resume;
}

// Sends the file until an answer arrives, and otherwise throws the last failure. Request and job
// are held by value, so both outlive the waits.
QCoro::Task<TranscriptionResult> OrderedTranscriptionService::runAttempts(JobPtr job, TranscriptionRequest r) {
    // A missing file cannot be helped by retrying. It gives an empty result and not a failure,
    // which submit turns into an outcome without success.
    if (!QFileInfo::exists(r.file)) {
        textLog(r).error(QStringLiteral("%1-SttFileMissing seq=%2 path=%3").arg(prefix(r)).arg(r.seq).arg(r.file));
        co_return TranscriptionResult{};
    }
    const DiagnosticContext context = deps_.context ? deps_.context() : DiagnosticContext{};
    int attempt = 0;
    const std::int64_t start = deps_.clock.nowMs();
    std::int64_t held = 0;
    // Two limits apply. Patience counts from the start, waits for the link included, and bounds
    // those waits. Effort, kEffortMs, leaves the held time out and bounds sending and backoff.
    const std::int64_t patienceDeadline = start + kPatienceMs;
    auto spent = [&] { return deps_.clock.nowMs() - start - held; };

    // The first attempt is number 0, so maxRetries of 2 allows three attempts.
    while (attempt <= r.maxRetries) {
        // Catches a job called off during the backoff sleep, before another client is opened for
        // it.
        if (job->obsolete) throw ObsoleteJobError();
        // The timeout doubles with each attempt but is capped by the effort left in whole seconds,
        // and is at least 1. With 20000 ms left the cap is 20 s; with 700 ms left it rounds down
        // to 0 and is raised to 1.
        const std::int64_t timeoutS = std::max<std::int64_t>(
            1, std::min<std::int64_t>(kFirstAttemptTimeoutS << attempt, (kEffortMs - spent()) / 1000));
        // A client per attempt, so that closing it ends this attempt and nothing else. Its closer
        // is stored in the job for makeObsolete to use.
        std::unique_ptr<HttpClient> client = deps_.makeClient();
        job->closeAttempt = client->closer();
        AiTranscribeRequest call;
        call.colN = r.column;
        // The key is built from job key and sequence number, not from the attempt, so repeats of
        // the same final carry the same value. Interims carry none.
        if (r.isFinal)
            call.extraHeaders.push_back({QByteArrayLiteral("idempotency-key"),
                                         QStringLiteral("stt-%1-%2").arg(job->key).arg(r.seq).toUtf8()});
        call.file = r.file;
        // A plain pointer: the client has to live until the call has ended, so it is closed and
        // released after the wait.
        call.httpClient = client.get();
        call.isFinal = r.isFinal;
        call.language = r.language;
        call.model = r.isFinal ? kFinalTranscribeModel : kInterimTranscribeModel;
        call.msgIndex = r.msgIndex;
        call.persona = r.persona;
        call.timeoutSeconds = static_cast<int>(timeoutS);

        std::optional<TranscriptionResult> answer;
        std::exception_ptr failure;
        try {
            auto transcribing = deps_.caller().transcribeAudio(std::move(call));
            answer = co_await std::move(transcribing);
        } catch (...) {
            failure = std::current_exception();
        }
        // Cleared before the client goes, so that a later makeObsolete does not call the closer of
        // a finished attempt.
        job->closeAttempt = nullptr;
        client->close();
        client.reset();

        if (answer) {
            const Json snapshot = deps_.diagnostics.succeeded(SttAttemptSuccess{
                .attempt = attempt + 1,
                .chars = static_cast<std::int64_t>(answer->text.size()),
                .column = r.column,
                .isFinal = r.isFinal,
                .messageIndex = r.msgIndex,
                .context = context,
                .sequence = r.seq,
            });
            const EventLog events = EventLog::col(deps_.log, r.column, r.msgIndex);
            if (events.logger().isLoggable(LogLevel::info)) events.info(QStringLiteral("SttAttemptSucceeded"), logDataOf(snapshot));
            co_return std::move(*answer);
        }

        // A call that was cancelled is no failed attempt: it leaves before any status is recorded
        // or retry considered, and failedOutcome reports it as dropped.
        if (job->obsolete || isObsoleteMarker(failure) || isCancelledInvocation(failure)) std::rethrow_exception(failure);

        const QString status = sttStatusFor(failure);
        const RetryDecision classification = classifyError(failure);
        if (r.messageLog)
            r.messageLog->transient(static_cast<int>(r.seq), status,
                                    {{QStringLiteral("attempt"), static_cast<std::int64_t>(attempt + 1)}});

        bool gateHeld = false;
        // Only finals are held here, and only if the failure may be retried, is a link failure and
        // the gate says it holds. An interim goes on to the normal retry decision.
        if (r.isFinal && classification != RetryDecision::fatal) {
            RetryLinkGate* gate = deps_.linkGate ? deps_.linkGate() : nullptr;
            gateHeld = gate && isLinkFailure(failure) && gate->holds(failure);
        }
        if (gateHeld) {
            // On success the loop starts over with the same attempt number, hence the same timeout
            // step. If the wait fails, gateHeld stays true and leads to holdExpired below.
            auto waiting = hold(job, r, attempt, patienceDeadline, held);
            if (co_await std::move(waiting)) continue;  // a held failure costs no retry
        }

        // The order ranks the reasons: fatal, then an expired hold, then used-up retries, then
        // used-up effort. With maxRetries of 2, the failure of attempt 2 gives 3 > 2 and is
        // exhausted.
        SttAttemptDecision decision;
        if (classification == RetryDecision::fatal) decision = SttAttemptDecision::fatal;
        else if (gateHeld) decision = SttAttemptDecision::holdExpired;
        else if (attempt + 1 > r.maxRetries) decision = SttAttemptDecision::exhausted;
        else decision = spent() < kEffortMs ? SttAttemptDecision::retry : SttAttemptDecision::exhausted;
        const Json facts = deps_.diagnostics.observe(SttAttemptFailure{
            .attempt = attempt + 1,
            .classification = classification,
            .column = r.column,
            .decision = decision,
            .effortLeftMs = kEffortMs - spent(),
            .error = failure,
            .isFinal = r.isFinal,
            .maxAttempts = r.maxRetries + 1,
            .messageIndex = r.msgIndex,
            .context = context,
            .patienceLeftMs = patienceDeadline - deps_.clock.nowMs(),
            .sequence = r.seq,
        });
        EventLog::col(deps_.log, r.column, r.msgIndex).warn(QStringLiteral("SttAttemptDecision"), logDataOf(facts));

        if (decision == SttAttemptDecision::fatal) {
            textLog(r).warn(QStringLiteral("%1-SttFatal seq=%2 status=%3").arg(prefix(r)).arg(r.seq).arg(status),
                            LogError::of(failure));
            std::rethrow_exception(failure);
        }
        if (decision == SttAttemptDecision::holdExpired) {
            holdExpired(r, status, attempt + 1);
            std::rethrow_exception(failure);
        }

        // From here on attempt is the number of attempts made, which is also the number of the
        // next retry.
        attempt += 1;
        if (attempt <= r.maxRetries && spent() < kEffortMs) {
            // A wait named by the failure itself takes precedence over the computed backoff.
            const auto named = namedWait(failure);
            const std::int64_t waitMs = named ? named->count() : retryBackoff(attempt, deps_.random).count();
            textLog(r).warn(QStringLiteral("%1-SttRetry seq=%2 status=%3 retry=%4 wait_ms=%5")
                                .arg(prefix(r))
                                .arg(r.seq)
                                .arg(status)
                                .arg(attempt)
                                .arg(waitMs));
            if (r.messageLog)
                r.messageLog->transient(static_cast<int>(r.seq), QStringLiteral("Retrying"),
                                        {{QStringLiteral("attempt"), static_cast<std::int64_t>(attempt + 1)},
                                         {QStringLiteral("wait_ms"), waitMs},
                                         {QStringLiteral("reason"), status}});
            // This sleep is not added to held, so backoff uses up the effort budget.
            co_await sleepFor(deps_.scheduler, waitMs);
            // The link may still be held after the sleep, so the next attempt waits for it. This
            // applies to interims too, since finality is not tested here.
            RetryLinkGate* gate = deps_.linkGate ? deps_.linkGate() : nullptr;
            if (gate && gate->holds(failure)) {
                auto waiting = hold(job, r, attempt, patienceDeadline, held);
                if (!co_await std::move(waiting)) {
                    // attempt has already been raised and is passed as it is, whereas the earlier
                    // call adds 1: after one failed attempt both report 1.
                    holdExpired(r, status, attempt);
                    std::rethrow_exception(failure);
                }
            }
            continue;
        }
        // Reached when the retries or the effort have run out. The last failure is the one thrown.
        textLog(r).warn(QStringLiteral("%1-SttRetryExhausted seq=%2 status=%3 attempts=%4 spent_ms=%5")
                            .arg(prefix(r))
                            .arg(r.seq)
                            .arg(status)
                            .arg(attempt)
                            .arg(spent()));
        if (r.messageLog)
            r.messageLog->transient(static_cast<int>(r.seq), QStringLiteral("RetryExhausted"),
                                    {{QStringLiteral("attempt"), static_cast<std::int64_t>(attempt)},
                                     {QStringLiteral("reason"), status}});
        std::rethrow_exception(failure);
    }
    throw ObsoleteJobError();  // not reached: the loop ends by returning or failing
}

}  // namespace lintra
