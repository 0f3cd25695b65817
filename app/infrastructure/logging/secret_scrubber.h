#pragma once

#include <QString>

namespace lintra {

// Credential masks, applied to everything written to the local log.
struct SecretScrubber {
    static QString mask(const QString& text);
    static QString maskValue(const QString& text) { return mask(text); }
};

// Personal-data masks: e-mail addresses, phone and card numbers.
QString scrubPII(const QString& text);

// What leaves the device: credentials first, then personal data.
QString scrubForRemote(const QString& text);

// Shortens long user content for debug events: 16 UTF-16 units, then a count of the rest.
QString scrubContent(const QString& text);

}  // namespace lintra
