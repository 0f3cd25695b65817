#pragma once

#include <QByteArray>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string_view>

namespace lintra {

// The largest whole answer the client reads. The gateway's largest are a transcript of a long take
// (its text and segments) and a batch translation: well under a megabyte each.
inline constexpr qint64 kMaxAnswerBytes = qint64(8) << 20;

// Nesting allowed in JSON of the gateway; its deepest (an action's output) needs a handful.
inline constexpr int kMaxAnswerDepth = 64;

// JSON from the gateway (answers, event-stream frames, error bodies, token payloads) read with the
// bounded reader: at most kMaxAnswerBytes and kMaxAnswerDepth, a number too large for a double as
// null. None when the text is not such JSON.
std::optional<nlohmann::ordered_json> readAnswerJson(std::string_view text);
inline std::optional<nlohmann::ordered_json> readAnswerJson(const QByteArray& body) {
    return readAnswerJson(std::string_view(body.constData(), std::size_t(body.size())));
}

}  // namespace lintra
