#pragma once

#include <QString>

namespace lintra {

// Credential masks, applied to everything written to the local log.
struct SecretScrubber {
    static QString mask(const QString& text);
    static QString maskValue(const QString& text) { return mask(text); }
    // The value of a field named `key` (a JSON member, a header): masked whole when the name is
    // one that carries secrets, otherwise as any text.
    static QString maskField(const QString& key, const QString& value);
};

// Whether a field of this name holds an id, a time, a sequence number or a count (its last word:
// "room_id", "roomId", "seq", "server_ms", "createdAt", ...): digits there are never a card number.
bool isIdFieldName(QStringView key);

// Personal-data masks: e-mail addresses, phone and card numbers.
QString scrubPII(const QString& text);

// What leaves the device: credentials first, then personal data.
QString scrubForRemote(const QString& text);

// Signed tokens broken over lines, for a text that is later scrubbed one line at a time.
QString maskWrappedTokens(const QString& text);

// The same for the value of a field named `key`; an id field's digits stay.
QString scrubFieldForRemote(const QString& key, const QString& value);

// Shortens long user content for debug events: 16 UTF-16 units, then a count of the rest.
QString scrubContent(const QString& text);

}  // namespace lintra
