/*
 * Turns a camera frame or a picture file into the text of a QR code. A frame is cut to a centred
 * square of luminance bytes; a file is sized from its header, then refused or scaled down and read
 * as RGB. Both ways meet in baseHints() and standardQrText(), so a code is accepted by the same
 * rules wherever it comes from. No state is kept between calls.
 */
#include "app/features/sign_in/qr_decode.h"

#include <QImageReader>

#include <ZXing/ReadBarcode.h>

#include <cmath>
#include <cstring>

namespace lintra {

namespace {

ZXing::DecodeHints baseHints() {
    ZXing::DecodeHints h;
    h.setFormats(ZXing::BarcodeFormat::QRCode);
    h.setTryHarder(true);
    h.setTryRotate(false);
    h.setTryDownscale(false);
    // Several symbols are asked for because standardQrText() skips invalid and blank ones: a blank
    // first code does not hide a good second one.
    h.setMaxNumberOfSymbols(10);
    return h;
}

std::optional<QString> standardQrText(const ZXing::Results& results) {
    for (const ZXing::Result& r : results) {
        if (!r.isValid() || r.format() != ZXing::BarcodeFormat::QRCode) continue;
        const QString text = QString::fromStdWString(r.text()).trimmed();
        if (!text.isEmpty()) return text;
    }
    return std::nullopt;
}

// Rounded half away from zero, on integers: (299 R + 587 G + 114 B) / 1000.
inline std::uint8_t luma(int r, int g, int b) {
    // The weights add up to 1000, so white gives (255000 + 500) / 1000 = 255 and the result fits a
    // byte.
    const int scaled = 299 * r + 587 * g + 114 * b;
    return std::uint8_t((scaled + 500) / 1000);
}

}  // namespace

std::optional<LuminanceSquare> cameraFrameToLuminance(const CameraFramePlane& p) {
    if (p.width <= 0 || p.height <= 0 || p.bytes.isEmpty()) return std::nullopt;
    // A 640 × 480 frame gives side 432, x0 104 and y0 24.
    const int side = int(std::floor(0.9 * std::min(p.width, p.height)));
    if (side <= 0) return std::nullopt;
    const int x0 = (p.width - side) / 2;
    const int y0 = (p.height - side) / 2;
    LuminanceSquare out{QByteArray(qsizetype(side) * side, '\0'), side};
    const auto* src = reinterpret_cast<const std::uint8_t*>(p.bytes.constData());
    auto* dst = reinterpret_cast<std::uint8_t*>(out.bytes.data());
    const std::int64_t count = p.bytes.size();
    const int pixelBytes = p.isYuv ? 1 : 4;
    for (int i = 0; i < side; ++i) {
        const std::int64_t offset = std::int64_t(pixelBytes) * x0 + std::int64_t(p.bytesPerRow) * (y0 + i);
        // Only the pixels used are checked, so a last row may come without its padding. With a
        // positive stride the offsets grow, so after one short row the later ones are short too
        // and the loop ends.
        if (offset < 0 || offset + std::int64_t(pixelBytes) * side > count) {
            if (i == 0) return std::nullopt;
            break;
        }
        std::uint8_t* row = dst + std::int64_t(i) * side;
        if (p.isYuv) {
            std::memcpy(row, src + offset, side);
            continue;
        }
        const std::uint8_t* px = src + offset;
        const int ri = p.isRgba ? 0 : 2, bi = p.isRgba ? 2 : 0;
        for (int x = 0; x < side; ++x, px += 4) row[x] = luma(px[ri], px[1], px[bi]);
    }
    return out;
}

std::optional<QString> decodeQrLuminance(const LuminanceSquare& s) {
    if (s.side <= 0) return std::nullopt;
    const ZXing::ImageView view(reinterpret_cast<const std::uint8_t*>(s.bytes.constData()), s.side, s.side,
                                ZXing::ImageFormat::Lum);
    return standardQrText(ZXing::ReadBarcodes(view, baseHints()));
}

std::optional<QString> decodeQrFromCameraPlane(const CameraFramePlane& plane) {
    const auto square = cameraFrameToLuminance(plane);
    if (!square) return std::nullopt;
    return decodeQrLuminance(*square);
}

std::optional<QString> decodeQrRgb(const QImage& image) {
    if (image.isNull()) return std::nullopt;
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    // QImage pads rows to four bytes: a 5-pixel row takes 16 bytes, not 15. Without the stride the
    // rows would be read skewed.
    const ZXing::ImageView view(rgb.constBits(), rgb.width(), rgb.height(), ZXing::ImageFormat::RGB, int(rgb.bytesPerLine()));
    return standardQrText(ZXing::ReadBarcodes(view, baseHints()));
}

QSize qrReadSize(QSize size) {
    const int longer = std::max(size.width(), size.height());
    if (longer <= kQrImageReadSide) return size;
    const double f = double(kQrImageReadSide) / longer;
    // 4000 × 3000 becomes 768 × 576. For 10000 × 5 the height would round to 0, so each side is
    // kept at 1 or more.
    return {std::max(1, int(std::lround(size.width() * f))), std::max(1, int(std::lround(size.height() * f)))};
}

QrImageResult decodeQrImageFileNow(const QString& path) {
    QrImageResult result;
    QImageReader reader(path);
    reader.setAutoTransform(true);
    // The header says how large the picture claims to be; nothing that large is ever decoded.
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty()) {
        result.refused = QrImageRefusal::unreadable;
        return result;
    }
    // The pixel limit catches what the side limit lets through: 12000 × 9000 has both sides in
    // range but 108 million pixels.
    if (size.width() > kQrImageMaxSide || size.height() > kQrImageMaxSide ||
        std::int64_t(size.width()) * size.height() > kQrImageMaxPixels) {
        result.refused = QrImageRefusal::tooLarge;
        return result;
    }
    const QSize target = qrReadSize(size);
    if (target != size && reader.supportsOption(QImageIOHandler::ScaledSize)) reader.setScaledSize(target);
    QImage image = reader.read();
    if (image.isNull()) {
        result.refused = QrImageRefusal::unreadable;
        return result;
    }
    if (image.size() != target) image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    result.readSize = image.size();
    result.text = decodeQrRgb(image);
    return result;
}

}  // namespace lintra
