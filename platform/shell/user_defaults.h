#pragma once
// The shell's small per-user flags (full-screen memory, the open audience window, its saved
// frame): text values under plain keys, kept as the application's Qt settings.

#include <QString>

#include <map>
#include <memory>
#include <optional>

namespace lintra {

class UserDefaults {
public:
    virtual ~UserDefaults() = default;
    // A value stored by the user wins over a registered default.
    virtual std::optional<QString> string(const QString& key) const = 0;
    virtual void setString(const QString& key, const QString& value) = 0;
    virtual void remove(const QString& key) = 0;
    virtual void registerDefault(const QString& key, const QString& value) = 0;
};

// Kept in memory only: tests, and runs that must not touch the user's files.
class MemoryUserDefaults final : public UserDefaults {
public:
    std::optional<QString> string(const QString& key) const override;
    void setString(const QString& key, const QString& value) override { values_[key] = value; }
    void remove(const QString& key) override { values_.erase(key); }
    void registerDefault(const QString& key, const QString& value) override { defaults_[key] = value; }
    bool contains(const QString& key) const { return values_.count(key) != 0; }

private:
    std::map<QString, QString> values_;
    std::map<QString, QString> defaults_;
};

// The application's Qt settings file (INI, as QSettings reads and writes it); a path of its own
// when given. Every change is written at once through the durable write, so a crash or a full
// disk loses nothing that was there; a write that fails keeps the value for the run and is tried
// again with the next change. Where the file is there but no regular file (a pipe would block the
// start for good), the values are kept in memory for the run.
class SettingsUserDefaults final : public UserDefaults {
public:
    explicit SettingsUserDefaults(const QString& path = {});
    ~SettingsUserDefaults() override;
    std::optional<QString> string(const QString& key) const override;
    void setString(const QString& key, const QString& value) override;
    void remove(const QString& key) override;
    void registerDefault(const QString& key, const QString& value) override { defaults_[key] = value; }

private:
    void write();

    QString path_;  // empty: in memory only
    std::map<QString, QString> values_;
    // Lines of the file's other groups, kept as they were.
    QByteArray otherGroups_;
    std::map<QString, QString> defaults_;
};

// The file's text for `values` under [General], with Qt's escapes for keys and values, and the
// reverse; what is not a plain text value (a list, a variant) is left out of the map.
QByteArray iniText(const std::map<QString, QString>& values, const QByteArray& otherGroups = {});
std::map<QString, QString> iniValues(const QByteArray& text, QByteArray* otherGroups = nullptr);

}  // namespace lintra
