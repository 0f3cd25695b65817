/*
 * Remembers confirmed content names as pairs of name and time in entries_, with at_ as an index
 * from name to position. Both public calls first await read(), which fills the two members from
 * the JSON file. A confirmation then changes the pair in memory, trims the list to its limit and
 * rewrites the whole file. Failures there are logged and become a false answer instead of reaching
 * the caller.
 */
#include "app/features/log_upload/files/completion_store.h"

#include "app/domain/json/bounded_json.h"
#include "platform/files/regular_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace lintra {

QCoro::Task<> LocalLogUploadCompletionStore::read() {
    if (loaded_) co_return;
    QCoro::Task<QString> locating = parts_.locateFile();
    const QString path = co_await std::move(locating);
    // A file that is there but cannot be read stays as it is: the store is not read, answers
    // "not confirmed" and writes nothing until it can read it. A file that reads but holds no
    // store counts as empty, and the next confirmation replaces it.
    std::vector<std::pair<QString, QString>> entries;
    std::optional<QString> failure;
    // A pipe at the path would block this thread in open() for good; it is refused unopened.
    const FileRead read = readRegularFile(path, std::int64_t(kMaxFileBytes));
    // An oversized file takes the same path as malformed JSON: the failure is logged, the entries
    // stay empty and loaded_ is still set.
    if (read.fault == FileFault::tooLarge) {
        failure = read.message;
    } else if (read.fault != FileFault::missing) {
        if (!read.ok()) throw std::runtime_error(read.message.toStdString());
        const QByteArray& bytes = read.bytes;
        {
            const auto j = tryReadBoundedJson(std::string_view(bytes.constData(), bytes.size()),
                                              JsonReadLimits{kMaxFileBytes, 8});
            if (!j) {
                failure = QStringLiteral("not a readable JSON text");
            } else if (j->is_object()) {
                const auto confirmed = j->find("confirmed");
                // The names may sit under "confirmed" or directly in the top object, which is used
                // when that key is absent or null. A numeric "version" beside them is passed over,
                // since only text values become entries.
                const nlohmann::ordered_json& map = confirmed != j->end() && !confirmed->is_null() ? *confirmed : *j;
                if (map.is_object()) {
                    for (auto it = map.begin(); it != map.end(); ++it) {
                        if (it->is_string())
                            entries.emplace_back(QString::fromStdString(it.key()), QString::fromStdString(it->get<std::string>()));
                    }
                }
            }
        }
    }
    loaded_ = true;
    entries_ = std::move(entries);
    index();
    if (failure) log_.warn(QStringLiteral("failed to read upload completion state"), LogError::text_(*failure));
}

// at_ holds plain positions in entries_, so it must be rebuilt whenever that vector is replaced or
// its elements shift.
void LocalLogUploadCompletionStore::index() {
    at_.clear();
    for (std::size_t i = 0; i < entries_.size(); ++i) at_.insert(entries_[i].first, i);
}

QCoro::Task<bool> LocalLogUploadCompletionStore::isConfirmed(QString contentName) {
    if (contentName.isEmpty()) co_return false;
    std::exception_ptr failure;
    try {
        QCoro::Task<> reading = read();
        co_await std::move(reading);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        log_.warn(QStringLiteral("failed to read upload completion state"), LogError::of(failure));
        co_return false;
    }
    co_return at_.contains(contentName);
}

// Gives true only once the file is written, except for an empty name, which stores nothing. After
// a failed write the pair stays in memory, so a later write can still carry it.
QCoro::Task<bool> LocalLogUploadCompletionStore::markConfirmed(QString contentName) {
    if (contentName.isEmpty()) co_return true;
    std::exception_ptr failure;
    bool written = false;
    try {
        // Must come before the change: write() replaces the whole file and would otherwise drop
        // the earlier confirmations.
        QCoro::Task<> reading = read();
        co_await std::move(reading);
        const QString time = parts_.now().toUTC().toString(Qt::ISODateWithMs);
        if (auto it = at_.find(contentName); it != at_.end()) {
            entries_[*it].second = time;
        } else {
            entries_.emplace_back(contentName, time);
            at_.insert(contentName, entries_.size() - 1);
        }
        trim();
        QCoro::Task<QString> locating = parts_.locateFile();
        const QString path = co_await std::move(locating);
        written = write(path);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) log_.warn(QStringLiteral("failed to write upload completion state"), LogError::of(failure));
    else if (!written) log_.warn(QStringLiteral("failed to write upload completion state"));
    co_return written && !failure;
}

// Drops the pairs with the oldest times and leaves the rest in file order, which is why positions
// are sorted and not entries_ itself. With 5 pairs and a limit of 3, the first 2 positions in
// order are marked and the other 3 kept.
void LocalLogUploadCompletionStore::trim() {
    if (entries_.size() <= parts_.maxEntries) return;
    std::vector<std::size_t> order(entries_.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Text order is time order for what markConfirmed() stores, as it writes UTC in one ISO form.
    std::stable_sort(order.begin(), order.end(),
                     [this](std::size_t a, std::size_t b) { return entries_[a].second < entries_[b].second; });
    std::vector<bool> drop(entries_.size(), false);
    for (std::size_t i = 0; i < entries_.size() - parts_.maxEntries; ++i) drop[order[i]] = true;
    std::vector<std::pair<QString, QString>> kept;
    kept.reserve(parts_.maxEntries);
    for (std::size_t i = 0; i < entries_.size(); ++i)
        if (!drop[i]) kept.push_back(std::move(entries_[i]));
    entries_ = std::move(kept);
    index();
}

// Returns false only when the folder cannot be made; a failed file write throws, and
// markConfirmed() turns both into a warning.
bool LocalLogUploadCompletionStore::write(const QString& path) {
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
    nlohmann::ordered_json confirmed = nlohmann::ordered_json::object();
    for (const auto& [name, time] : entries_) confirmed[name.toStdString()] = time.toStdString();
    nlohmann::ordered_json doc = nlohmann::ordered_json::object();
    doc["version"] = 1;
    doc["confirmed"] = std::move(confirmed);
    const QByteArray bytes = QByteArray::fromStdString(doc.dump());
    const FileOutcome written = writeFileDurably(path, bytes, DurableWrite{.ownerOnly = true});
    if (!written.ok()) throw std::runtime_error(written.message.toStdString());
    return true;
}

}  // namespace lintra
