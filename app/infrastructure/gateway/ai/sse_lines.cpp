/*
 * Joins byte blocks into lines and parses each line's JSON, holding the unfinished tail between
 * calls. Blocks must be fed in order of arrival, with finish after the last one, because a final
 * line without a line break is parsed only there.
 */
#include "app/infrastructure/gateway/ai/sse_lines.h"

#include "app/infrastructure/gateway/http/gateway_answer.h"

#include <QStringDecoder>

namespace lintra {

void SseLines::take(const QByteArray& line, std::vector<nlohmann::ordered_json>& out) const {
    // Lines are decoded whole, so a character split between two blocks is joined first; Stateless
    // makes a sequence cut off at the line's end an error.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = QString(utf8.decode(line)).trimmed();
    if (utf8.hasError()) throw AnswerFormatError("event stream is not UTF-8", 200);
    if (!text.startsWith(QLatin1String("data:"))) return;
    const std::string data = text.mid(5).trimmed().toStdString();
    auto j = readAnswerJson(data);
    if (j && j->is_object()) out.push_back(std::move(*j));
}

void SseLines::checkLength(qsizetype length) {
    if (length <= kMaxLineBytes) return;
    pending_.clear();
    throw AnswerTooLargeError("event stream line is over the limit of " + std::to_string(kMaxLineBytes) + " bytes",
                              200, kMaxLineBytes);
}

std::vector<nlohmann::ordered_json> SseLines::feed(const QByteArray& block) {
    pending_ += block;
    std::vector<nlohmann::ordered_json> out;
    qsizetype from = 0;
    // Only the new block is searched for line breaks, so a long line costs its length once.
    for (qsizetype nl = pending_.indexOf('\n', scanned_); nl >= 0; nl = pending_.indexOf('\n', from)) {
        checkLength(nl - from);
        take(pending_.mid(from, nl - from), out);
        from = nl + 1;
    }
    pending_.remove(0, from);
    scanned_ = pending_.size();
    // The open tail is measured too, so a line that never ends cannot grow without bound.
    checkLength(pending_.size());
    return out;
}

std::vector<nlohmann::ordered_json> SseLines::finish() {
    std::vector<nlohmann::ordered_json> out;
    if (!pending_.isEmpty()) take(pending_, out);
    pending_.clear();
    scanned_ = 0;
    return out;
}

}  // namespace lintra
