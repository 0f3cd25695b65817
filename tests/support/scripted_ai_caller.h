#pragma once
// An AI caller that answers from a script, for tests and benchmarks of the session engine that
// need no network: each call takes the next scripted answer of its action, or the default one (a
// translation is the text tagged with the target language, a polish returns the text as it is).

#include "app/infrastructure/gateway/ai/ai_caller.h"

#include <QCoro/QCoroAsyncGenerator>
#include <QCoro/QCoroTask>

#include <coroutine>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <vector>

namespace lintra::test {

class ScriptedAiCaller final : public AiCaller {
public:
    using Json = nlohmann::ordered_json;

    struct Answer {
        std::vector<QString> pieces;  // streamed pieces; empty: the default text in word pieces
        std::optional<Json> output;   // the output object of a non-streamed call
        std::exception_ptr error;     // thrown instead of answering (after the pieces)
        bool hang = false;            // waits until release()
    };
    struct Call {
        QString action;
        Json inputs;
        int colN = 0;
        bool streamed = false;
    };

    void scriptNext(const QString& action, Answer answer) { scripts_[action].push_back(std::move(answer)); }
    // Every later call of the action hangs until released.
    void hangAll(const QString& action, bool on = true) { hangAll_[action] = on; }
    // Resumes every hanging call; each then answers as scripted. Returns how many there were.
    int release() {
        auto waiting = std::exchange(waiting_, {});
        for (auto h : waiting) h.resume();
        return int(waiting.size());
    }
    int hanging() const { return int(waiting_.size()); }

    std::vector<Call> calls;
    std::vector<Call> callsOf(const QString& action) const {
        std::vector<Call> out;
        for (const Call& c : calls)
            if (c.action == action) out.push_back(c);
        return out;
    }

    static QString text(const Json& inputs, const char* key) {
        auto it = inputs.find(key);
        return it != inputs.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
    }
    static Json defaultOutput(const QString& action, const Json& inputs) {
        const QString tagged = QStringLiteral("[%1] %2").arg(text(inputs, "target_language"), text(inputs, "text"));
        if (action == QLatin1String("selfcheck")) return Json{{"corrected_text", text(inputs, "text").toStdString()}};
        if (action == QLatin1String("translateBatch")) {
            Json segments = Json::array();
            for (const auto& s : inputs.value("segments", Json::array()))
                segments.push_back(
                    {{"i", s["i"]}, {"text", QStringLiteral("[%1] %2").arg(text(inputs, "target_language"), text(s, "text")).toStdString()}});
            return Json{{"segments", segments}};
        }
        return Json{{"translated_text", tagged.toStdString()}};
    }

    QCoro::Task<Json> invoke(AiInvokeRequest request) override {
        Answer a = take(request.action, request.inputs, request.colN, false);
        if (a.hang) {
            Wait wait{this};
            co_await wait;
        }
        if (a.error) std::rethrow_exception(a.error);
        Json out = a.output ? *a.output : defaultOutput(request.action, request.inputs);
        co_return out;
    }

    QCoro::AsyncGenerator<QString> invokeStream(AiStreamRequest request) override {
        Answer a = take(request.action, request.inputs, request.colN, true);
        if (a.hang) {
            Wait wait{this};
            co_await wait;
        }
        std::vector<QString> pieces = a.pieces;
        if (pieces.empty() && !a.error) {
            const Json out = a.output ? *a.output : defaultOutput(request.action, request.inputs);
            const QString whole = text(out, "translated_text");
            for (const QString& w : whole.split(QLatin1Char(' ')))
                pieces.push_back(pieces.empty() ? w : QStringLiteral(" ") + w);
        }
        for (QString p : pieces) co_yield p;
        if (a.error) std::rethrow_exception(a.error);
    }

    QCoro::Task<TranscriptionResult> transcribeAudio(AiTranscribeRequest) override { co_return TranscriptionResult{}; }
    QCoro::Task<> warmUp() override { co_return; }

private:
    struct Wait {
        ScriptedAiCaller* owner;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h) { owner->waiting_.push_back(h); }
        void await_resume() const noexcept {}
    };

    // Records the call and hands out its answer.
    Answer take(const QString& action, const Json& inputs, int colN, bool streamed) {
        calls.push_back({action, inputs, colN, streamed});
        Answer a;
        auto& q = scripts_[action];
        if (!q.empty()) {
            a = std::move(q.front());
            q.pop_front();
        }
        if (hangAll_[action]) a.hang = true;
        return a;
    }

    std::map<QString, std::deque<Answer>> scripts_;
    std::map<QString, bool> hangAll_;
    std::vector<std::coroutine_handle<>> waiting_;
};

}  // namespace lintra::test
