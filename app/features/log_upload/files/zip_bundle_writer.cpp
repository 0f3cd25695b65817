/*
 * Turns one source file into an upload bundle: the bytes are read once, hashed as read, scrubbed
 * when the file is a log, packed with the diagnostics JSON in memory and written out under a
 * random name. Hashing comes before scrubbing, so the digest identifies the local source and not
 * the entry inside the zip. Scrubbing first masks tokens across the whole text, then goes line by
 * line, with JSON lines handled one string at a time. libzip is reached through a table loaded at
 * run time, and its failures become ZipWriteError.
 */
#include "app/features/log_upload/files/zip_bundle_writer.h"

#include "app/infrastructure/logging/secret_scrubber.h"
#include "platform/files/regular_file.h"
#include "platform/runtime_library/runtime_library.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <nlohmann/json.hpp>
#include <zip.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace lintra {

namespace {

[[noreturn]] void fail(const QString& what) { throw ZipWriteError(what.toStdString()); }

// libzip is opened when the first bundle is written, not linked: it and the cryptography library
// it needs are large to load and stay out of every start that uploads nothing.
#define LINTRA_ZIP_FUNCTIONS(X)                                                                                      \
    X(zip_close) X(zip_discard) X(zip_error_fini) X(zip_error_init) X(zip_error_strerror) X(zip_file_add)            \
    X(zip_open_from_source) X(zip_set_file_compression) X(zip_source_buffer_create) X(zip_source_buffer)             \
    X(zip_source_close) X(zip_source_free) X(zip_source_keep) X(zip_source_open) X(zip_source_read) X(zip_source_seek) \
    X(zip_source_tell) X(zip_strerror)

// A libzip function called below needs its name in the list above, since the table is built from
// that list.
LINTRA_RUNTIME_LIBRARY_TABLE(ZipLibrary, zipTable, "libzip.so.4", QStringLiteral("the zip library (libzip)"),
                             LINTRA_ZIP_FUNCTIONS)

const ZipLibrary& zipLib() {
    // A failed load leaves its reason in the table; checking it on each access turns it into a
    // ZipWriteError before a library function is called.
    const ZipLibrary& table = zipTable();
    if (!table.error.isEmpty()) fail(table.error);
    return table;
}
#undef LINTRA_ZIP_FUNCTIONS

QString zipErrorText(zip_error_t* e) { return QString::fromUtf8(zipLib().zip_error_strerror(e)); }

// With a last argument of 0 the source points at the caller's bytes without copying or freeing
// them. They are read during zip_close, so the array must stay alive and unchanged until then.
void addEntry(zip_t* za, const QString& name, const QByteArray& bytes) {
    zip_source_t* src = zipLib().zip_source_buffer(za, bytes.constData(), static_cast<zip_uint64_t>(bytes.size()), 0);
    if (!src) fail(QStringLiteral("zip source: ") + QString::fromUtf8(zipLib().zip_strerror(za)));
    const zip_int64_t index = zipLib().zip_file_add(za, name.toUtf8().constData(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    // The archive takes over the source only when the add succeeds; after a failed add it still
    // belongs to this function.
    if (index < 0) {
        zipLib().zip_source_free(src);
        fail(QStringLiteral("zip entry: ") + QString::fromUtf8(zipLib().zip_strerror(za)));
    }
    // Level 0 asks for deflate's default level, not for storing the bytes uncompressed.
    if (zipLib().zip_set_file_compression(za, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0) != 0)
        fail(QStringLiteral("zip compression: ") + QString::fromUtf8(zipLib().zip_strerror(za)));
}

// An exclusive new file: never an existing one and never through a link.
void writeNewFile(const QString& path, const QByteArray& bytes) {
    const FileOutcome written = writeFileDurably(path, bytes, DurableWrite{.ownerOnly = true});
    if (!written.ok()) fail(QStringLiteral("cannot write the bundle: ") + written.message);
}

}  // namespace

namespace {

// One JSON line with each string scrubbed in place and every other byte kept: numbers, ids and
// the line's shape stay as written, and a mask can never break the line's syntax.
QByteArray scrubJsonLine(const QByteArray& line) {
    QByteArray out;
    out.reserve(line.size());
    // The name also holds for array elements: in {"a":["x","y"]} both x and y are scrubbed as
    // values of a.
    QString key;  // the name the next value belongs to: the last one seen
    qsizetype i = 0;
    while (i < line.size()) {
        if (line[i] != '"') {
            out += line[i++];
            continue;
        }
        // A backslash takes the following byte with it, so an escaped quote does not end the
        // string: in "a\"b" the scan visits offsets 1, 2, 4 and stops at the closing quote at 5.
        // This relies on the line being valid JSON, which scrubLine checks first.
        qsizetype end = i + 1;
        while (end < line.size() && line[end] != '"') end += line[end] == '\\' ? 2 : 1;
        const QByteArray token = line.mid(i, end + 1 - i);
        i = end + 1;
        // A string is a name when a colon follows it. The blanks are only looked past: i stays
        // behind the token, so the loop copies them as written.
        qsizetype next = i;
        while (next < line.size() && (line[next] == ' ' || line[next] == '\t')) ++next;
        const QString text = QString::fromStdString(nlohmann::json::parse(token.toStdString()).get<std::string>());
        if (next < line.size() && line[next] == ':') {
            key = text;
            out += token;
            continue;
        }
        const QString scrubbed = scrubFieldForRemote(key, text);
        // An untouched string goes out as its original bytes, since encoding it again could change
        // how its escapes are spelled.
        if (scrubbed == text) {
            out += token;
        } else {
            // dump puts the quotes and escapes back; the replace handler substitutes invalid UTF-8
            // where the default would throw.
            out += QByteArray::fromStdString(
                nlohmann::json(scrubbed.toStdString()).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        }
    }
    return out;
}

QByteArray scrubLine(const QByteArray& line) {
    // A line that starts with anything else, a blank included, is scrubbed as plain text without
    // trying the JSON parser.
    const bool looksJson = !line.isEmpty() && (line.front() == '{' || line.front() == '[');
    if (looksJson && nlohmann::json::accept(line.constData(), line.constData() + line.size())) {
        try {
            return scrubJsonLine(line);
        } catch (const nlohmann::json::exception&) {
            // Accepted lines always decode; should one not, it is scrubbed as text below.
        }
    }
    return scrubForRemote(QString::fromUtf8(line)).toUtf8();
}

}  // namespace

QByteArray scrubLogText(const QByteArray& raw) {
    // A token wrapped over lines is whole only in the whole text; line by line it would go out in pieces.
    const QByteArray text = raw.contains('.') ? maskWrappedTokens(QString::fromUtf8(raw)).toUtf8() : raw;
    QByteArray out;
    out.reserve(text.size());
    qsizetype start = 0;
    while (start < text.size()) {
        // Newlines are copied as found: "a\nb" gives two lines with one newline between them, and
        // "a\n" ends after its newline with no empty line added.
        qsizetype end = text.indexOf('\n', start);
        const bool last = end < 0;
        if (last) end = text.size();
        out += scrubLine(text.mid(start, end - start));
        if (!last) out += '\n';
        start = end + 1;
    }
    return out;
}

QByteArray zipArchive(const QString& sourceEntryName, const QByteArray& sourceBytes, const QByteArray& debugInfoJson) {
    zip_error_t error;
    zipLib().zip_error_init(&error);
    zip_source_t* sink = zipLib().zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!sink) {
        const QString why = zipErrorText(&error);
        zipLib().zip_error_fini(&error);
        fail(QStringLiteral("zip buffer: ") + why);
    }
    // The archive consumes one reference to the sink when it closes. This extra one keeps the
    // buffer readable afterwards and is given back by the zip_source_free at the end.
    zipLib().zip_source_keep(sink);
    zip_t* za = zipLib().zip_open_from_source(sink, ZIP_TRUNCATE, &error);
    if (!za) {
        const QString why = zipErrorText(&error);
        zipLib().zip_error_fini(&error);
        zipLib().zip_source_free(sink);
        fail(QStringLiteral("zip open: ") + why);
    }
    zipLib().zip_error_fini(&error);
    try {
        addEntry(za, sourceEntryName, sourceBytes);
        addEntry(za, QStringLiteral("debug_info.json"), debugInfoJson);
    } catch (...) {
        zipLib().zip_discard(za);
        zipLib().zip_source_free(sink);
        throw;
    }
    // The entries are compressed and written into the sink here. A failed close leaves the archive
    // open, so it has to be discarded, and its error text must be copied before that frees it.
    if (zipLib().zip_close(za) != 0) {
        const QString why = QString::fromUtf8(zipLib().zip_strerror(za));
        zipLib().zip_discard(za);
        zipLib().zip_source_free(sink);
        fail(QStringLiteral("zip close: ") + why);
    }
    QByteArray out;
    if (zipLib().zip_source_open(sink) == 0) {
        zipLib().zip_source_seek(sink, 0, SEEK_END);
        const zip_int64_t size = zipLib().zip_source_tell(sink);
        zipLib().zip_source_seek(sink, 0, SEEK_SET);
        if (size > 0) {
            out.resize(static_cast<qsizetype>(size));
            const zip_int64_t got = zipLib().zip_source_read(sink, out.data(), static_cast<zip_uint64_t>(size));
            if (got != size) out.clear();
        }
        zipLib().zip_source_close(sink);
    }
    zipLib().zip_source_free(sink);
    // A sink that would not open, a size of zero and a short read all arrive here as an empty
    // array. An archive with two entries has at least its headers, so empty can only mean failure.
    if (out.isEmpty()) fail(QStringLiteral("zip archive is empty"));
    return out;
}

QString sha256OfFile(const QString& path) {
    QFile f;
    if (const FileOutcome opened = openRegularFile(path, kMaxSourceBytes, f); !opened.ok()) fail(opened.message);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&f)) fail(QStringLiteral("cannot hash ") + path);
    return QString::fromLatin1(hash.result().toHex());
}

WrittenBundle writeZipBundle(const QString& sourcePath, const QByteArray& debugInfoJson, const QString& privateFolder) {
    FileRead read = readRegularFile(sourcePath, kMaxSourceBytes);
    if (!read.ok()) fail(read.message);
    // One read serves both the digest and the archive, so they agree even if the log grows
    // meanwhile.
    const QByteArray raw = std::move(read.bytes);
    const QString digest = QString::fromLatin1(QCryptographicHash::hash(raw, QCryptographicHash::Sha256).toHex());
    const QFileInfo info(sourcePath);
    const bool isLog = info.suffix() == QLatin1String("log");
    const QByteArray archive = zipArchive(info.fileName(), isLog ? scrubLogText(raw) : raw, debugInfoJson);
    // Each number is padded to 16 hex digits, so 0x1f becomes fourteen zeros and 1f, and the name
    // is 32 digits long whatever was drawn.
    quint64 r[2];
    QRandomGenerator::system()->fillRange(r);
    const QString name = QString::number(r[0], 16).rightJustified(16, u'0') + QString::number(r[1], 16).rightJustified(16, u'0');
    const QString zipPath = privateFolder + QStringLiteral("/") + name + QStringLiteral(".zip");
    writeNewFile(zipPath, archive);
    return WrittenBundle{zipPath, digest};
}

}  // namespace lintra
