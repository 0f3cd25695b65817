#pragma once
// Where a device's takes go: one record folder per device session with its "session.json", the
// channel files inside it, private interim snapshots, and the descriptors the engine writes into.
// Recordings are speech: folders are 0700, files 0600, and no name is ever opened twice.

#include "media_engine/bindings/vexa_engine_bindings.h"
#include "platform/toolkit/scheduler.h"

#include <QDateTime>
#include <QString>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lintra::media {

// Where record folders and interim snapshots live. An empty record base means "<HOME>/vexame_audio";
// an empty interim folder means "<record base>/interim".
struct CapturePaths {
    std::string recordBase;
    std::string interimDir;
};

// The date-and-time identifiers of every name, in local time.
QString toSessionDateId(const QDateTime& t);    // yyyyMMdd
QString toSessionTimeId(const QDateTime& t);    // HHmm
QString toSessionSecondId(const QDateTime& t);  // ss
QString toFileTimeId(const QDateTime& t);       // HHmmss

// The tag of a device id in folder names: lower case, letters and digits only, at most the last 12.
std::optional<std::string> sanitizeTag(const std::string& deviceId);

// The record folder's metadata.
struct Session {
    std::string id;
    std::string path;
    std::int64_t createdAtUs = 0;  // wall clock, microseconds since the epoch
    std::int64_t channelCount = 0;
    std::optional<std::string> deviceName;
    std::optional<std::string> activeDeviceId;
    std::optional<std::string> formatId;
    std::optional<std::vector<int>> inputChannels;
    bool ended = false;

    nlohmann::ordered_json toJson() const;
};

// "2026-03-03T09:05:07.123" (six fractional digits when the microseconds are not zero), local time.
std::string isoLocal(std::int64_t wallUs);

struct Checkpoint {
    std::optional<std::string> deviceId;
    std::optional<bool> ended;
    std::optional<std::string> formatId;
    std::optional<std::vector<int>> inputChannels;
};

// A file that exists already at a name we meant to create.
class FileExistsError : public StateError {
public:
    using StateError::StateError;
};

// The record folder or a recording file cannot be made or written: the storage's fault, not the
// device's.
class StorageError : public StateError {
public:
    explicit StorageError(const std::string& what, int osError = 0) : StateError(what), osError_(osError) {}
    // The system's error number, 0 when none was given.
    int osError() const { return osError_; }
    // The folder refuses writes (read-only, or not ours to write), as opposed to a full disk or a
    // fault of the moment.
    bool unwritable() const;

private:
    int osError_ = 0;
};

class SessionManager {
public:
    SessionManager(std::optional<std::string> tag, CapturePaths paths, const Scheduler& clock);

    // "<HOME>/vexame_audio" unless configured; determined once.
    const std::string& basePath();
    Session startNewSession(const std::string& deviceId, std::int64_t channelCount,
                            std::optional<std::string> deviceName, std::optional<std::string> formatId,
                            std::optional<std::vector<int>> inputChannels);
    void markCheckpoint(const Checkpoint& change);
    // The device session is over: "ended": true, and the folder may be swept once no take is left.
    void endSession();
    const std::string& getCurrentSessionPath() const;
    const std::optional<Session>& current() const { return current_; }
    const std::optional<std::string>& tag() const { return tag_; }
    std::string interimDir();

private:
    void save();
    // Record folders of ended device sessions (this run's or earlier runs') whose takes all went.
    void sweepFoldersWithoutTakes(const std::string& base);

    std::optional<std::string> tag_;
    CapturePaths paths_;
    const Scheduler& clock_;
    std::optional<std::string> basePath_;
    std::optional<Session> current_;
};

class StorageService {
public:
    static StorageService forDevice(const std::string& deviceId, CapturePaths paths, const Scheduler& clock);

    bool hasActiveSession() const { return manager_.current().has_value(); }
    Session startNewSession(const std::string& deviceId, std::int64_t channelCount,
                            std::optional<std::string> deviceName, std::optional<std::string> formatId,
                            std::optional<std::vector<int>> inputChannels) {
        return manager_.startNewSession(deviceId, channelCount, std::move(deviceName), std::move(formatId),
                                        std::move(inputChannels));
    }
    void markCheckpoint(const Checkpoint& change) { manager_.markCheckpoint(change); }
    void endSession() { manager_.endSession(); }
    std::string getSessionDirectory() const;
    std::string ensureDirectoryExists() const;
    // "ch<channel + 1>_<yyyyMMdd>_<HHmmss>_<zzz>.<ext>"; "_<n>" before the extension when a file of
    // that name exists already, so a take that follows a short one never reuses its name.
    std::string generateFilename(int channelIndex, const std::string& extension) const;
    std::string getCapturePath(int channelIndex, const std::string& extension) const;
    // "<private folder>/vexame_interim_ch<channel>_<µs since the epoch>.ogg"; the folder is made 0700.
    std::string interimSnapshotPath(int channelIndex);
    SessionManager& manager() { return manager_; }

private:
    StorageService(std::optional<std::string> tag, CapturePaths paths, const Scheduler& clock)
        : manager_(std::move(tag), std::move(paths), clock), clock_(&clock) {}
    SessionManager manager_;
    const Scheduler* clock_;
};

// Descriptors of recording files: the application opens and closes them, the engine only writes.
class FileDescriptorService {
public:
    // Creates the parent folders (0700) and a new file (0600, close-on-exec). Never opens an existing
    // file: FileExistsError then.
    static int openForWriting(const std::string& path);
    // Closes the file if this service still holds the descriptor; nothing otherwise.
    static void release(int descriptor);
    static bool holds(int descriptor);
};

// Creates the folder and its missing parents; folders it creates are 0700.
void makePrivateDirs(const std::string& path);

}  // namespace lintra::media
