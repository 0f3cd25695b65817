#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

namespace lintra {

// A multipart/form-data body built in memory, parts in the order they were added.
class MultipartForm {
public:
    // A fresh random boundary.
    MultipartForm();
    explicit MultipartForm(QByteArray boundary) : boundary_(std::move(boundary)) {}

    void addField(const QString& name, const QString& value);
    void addFile(const QString& name, const QString& fileName, const QByteArray& contentType, QByteArray data);

    QByteArray encode() const;
    // "multipart/form-data; boundary=<boundary>".
    QByteArray contentType() const;
    const QByteArray& boundary() const { return boundary_; }

private:
    struct Part {
        QByteArray disposition;
        QByteArray contentType;
        QByteArray data;
    };
    QByteArray boundary_;
    std::vector<Part> parts_;
};

}  // namespace lintra
