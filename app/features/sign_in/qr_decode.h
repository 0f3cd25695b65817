#pragma once
// Reading a pass card's QR code: the centre square of a camera frame as luminance, the barcode
// read with the settings both paths share, and image files, which come from outside and are
// checked before anything is decoded.

#include "platform/camera/camera_source.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <cstdint>
#include <optional>

namespace lintra {

struct LuminanceSquare {
    QByteArray bytes;  // side × side
    int side = 0;
};

// The centre square (0.9 of the shorter side) as 8-bit luminance; rows the frame cuts short stay
// black, and a frame whose first row is already short gives none.
std::optional<LuminanceSquare> cameraFrameToLuminance(const CameraFramePlane& plane);

// The trimmed text of the first valid QR code among the symbols read, or none.
std::optional<QString> decodeQrLuminance(const LuminanceSquare& square);
std::optional<QString> decodeQrFromCameraPlane(const CameraFramePlane& plane);
// An RGB image as the file path reads it (already scaled).
std::optional<QString> decodeQrRgb(const QImage& image);

// Image files: the largest picture read, by side and by pixels, and the longer side it is read at.
inline constexpr int kQrImageMaxSide = 16'384;
inline constexpr std::int64_t kQrImageMaxPixels = 100'000'000;
inline constexpr int kQrImageReadSide = 768;

// The size a picture of `size` is read at: the longer side brought down to 768, none larger.
QSize qrReadSize(QSize size);

enum class QrImageRefusal { unreadable, tooLarge };
struct QrImageResult {
    std::optional<QString> text;
    std::optional<QrImageRefusal> refused;  // set when the file was not decoded at all
    QSize readSize;                         // what the decoder saw
};
// Blocks: reads the header first, refuses what is too large, decodes scaled. Never throws.
QrImageResult decodeQrImageFileNow(const QString& path);

}  // namespace lintra
