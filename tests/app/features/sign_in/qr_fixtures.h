#pragma once
// QR pictures made at test time: the code from qrencode, placed on a canvas of any size.

#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

#include <gtest/gtest.h>

namespace lintra::test {

// One pixel per module, a quiet zone of four.
inline QImage qrModules(const QString& payload) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("qr.png"));
    QProcess p;
    p.start(QStringLiteral(QRENCODE), {QStringLiteral("-s"), QStringLiteral("1"), QStringLiteral("-m"), QStringLiteral("4"),
                                       QStringLiteral("-o"), file, payload});
    EXPECT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    QImage img(file);
    EXPECT_FALSE(img.isNull());
    return img;
}

// A barcode of another kind, for the QR-only reader to ignore.
inline QImage dataMatrixModules(const QString& payload) {
    ZXing::MultiFormatWriter writer(ZXing::BarcodeFormat::DataMatrix);
    writer.setMargin(2);
    const ZXing::BitMatrix m = writer.encode(payload.toStdWString(), 0, 0);
    QImage img(m.width(), m.height(), QImage::Format_RGB32);
    for (int y = 0; y < m.height(); ++y)
        for (int x = 0; x < m.width(); ++x) img.setPixel(x, y, m.get(x, y) ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
    return img;
}

// The code `side` pixels wide in the middle of a white canvas.
inline QImage onCanvas(const QImage& code, QSize canvas, int side) {
    QImage out(canvas, QImage::Format_RGB32);
    out.fill(Qt::white);
    QPainter p(&out);
    const QImage big = code.scaled(side, side, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    p.drawImage((canvas.width() - side) / 2, (canvas.height() - side) / 2, big);
    return out;
}

}  // namespace lintra::test
