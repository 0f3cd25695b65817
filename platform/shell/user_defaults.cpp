/*
 * Keeps settings as text in memory, looking first among the stored values and then among the
 * registered defaults; the file-backed form also mirrors the stored ones to an INI file.
 * Construction reads that file once and splits it into the [General] values and the lines of other
 * groups, and a later change rebuilds the whole file from these two. Defaults stay out of the
 * file. Escaping and unescaping work as pairs, so a change to one side alone makes existing files
 * read back differently.
 */
#include "platform/shell/user_defaults.h"

#include "platform/files/regular_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>

namespace lintra {

std::optional<QString> MemoryUserDefaults::string(const QString& key) const {
    if (auto it = values_.find(key); it != values_.end()) return it->second;
    if (auto it = defaults_.find(key); it != defaults_.end()) return it->second;
    return std::nullopt;
}

namespace {

// A settings file of ours holds a handful of short lines.
constexpr std::int64_t kMaxIniBytes = 1 << 20;

const char kHex[] = "0123456789ABCDEF";

bool plainKeyChar(char16_t ch) {
    return (ch >= u'a' && ch <= u'z') || (ch >= u'A' && ch <= u'Z') || (ch >= u'0' && ch <= u'9') || ch == u'_' ||
           ch == u'-' || ch == u'.';
}

// A slash becomes a backslash, so a real backslash has to go out as %5C. Other characters up to
// 0xFF take two hex digits and higher ones four: "a/b c" is written a\b%20c, and the euro sign
// %U20AC.
void escapeKey(const QString& key, QByteArray& out) {
    for (const QChar c : key) {
        const char16_t ch = c.unicode();
        if (ch == u'/') {
            out += '\\';
        } else if (plainKeyChar(ch)) {
            out += char(ch);
        } else if (ch <= 0xFF) {
            out += '%';
            out += kHex[ch / 16];
            out += kHex[ch % 16];
        } else {
            out += "%U";
            for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(ch >> shift) & 0xF];
        }
    }
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

QString unescapeKey(QByteArrayView key) {
    QString out;
    for (qsizetype i = 0; i < key.size(); ++i) {
        const char c = key[i];
        if (c == '\\') {
            out += u'/';
        } else if (c == '%' && i + 5 < key.size() && key[i + 1] == 'U') {
            char16_t v = 0;
            bool good = true;
            for (int k = 2; k < 6; ++k) {
                const int h = hexValue(key[i + k]);
                good = good && h >= 0;
                v = char16_t(v * 16 + std::max(h, 0));
            }
            // With a bad digit among the four, only the percent sign is taken here; the U and what
            // follows are then read as ordinary characters.
            if (!good) {
                out += u'%';
                continue;
            }
            out += QChar(v);
            // Five more characters were used up, and the loop's own step passes the sixth.
            i += 5;
        } else if (c == '%' && i + 2 < key.size() && hexValue(key[i + 1]) >= 0 && hexValue(key[i + 2]) >= 0) {
            out += QChar(char16_t(hexValue(key[i + 1]) * 16 + hexValue(key[i + 2])));
            i += 2;
        } else {
            out += QLatin1Char(c);
        }
    }
    return out;
}

void escapeValue(QString value, QByteArray& out) {
    // A single leading @ marks a variant to the reader, so a text that starts with one gets a
    // second: "@home" is kept as "@@home", and reading drops the first again.
    if (value.startsWith(u'@')) value.prepend(u'@');
    const qsizetype start = out.size();
    bool quotes = false;
    bool escapeNextIfHex = false;
    for (const QChar c : value) {
        const char16_t ch = c.unicode();
        if (ch == u';' || ch == u',' || ch == u'=') quotes = true;
        // The reader takes as many hex digits as follow \x, so a literal digit or letter a to f
        // right after such an escape would be swallowed. It is written as an escape too: character
        // 1 followed by "a" gives \x1\x61. The flag stays set, as the next character runs the same
        // risk.
        if (escapeNextIfHex && ch < 0x80 && hexValue(char(ch)) >= 0) {
            out += "\\x" + QByteArray::number(int(ch), 16);
            continue;
        }
        escapeNextIfHex = false;
        switch (ch) {
            case u'\0': out += "\\0"; escapeNextIfHex = true; break;
            case u'\a': out += "\\a"; break;
            case u'\b': out += "\\b"; break;
            case u'\f': out += "\\f"; break;
            case u'\n': out += "\\n"; break;
            case u'\r': out += "\\r"; break;
            case u'\t': out += "\\t"; break;
            case u'\v': out += "\\v"; break;
            case u'"': out += "\\\""; break;
            case u'\\': out += "\\\\"; break;
            default:
                if (ch <= 0x1F) {
                    out += "\\x" + QByteArray::number(int(ch), 16);
                    escapeNextIfHex = true;
                } else {
                    out += QString(c).toUtf8();
                }
        }
    }
    // The reader trims blanks at both ends unless they are quoted, and takes a bare comma for a
    // list. The size check keeps an empty value from being indexed.
    if (quotes || (start < out.size() && (out.at(start) == ' ' || out.back() == ' '))) {
        out.insert(start, '"');
        out += '"';
    }
}

// A plain text value, or nothing for a list (an unquoted comma) or a variant ("@Variant(...)").
std::optional<QString> unescapeValue(QByteArrayView raw) {
    QByteArray text;
    bool quoted = false;
    qsizetype lastKept = -1;  // the end of what is not trailing blank space outside quotes
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c == '"') {
            quoted = !quoted;
            // Everything up to a quote counts as kept, so blanks just before a closing quote
            // survive the final cut.
            lastKept = text.size();
            continue;
        }
        if (!quoted && c == ',') return std::nullopt;
        if (!quoted && (c == ' ' || c == '\t')) {
            // Leading blanks are dropped. Later ones are added without moving lastKept, so they
            // stay only if something follows: "a b" with two trailing blanks is five bytes long,
            // lastKept is 3, and the cut leaves "a b".
            if (!text.isEmpty()) text += c;
            continue;
        }
        if (c == '\\' && i + 1 < raw.size()) {
            const char e = raw[++i];
            switch (e) {
                case 'a': text += '\a'; break;
                case 'b': text += '\b'; break;
                case 'f': text += '\f'; break;
                case 'n': text += '\n'; break;
                case 'r': text += '\r'; break;
                case 't': text += '\t'; break;
                case 'v': text += '\v'; break;
                case 'x': {
                    int v = 0;
                    while (i + 1 < raw.size() && hexValue(raw[i + 1]) >= 0) v = v * 16 + hexValue(raw[++i]);
                    text += QString(QChar(char16_t(v))).toUtf8();
                    break;
                }
                default:
                    if (e >= '0' && e <= '7') {
                        int v = e - '0';
                        while (i + 1 < raw.size() && raw[i + 1] >= '0' && raw[i + 1] <= '7') v = v * 8 + (raw[++i] - '0');
                        text += QString(QChar(char16_t(v))).toUtf8();
                    } else {
                        text += e;  // \" \' \? \\ and the rest as themselves
                    }
            }
            lastKept = text.size();
            continue;
        }
        text += c;
        lastKept = text.size();
    }
    // lastKept is still -1 when nothing was kept, which gives an empty text.
    text.truncate(std::max<qsizetype>(lastKept, 0));
    QString value = QString::fromUtf8(text);
    if (value.startsWith(QLatin1String("@@"))) return value.mid(1);
    if (value.startsWith(u'@')) return std::nullopt;
    return value;
}

}  // namespace

QByteArray iniText(const std::map<QString, QString>& values, const QByteArray& otherGroups) {
    QByteArray out;
    if (!values.empty()) {
        out += "[General]\n";
        // The map is sorted by key, so equal values give the same text whatever order they were
        // set in.
        for (const auto& [key, value] : values) {
            escapeKey(key, out);
            out += '=';
            escapeValue(value, out);
            out += '\n';
        }
    }
    if (!otherGroups.isEmpty()) {
        if (!out.isEmpty()) out += '\n';
        out += otherGroups;
        if (!out.endsWith('\n')) out += '\n';
    }
    return out;
}

std::map<QString, QString> iniValues(const QByteArray& text, QByteArray* otherGroups) {
    std::map<QString, QString> out;
    // Keys ahead of the first section header count as [General].
    bool general = true;
    for (const QByteArray& rawLine : text.split('\n')) {
        const QByteArray line = rawLine.trimmed();
        if (line.startsWith('[') && line.endsWith(']')) {
            // The name is unescaped before it is compared, and case is ignored. "[%General]" does
            // not match, since %Ge is no hex escape, and so stays among the other groups.
            general = unescapeKey(QByteArrayView(line).sliced(1, line.size() - 2)).compare(u"general", Qt::CaseInsensitive) == 0;
            if (!general && otherGroups) *otherGroups += line + '\n';
            continue;
        }
        if (!general) {
            // The raw line is passed on rather than the trimmed one, which keeps its indentation;
            // blank lines are dropped.
            if (otherGroups && !line.isEmpty()) *otherGroups += rawLine + '\n';
            continue;
        }
        if (line.isEmpty() || line.startsWith(';') || line.startsWith('#')) continue;
        const qsizetype eq = line.indexOf('=');
        if (eq <= 0) continue;
        const QString key = unescapeKey(QByteArrayView(line).first(eq).trimmed());
        // The last readable value of a repeated key wins; an unreadable one leaves an earlier
        // value in place.
        if (auto value = unescapeValue(QByteArrayView(line).sliced(eq + 1).trimmed())) out[key] = std::move(*value);
    }
    return out;
}

SettingsUserDefaults::SettingsUserDefaults(const QString& path) {
    path_ = path.isEmpty() ? QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
                                 .filePath(QCoreApplication::organizationName().isEmpty()
                                               ? QCoreApplication::applicationName() + QStringLiteral(".conf")
                                               : QCoreApplication::organizationName() + u'/' +
                                                     QCoreApplication::applicationName() + QStringLiteral(".conf"))
                           : path;
    // A pipe at the path would block the start for good, a device would never end: refused
    // unopened, and the values live for this run only.
    const FileRead read = readRegularFile(path_, kMaxIniBytes);
    // A missing file is the normal first run: the path stays set, and the first change creates the
    // file.
    if (read.fault == FileFault::missing) return;
    if (!read.ok()) {
        qWarning("shell settings: %s; settings are kept for this run only", qPrintable(read.message));
        // An empty path turns write() off. Otherwise the next change would replace a file that
        // could not be read with this run's few values.
        path_.clear();
        return;
    }
    values_ = iniValues(read.bytes, &otherGroups_);
}

SettingsUserDefaults::~SettingsUserDefaults() = default;

std::optional<QString> SettingsUserDefaults::string(const QString& key) const {
    if (auto it = values_.find(key); it != values_.end()) return it->second;
    if (auto it = defaults_.find(key); it != defaults_.end()) return it->second;
    return std::nullopt;
}

void SettingsUserDefaults::setString(const QString& key, const QString& value) {
    values_[key] = value;
    write();
}

void SettingsUserDefaults::remove(const QString& key) {
    // Removing a key that is not stored touches no file. After a real removal, a registered
    // default for the key shows through again.
    if (values_.erase(key) == 0) return;
    write();
}

void SettingsUserDefaults::write() {
    if (path_.isEmpty()) return;
    const QString folder = QFileInfo(path_).absolutePath();
    if (!QDir().mkpath(folder)) {
        qWarning("shell settings: cannot create the folder %s; kept for this run", qPrintable(folder));
        return;
    }
    // The text is built from all values in memory, so a change whose write failed earlier goes out
    // with this one.
    if (const FileOutcome written = writeFileDurably(path_, iniText(values_, otherGroups_), DurableWrite{.ownerOnly = true});
        !written.ok())
        qWarning("shell settings: %s; kept for this run", qPrintable(written.message));
}

}  // namespace lintra
