#pragma once
// Finished speech takes kept for diagnosis in "kept_takes": moved there under a name tied to their
// room, held back while the audio pipeline still uses them, then uploaded with the logs. Takes
// are kept only while upload is on, and the folder is capped by age and size, oldest first.
// A take whose transcript may still land is held with a record beside it ("<take>.held"), so
// that its claim outlives the process: the next start hands it back instead of uploading it.

#include "app/infrastructure/logging/app_log.h"

#include <QCoro/QCoroTask>
#include <QFileInfo>
#include <QSet>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

namespace lintra {

// A file-system step of keeping a take failed.
class KeptTakeIoError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class KeptTakes {
public:
    static constexpr std::int64_t kMaxAgeMs = 7LL * 24 * 3600 * 1000;
    static constexpr std::int64_t kMaxBytes = 256LL << 20;
    // A held take's record is its submit request: a few hundred bytes.
    static constexpr std::int64_t kMaxRecordBytes = 1 << 20;

    struct Parts {
        std::function<QCoro::Task<QString>()> folder;             // "kept_takes", made when missing
        std::function<std::optional<QString>()> requestedLogBase;  // the log base asked for, if any
        std::function<bool()> keeping = [] { return true; };       // whether takes are uploaded at all
        // Renames within one file system; false when it cannot (another file system, ...).
        std::function<bool(const QString& from, const QString& to)> rename;
        std::function<std::int64_t()> nowWallMs;
        std::int64_t maxAgeMs = kMaxAgeMs;
        std::int64_t maxBytes = kMaxBytes;
    };

    static constexpr const char* kHeldSuffix = ".held";

    // A take held by an earlier run, with the record it was held with.
    struct HeldTake {
        QString file;
        QByteArray record;
    };

    KeptTakes(AppLogger log, Parts parts);  // log: "audio.retention"

    // The file to use from now on: the kept copy, or `file` itself when it is not kept.
    QCoro::Task<QString> claim(QString file, QString room);
    // The take may now be uploaded; its record, if any, goes.
    void release(const QString& file);
    // Keeps a claimed take's claim across a restart, with what it takes to submit it again.
    // Nothing for a file that is not claimed (not kept, or released already).
    void hold(const QString& file, const QByteArray& record);
    // Takes that an earlier run left held, claimed again for this run; a record whose take is gone
    // is removed. Empty when the folder cannot be read.
    QCoro::Task<std::vector<HeldTake>> heldOver();
    // Kept takes that may be uploaded, in listing order; empty when the folder cannot be read.
    QCoro::Task<std::vector<QString>> unclaimed();
    // The room part of the requested log base, "startup" without one.
    QString activeRoom() const;
    bool isClaimed(const QString& path) const { return claimed_.contains(path); }

    // "lintra-chat_<room>_take_<take name without extension>_<uuid>.ogg", room and take sanitised.
    static QString keptTakeName(const QString& room, const QString& takeFile, const QString& uuid);

private:
    QString moveUnrestricted(const QString& file, const QString& destination);
    QString moveTo(const QString& file, const QString& destination);
    void abandon(const QString& destination);
    void prune(const QString& folder);
    // The folder's files, links left out, by name; empty when it cannot be read.
    QCoro::Task<std::vector<QFileInfo>> listFolder();
    static bool isHeld(const QString& path);

    AppLogger log_;
    Parts parts_;
    QSet<QString> claimed_;
};

}  // namespace lintra
