#pragma once
// The content names whose upload the store confirmed, kept in "log_upload_confirmed.json" so that
// nothing is sent twice. Read once per store; a corrupt file counts as empty and is replaced by
// the next write, which goes through a temporary file and an atomic rename. A file that cannot be
// opened or read is never taken for an empty one: it is tried again at the next call and left as
// it is.

#include "app/features/log_upload/model/log_upload_types.h"
#include "app/infrastructure/logging/app_log.h"

#include <QHash>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace lintra {

class LocalLogUploadCompletionStore final : public LogUploadCompletionStore {
public:
    static constexpr std::size_t kMaxEntries = 4096;
    static constexpr std::size_t kMaxFileBytes = 4 << 20;

    struct Parts {
        std::function<QCoro::Task<QString>()> locateFile;  // "log_upload_confirmed.json" in the storage root
        std::function<QDateTime()> now;                    // the monotonic clock's now
        std::size_t maxEntries = kMaxEntries;
    };

    LocalLogUploadCompletionStore(AppLogger log, Parts parts) : log_(std::move(log)), parts_(std::move(parts)) {}  // "log.upload.state"

    QCoro::Task<bool> isConfirmed(QString contentName) override;
    QCoro::Task<bool> markConfirmed(QString contentName) override;

    // The entries in file order, after the first read.
    const std::vector<std::pair<QString, QString>>& entries() const { return entries_; }

private:
    QCoro::Task<> read();
    void trim();
    void index();
    bool write(const QString& path);

    AppLogger log_;
    Parts parts_;
    bool loaded_ = false;
    std::vector<std::pair<QString, QString>> entries_;  // name, UTC time text
    QHash<QString, std::size_t> at_;
};

}  // namespace lintra
