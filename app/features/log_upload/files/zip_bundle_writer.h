#pragma once
// Builds one upload bundle off the event loop: the source's bytes (a log's lines scrubbed of
// secrets and personal data first) and "debug_info.json", as a zip written to a new file with an
// unguessable name in the upload's private folder.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <stdexcept>

namespace lintra {

// The largest log or take a bundle is made of or hashed; a larger one is none of ours.
inline constexpr std::int64_t kMaxSourceBytes = 512LL << 20;

class ZipWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct WrittenBundle {
    QString zipPath;
    QString sourceDigest;  // lowercase hex SHA-256 of the source bytes as read
};

// Runs on any thread; touches only its arguments and the two files. Throws ZipWriteError.
WrittenBundle writeZipBundle(const QString& sourcePath, const QByteArray& debugInfoJson, const QString& privateFolder);

// The two entries as a zip archive in memory.
QByteArray zipArchive(const QString& sourceEntryName, const QByteArray& sourceBytes, const QByteArray& debugInfoJson);

// A log's text with every line passed through the scrubber of what leaves the device.
QByteArray scrubLogText(const QByteArray& text);

// The lowercase hex SHA-256 of a whole file, read as a stream. Throws ZipWriteError.
QString sha256OfFile(const QString& path);

}  // namespace lintra
