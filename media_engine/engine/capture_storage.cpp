#include "media_engine/engine/capture_storage.h"

#include "media_engine/utils/engine_console.h"
#include "media_engine/utils/flight_recorder.h"
#include "platform/files/regular_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace lintra::media {

namespace {

QDateTime localAt(std::int64_t wallUs) { return QDateTime::fromMSecsSinceEpoch(wallUs / 1000); }

std::string errnoText(int e) { return std::strerror(e); }

bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// mkdir of one folder, 0700; true when made, false when something is there already.
bool makeDir(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) == 0) return true;
    if (errno == EEXIST) return false;
    const int e = errno;
    throw StorageError("Could not create folder " + path + ": " + errnoText(e), e);
}

std::string ms3(std::int64_t wallUs) {
    const std::int64_t ms = (wallUs / 1000) % 1000;
    char buf[8];
    std::snprintf(buf, sizeof buf, "%03lld", static_cast<long long>(ms < 0 ? ms + 1000 : ms));
    return buf;
}

// Record folders a device session of this process still writes into; the sweep never touches them.
std::mutex liveFoldersMutex;
std::set<std::string>& liveFolders() {
    static std::set<std::string> folders;
    return folders;
}

bool isLive(const std::string& path) {
    const std::lock_guard lock(liveFoldersMutex);
    return liveFolders().count(path) > 0;
}

void setLive(const std::string& path, bool live) {
    const std::lock_guard lock(liveFoldersMutex);
    if (live)
        liveFolders().insert(path);
    else
        liveFolders().erase(path);
}

// The folder's metadata, and the temporary file a write of it cut short by a crash leaves.
bool isMetadataFile(const std::filesystem::path& name) {
    return name == "session.json" || name == "session.json.tmp";
}

// Removes a record folder that holds no take: nothing, or its "session.json" alone. Links and
// anything else in it keep the folder.
bool removeIfNoTakes(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(path, ec))) return false;
    for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::file_status st = it->symlink_status(ec);
        if (ec || !isMetadataFile(it->path().filename()) || !fs::is_regular_file(st)) return false;
    }
    if (ec) return false;
    fs::remove(fs::path(path) / "session.json", ec);
    fs::remove(fs::path(path) / "session.json.tmp", ec);
    return ::rmdir(path.c_str()) == 0;
}

}  // namespace

bool StorageError::unwritable() const { return osError_ == EROFS || osError_ == EACCES || osError_ == EPERM; }

QString toSessionDateId(const QDateTime& t) { return t.toString(QStringLiteral("yyyyMMdd")); }
QString toSessionTimeId(const QDateTime& t) { return t.toString(QStringLiteral("HHmm")); }
QString toSessionSecondId(const QDateTime& t) { return t.toString(QStringLiteral("ss")); }
QString toFileTimeId(const QDateTime& t) { return t.toString(QStringLiteral("HHmmss")); }

std::optional<std::string> sanitizeTag(const std::string& deviceId) {
    std::string kept;
    for (char c : deviceId) {
        const char l = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        if ((l >= 'a' && l <= 'z') || (l >= '0' && l <= '9')) kept.push_back(l);
    }
    if (kept.empty()) return std::nullopt;
    if (kept.size() <= 12) return kept;
    return kept.substr(kept.size() - 12);
}

std::string isoLocal(std::int64_t wallUs) {
    const QDateTime t = localAt(wallUs);
    std::string out = t.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toStdString();
    const std::int64_t us = ((wallUs % 1'000'000) + 1'000'000) % 1'000'000;
    char buf[16];
    if (us % 1000 != 0) {
        std::snprintf(buf, sizeof buf, ".%06lld", static_cast<long long>(us));
    } else {
        std::snprintf(buf, sizeof buf, ".%03lld", static_cast<long long>(us / 1000));
    }
    return out + buf;
}

nlohmann::ordered_json Session::toJson() const {
    nlohmann::ordered_json j;
    j["id"] = id;
    j["path"] = path;
    j["createdAt"] = isoLocal(createdAtUs);
    j["name"] = nullptr;
    j["channelCount"] = channelCount;
    j["deviceName"] = deviceName ? nlohmann::ordered_json(*deviceName) : nlohmann::ordered_json(nullptr);
    j["traceId"] = "";
    j["activeDeviceId"] = activeDeviceId ? nlohmann::ordered_json(*activeDeviceId) : nlohmann::ordered_json(nullptr);
    j["formatId"] = formatId ? nlohmann::ordered_json(*formatId) : nlohmann::ordered_json(nullptr);
    j["inputChannels"] = inputChannels ? nlohmann::ordered_json(*inputChannels) : nlohmann::ordered_json(nullptr);
    j["ended"] = ended;
    return j;
}

void makePrivateDirs(const std::string& path) {
    if (path.empty()) return;
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        makeDir(path.substr(0, slash));
    }
    makeDir(path);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) throw StorageError("Could not create folder " + path);
}

SessionManager::SessionManager(std::optional<std::string> tag, CapturePaths paths, const Scheduler& clock)
    : tag_(std::move(tag)), paths_(std::move(paths)), clock_(clock) {}

const std::string& SessionManager::basePath() {
    if (!basePath_) {
        if (!paths_.recordBase.empty()) {
            basePath_ = paths_.recordBase;
        } else {
            const char* home = std::getenv("HOME");
            if (!home || !*home) throw StateError("HOME not available for macOS session path");
            basePath_ = std::string(home) + "/vexame_audio";
        }
    }
    return *basePath_;
}

std::string SessionManager::interimDir() {
    return paths_.interimDir.empty() ? basePath() + "/interim" : paths_.interimDir;
}

Session SessionManager::startNewSession(const std::string& deviceId, std::int64_t channelCount,
                                        std::optional<std::string> deviceName, std::optional<std::string> formatId,
                                        std::optional<std::vector<int>> inputChannels) {
    const std::int64_t nowUs = clock_.wallUs();
    const QDateTime now = localAt(nowUs);
    std::string id = "record_" + toSessionDateId(now).toStdString() + "_" + toSessionTimeId(now).toStdString();
    if (tag_) id += "_" + *tag_;
    const std::string base = basePath();
    FlightSpan span = FlightRecorder::instance().startSpan(
        "storage.start_session",
        {{"session.id", id}, {"session.channel_count", channelCount}, {"session.device_name", deviceName.value_or("")}});
    makePrivateDirs(base);
    ::chmod(base.c_str(), 0700);
    sweepFoldersWithoutTakes(base);
    std::string path = base + "/" + id;
    // Creating the folder is the check: two devices whose tags collide in the same second never
    // share a folder (and so never a "session.json").
    if (!makeDir(path)) {
        printLine("SessionManager: Session directory already exists: " + path);
        id += "_" + toSessionSecondId(now).toStdString();
        path = base + "/" + id;
        if (!makeDir(path)) {
            const std::string stem = id + "_" + ms3(nowUs);
            id = stem;
            path = base + "/" + id;
            for (int n = 2; !makeDir(path); ++n) {
                if (n > 999) throw StorageError("Could not create a record folder under " + base);
                id = stem + "_" + std::to_string(n);
                path = base + "/" + id;
            }
        }
    }
    setLive(path, true);
    Session s;
    s.id = id;
    s.path = path;
    s.createdAtUs = nowUs;
    s.channelCount = channelCount;
    s.deviceName = std::move(deviceName);
    s.activeDeviceId = deviceId;
    s.formatId = std::move(formatId);
    s.inputChannels = std::move(inputChannels);
    s.ended = false;
    current_ = s;
    save();
    printLine("SessionManager: Started new session: " + id);
    printLine("SessionManager: Session path: " + path);
    span.setStatus();
    span.end();
    return s;
}

void SessionManager::markCheckpoint(const Checkpoint& change) {
    if (!current_) return;
    Session next = *current_;
    if (change.deviceId) next.activeDeviceId = change.deviceId;
    if (change.ended) next.ended = *change.ended;
    if (change.formatId) next.formatId = change.formatId;
    if (change.inputChannels) next.inputChannels = change.inputChannels;
    current_ = std::move(next);
    save();
}

void SessionManager::endSession() {
    if (!current_) return;
    markCheckpoint(Checkpoint{std::nullopt, true, std::nullopt, std::nullopt});
    // The folder stays with its ended metadata; the next start sweeps it when no take is left in it.
    setLive(current_->path, false);
}

void SessionManager::sweepFoldersWithoutTakes(const std::string& base) {
    namespace fs = std::filesystem;
    std::error_code ec;
    std::vector<std::string> candidates;
    for (fs::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.rfind("record_", 0) == 0) candidates.push_back(name);
    }
    for (const std::string& name : candidates) {
        const std::string path = base + "/" + name;
        if (!isLive(path) && removeIfNoTakes(path)) printLine("SessionManager: Removed record folder without takes: " + name);
    }
}

const std::string& SessionManager::getCurrentSessionPath() const {
    if (!current_) throw StateError("No active session. Call startNewSession() first.");
    return current_->path;
}

void SessionManager::save() {
    const std::string file = current_->path + "/session.json";
    // Replaced whole, never truncated in place: a full disk leaves the last metadata as it was.
    const std::string text = current_->toJson().dump(2);
    const FileOutcome written = writeFileDurably(QString::fromStdString(file), QByteArrayView(text.data(), qsizetype(text.size())),
                                                 DurableWrite{.ownerOnly = true});
    if (written.ok())
        printLine("SessionManager: Saved metadata to " + file);
    else
        printLine("SessionManager: Failed to save metadata: " + written.message.toStdString());
}

StorageService StorageService::forDevice(const std::string& deviceId, CapturePaths paths, const Scheduler& clock) {
    return StorageService(sanitizeTag(deviceId), std::move(paths), clock);
}

std::string StorageService::getSessionDirectory() const {
    if (!manager_.current()) throw StateError("No active session");
    return manager_.current()->path;
}

std::string StorageService::ensureDirectoryExists() const {
    const std::string dir = getSessionDirectory();
    makePrivateDirs(dir);
    return dir;
}

std::string StorageService::generateFilename(int channelIndex, const std::string& extension) const {
    const std::int64_t nowUs = clock_->wallUs();
    const QDateTime now = localAt(nowUs);
    return "ch" + std::to_string(channelIndex + 1) + "_" + toSessionDateId(now).toStdString() + "_" +
           toFileTimeId(now).toStdString() + "_" + ms3(nowUs) + "." + extension;
}

std::string StorageService::getCapturePath(int channelIndex, const std::string& extension) const {
    const std::string dir = getSessionDirectory();
    const std::string name = generateFilename(channelIndex, extension);
    std::string path = dir + "/" + name;
    const std::string stem = path.substr(0, path.size() - extension.size() - 1);
    for (int n = 2; exists(path); ++n) path = stem + "_" + std::to_string(n) + "." + extension;
    return path;
}

std::string StorageService::interimSnapshotPath(int channelIndex) {
    const std::string dir = manager_.interimDir();
    makePrivateDirs(dir);
    struct stat st {};
    // A folder planted by someone else, or made readable to others, is not private.
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
        (st.st_mode & 0077) != 0) {
        throw StateError("Interim folder is not private: " + dir);
    }
    // Back-to-back snapshots within one microsecond, or a name someone planted, take the next stamp.
    std::int64_t stamp = clock_->wallUs();
    std::string path;
    do {
        path = dir + "/vexame_interim_ch" + std::to_string(channelIndex) + "_" + std::to_string(stamp++) + ".ogg";
    } while (exists(path));
    return path;
}

namespace {
std::mutex& fdMutex() {
    static std::mutex m;
    return m;
}
// The process's open recording descriptors: a process resource, keyed by the number the system
// keeps unique while the file is open.
std::set<int>& openFiles() {
    static std::set<int> s;
    return s;
}
}  // namespace

int FileDescriptorService::openForWriting(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0) makePrivateDirs(path.substr(0, slash));
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int e = errno;
        if (e == EEXIST) throw FileExistsError("Recording file exists already: " + path);
        throw StorageError("Could not obtain a file descriptor from the open file " + path + " (" + errnoText(e) +
                               "): the engine cannot write the recording",
                           e);
    }
    if (fd <= 0) {
        throw StateError("Invalid file descriptor " + std::to_string(fd) +
                         ": refusing to hand it to the engine's writer");
    }
    std::lock_guard lock(fdMutex());
    openFiles().insert(fd);
    return fd;
}

void FileDescriptorService::release(int descriptor) {
    {
        std::lock_guard lock(fdMutex());
        if (!openFiles().erase(descriptor)) return;
    }
    ::close(descriptor);
}

bool FileDescriptorService::holds(int descriptor) {
    std::lock_guard lock(fdMutex());
    return openFiles().count(descriptor) > 0;
}

}  // namespace lintra::media
