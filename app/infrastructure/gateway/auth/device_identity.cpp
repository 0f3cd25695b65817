/*
 * Finds or makes the device's identifier and brings its copies into line. The vault asks its
 * cache, the identity file, the keychain and the backup in turn, and draws random digits only when
 * all of them are empty; whichever source answers is copied to the others. After an attempt to
 * write the file it is read again, because another process may have put its own identifier there
 * first, and the file's content wins. File failures count as absence, while exceptions from the
 * secret store or the backup reach the caller.
 */
#include "app/infrastructure/gateway/auth/device_identity.h"

#include "platform/files/regular_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <nlohmann/json.hpp>

#include <array>
#include <cstdio>
#include <unistd.h>

namespace lintra {

namespace {
// {"device_pubkey": "<64 hex digits>"}
constexpr std::int64_t kMaxIdentityBytes = 64 << 10;
}  // namespace

QString generateDevicePubkeyHex() {
    // Eight words of four bytes make the 32 bytes, and so 64 digits.
    std::array<quint32, 8> words{};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    QByteArray bytes(reinterpret_cast<const char*>(words.data()), 32);
    return QString::fromLatin1(bytes.toHex());
}

namespace {

QCoro::Task<QString> identityPathUnder(std::shared_ptr<const AppStoragePaths> paths) {
    const QString dir = co_await paths->deviceIdentityDir();
    co_return QDir(dir).filePath(QString::fromLatin1(FileDeviceIdentity::kFileName));
}

std::optional<QString> parseIdentity(const QByteArray& text) {
    const QByteArray trimmed = text.trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    // With exceptions turned off, malformed text gives a discarded value, which is not an object
    // and so ends in the next check.
    const auto j = nlohmann::json::parse(trimmed.constData(), trimmed.constData() + trimmed.size(), nullptr, false);
    if (!j.is_object()) return std::nullopt;
    auto it = j.find("device_pubkey");
    if (it == j.end() || !it->is_string()) return std::nullopt;
    const QString id = QString::fromStdString(it->get<std::string>());
    if (id.isEmpty()) return std::nullopt;
    return id;
}

bool writeAtomically(const QString& path, const QByteArray& content) {
    // The directory may not exist yet, and the temporary file needs it as well.
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
    // Both engines of a run may write it at once: each through a temporary file of its own.
    const QString suffix = QStringLiteral(".tmp.") + QString::number(QCoreApplication::applicationPid());
    return writeFileDurably(path, content, DurableWrite{.ownerOnly = true, .temporarySuffix = suffix}).ok();
}

}  // namespace

FileDeviceIdentity::FileDeviceIdentity(QString path)
    : resolve_([path = std::move(path)]() -> QCoro::Task<QString> { co_return path; }) {}

QCoro::Task<std::optional<QString>> FileDeviceIdentity::path() {
    try {
        QString p = co_await resolve_();
        co_return std::optional<QString>(std::move(p));
    } catch (...) {
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<QString>> FileDeviceIdentity::read() {
    const std::optional<QString> p = co_await path();
    if (!p) co_return std::nullopt;
    const FileRead f = readRegularFile(*p, kMaxIdentityBytes);
    if (!f.ok()) co_return std::nullopt;
    co_return parseIdentity(f.bytes);
}

QCoro::Task<> FileDeviceIdentity::writeIfAbsent(QString identifier) {
    // read() also finds nothing in a file without a usable identifier, so such a file is replaced,
    // not kept.
    if (co_await read()) co_return;
    const std::optional<QString> p = co_await path();
    if (!p) co_return;
    nlohmann::ordered_json j = {{"device_pubkey", identifier.toStdString()}};
    // The result is dropped on purpose of the silent contract; callers learn what the file holds
    // by reading it again.
    writeAtomically(*p, QByteArray::fromStdString(j.dump()));
}

FileDeviceIdentity defaultDeviceIdentityFile(std::shared_ptr<const AppStoragePaths> paths) {
    // The pointer is captured, then passed by value into the coroutine's frame, so the paths
    // object lives as long as either needs it.
    return FileDeviceIdentity(std::function<QCoro::Task<QString>()>([paths] { return identityPathUnder(paths); }));
}

QCoro::Task<QString> KeychainDeviceKeyVault::obtainPubkeyHex() {
    // Copies: co_return moves from the lvalue it is given, and the cache must keep its value.
    if (cached_) {
        QString id = *cached_;
        co_return id;
    }
    const QString key = QString::fromLatin1(kPubkeyKey);
    auto secrets = secrets_;
    auto backup = backup_;

    if (const std::optional<QString> fromFile = co_await file_.read()) {
        // The file's identifier replaces whatever the keychain holds. The cache is set only after
        // both copies are made, so if one throws, the next call starts over.
        co_await secrets->write(key, *fromFile);
        co_await backup->remember(*fromFile);
        cached_ = fromFile;
        co_return *fromFile;
    }

    const std::optional<QString> fromKeychain = co_await secrets->read(key);
    if (fromKeychain && !fromKeychain->isEmpty()) {
        co_await file_.writeIfAbsent(*fromKeychain);
        co_await backup->remember(*fromKeychain);
        const std::optional<QString> settled = co_await file_.read();
        // If the file could not be written, the second read finds nothing and the keychain's
        // identifier stands.
        const QString id = settled.value_or(*fromKeychain);
        cached_ = id;
        co_return id;
    }

    const std::optional<QString> restored = co_await backup->restore();
    if (restored && !restored->isEmpty()) {
        co_await file_.writeIfAbsent(*restored);
        co_await secrets->write(key, *restored);
        const std::optional<QString> settled = co_await file_.read();
        const QString id = settled.value_or(*restored);
        cached_ = id;
        co_return id;
    }

    const QString fresh = generateDevicePubkeyHex();
    co_await file_.writeIfAbsent(fresh);
    const std::optional<QString> settled = co_await file_.read();
    // Suppose this process drew B while another had already stored A: the read gives A, and A, not
    // B, goes to the keychain, the backup and the cache. Storing `fresh` before this read could
    // leave the copies disagreeing.
    const QString chosen = settled.value_or(fresh);
    co_await secrets->write(key, chosen);
    co_await backup->remember(chosen);
    cached_ = chosen;
    co_return chosen;
}

}  // namespace lintra
