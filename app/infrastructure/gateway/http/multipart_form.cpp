/*
 * Collects form parts in memory and encodes them as one multipart/form-data body. The boundary is
 * drawn once, at construction, so the body from encode() and the header value from contentType()
 * agree when both come from the same form.
 */
#include "app/infrastructure/gateway/http/multipart_form.h"

#include <QRandomGenerator>

namespace lintra {

namespace {
// Quotes a name for a Content-Disposition parameter; line breaks and quotes cannot end the header.
QByteArray quoted(const QString& text) {
    QByteArray out = text.toUtf8();
    // Backslashes go first: done after the quotes, this step would double the backslash that
    // escapes a quote and leave the quote bare.
    out.replace('\\', "\\\\");
    out.replace('"', "\\\"");
    out.replace('\r', "%0D");
    out.replace('\n', "%0A");
    return '"' + out + '"';
}
}  // namespace

MultipartForm::MultipartForm() {
    QByteArray random(16, Qt::Uninitialized);
    // The 16 bytes are filled as four 32-bit words and give 32 hex digits.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(random.data()), random.size() / 4);
    boundary_ = QByteArrayLiteral("lintra-") + random.toHex();
}

void MultipartForm::addField(const QString& name, const QString& value) {
    parts_.push_back({QByteArrayLiteral("form-data; name=") + quoted(name), {}, value.toUtf8()});
}

void MultipartForm::addFile(const QString& name, const QString& fileName, const QByteArray& contentType,
                            QByteArray data) {
    parts_.push_back({QByteArrayLiteral("form-data; name=") + quoted(name) + "; filename=" + quoted(fileName),
                      contentType, std::move(data)});
}

QByteArray MultipartForm::encode() const {
    QByteArray out;
    for (const Part& p : parts_) {
        out += "--" + boundary_ + "\r\n";
        out += "Content-Disposition: " + p.disposition + "\r\n";
        if (!p.contentType.isEmpty()) out += "Content-Type: " + p.contentType + "\r\n";
        out += "\r\n";
        out += p.data;
        // This line break belongs to the delimiter that follows, not to the part's data.
        out += "\r\n";
    }
    out += "--" + boundary_ + "--\r\n";
    return out;
}

QByteArray MultipartForm::contentType() const { return QByteArrayLiteral("multipart/form-data; boundary=") + boundary_; }

}  // namespace lintra
