#pragma once

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

namespace lintra {

// Cuts an event stream into its "data:" events as the blocks arrive. Every "data:" line is one
// whole JSON event; other lines, blank lines and data that is not a JSON object are skipped.
// Bytes that are not UTF-8 are an AnswerFormatError; a line longer than kMaxLineBytes, ended or
// not, is an AnswerTooLargeError.
class SseLines {
public:
    // The longest line: the final frame carries an action's whole output, which the gateway keeps
    // far below this.
    static constexpr qsizetype kMaxLineBytes = qsizetype(2) << 20;

    std::vector<nlohmann::ordered_json> feed(const QByteArray& block);
    // What is left after the last line break, at the end of the stream.
    std::vector<nlohmann::ordered_json> finish();

private:
    void take(const QByteArray& line, std::vector<nlohmann::ordered_json>& out) const;
    void checkLength(qsizetype length);
    QByteArray pending_;
    qsizetype scanned_ = 0;  // bytes of pending_ known to hold no line break
};

}  // namespace lintra
