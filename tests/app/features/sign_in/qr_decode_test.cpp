// Frames to luminance, QR reading from frames and from image files (made at test time).

#include "app/features/sign_in/qr_decode.h"
#include "tests/app/features/sign_in/qr_fixtures.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>

#include <gtest/gtest.h>

namespace lintra::test {
namespace {

const QString kCard = QStringLiteral(R"({"p":"pass-1","k":"secret-1","n":"Front desk pass"})");

QGuiApplication& app() {
    static int argc = 1;
    static char name[] = "qr-test";
    static char* argv[] = {name, nullptr};
    static auto* a = new QGuiApplication(argc, argv);
    return *a;
}

// The byte at offset i is i % 251. As 1280 is 5 × 251 + 25, a column's value shifts by 25 from one
// row to the next, so a copy from the wrong row shows.
CameraFramePlane yuvFrame(int w, int h, int stride) {
    CameraFramePlane p;
    p.width = w;
    p.height = h;
    p.bytesPerRow = stride;
    p.isYuv = true;
    p.bytes.resize(qsizetype(stride) * h);
    for (int i = 0; i < p.bytes.size(); ++i) p.bytes[i] = char(i % 251);
    return p;
}

TEST(CameraFrameToLuminance, TheCentreSquareOfAYuvFrameIsCopiedRowByRow) {
    const CameraFramePlane p = yuvFrame(1280, 720, 1280);
    const auto sq = cameraFrameToLuminance(p);
    ASSERT_TRUE(sq);
    // Nine tenths of the shorter side: 720 gives 648. Centred, it starts at x = (1280 - 648) / 2 =
    // 316 and y = (720 - 648) / 2 = 36, the offsets used below.
    EXPECT_EQ(sq->side, 648);
    ASSERT_EQ(sq->bytes.size(), 648 * 648);
    const auto at = [&](int x, int y) { return std::uint8_t(p.bytes[x + 1280 * y]); };
    EXPECT_EQ(std::uint8_t(sq->bytes[0]), at(316, 36));
    EXPECT_EQ(std::uint8_t(sq->bytes[647]), at(316 + 647, 36));
    EXPECT_EQ(std::uint8_t(sq->bytes[648 * 647]), at(316, 36 + 647));
    EXPECT_EQ(std::uint8_t(sq->bytes[648 * 648 - 1]), at(316 + 647, 36 + 647));
}

TEST(CameraFrameToLuminance, ShortRowsStayBlackAndAShortFirstRowGivesNone) {
    // A padded stride: only the first 40 rows of the square are complete.
    CameraFramePlane cut = yuvFrame(1280, 720, 1344);
    // Cuts row 40 of the square to 647 of its 648 bytes. One missing byte is enough to leave the
    // entire row black.
    cut.bytes.truncate(316 + 1344 * (36 + 40) + 647);
    const auto sq = cameraFrameToLuminance(cut);
    ASSERT_TRUE(sq);
    EXPECT_EQ(std::uint8_t(sq->bytes[648 * 39]), std::uint8_t(cut.bytes[316 + 1344 * (36 + 39)]));
    for (int y = 40; y < 648; y += 101)
        for (int x = 0; x < 648; x += 97) EXPECT_EQ(sq->bytes[648 * y + x], '\0') << x << "," << y;

    CameraFramePlane firstShort = yuvFrame(1280, 720, 1280);
    firstShort.bytes.truncate(316 + 1280 * 36 + 647);
    EXPECT_FALSE(cameraFrameToLuminance(firstShort));

    struct Bad {
        int w, h;
        bool empty;
    } bad[] = {{0, 720, false}, {1280, 0, false}, {-4, 4, false}, {1280, 720, true}, {1, 1, false}};
    for (const Bad& b : bad) {
        // The frame is built with sides of at least 1 and the bad sizes are written in afterwards,
        // so the check meets them with an ordinary buffer behind.
        CameraFramePlane p = yuvFrame(std::max(b.w, 1), std::max(b.h, 1), std::max(b.w, 1));
        p.width = b.w;
        p.height = b.h;
        if (b.empty) p.bytes.clear();
        EXPECT_FALSE(cameraFrameToLuminance(p)) << b.w << "x" << b.h;
    }
}

TEST(CameraFrameToLuminance, FourByteFramesRoundHalfAwayFromZeroInTheirChannelOrder) {
    // Expected is 0.299 r + 0.587 g + 0.114 b, rounded. Pure red gives 76.245, so 76. {0, 12, 4}
    // gives exactly 7.5 and must become 8; {0, 22, 49} gives 18.5 and must become 19, where
    // rounding half to even would give 18.
    struct Case {
        std::uint8_t r, g, b;
        int expected;
    } cases[] = {
        {255, 0, 0, 76}, {0, 255, 0, 150}, {0, 0, 255, 29}, {255, 255, 255, 255},
        {0, 12, 4, 8},   {0, 22, 49, 19},  {1, 1, 1, 1},    {0, 0, 0, 0},
    };
    for (bool rgba : {false, true}) {
        for (const Case& c : cases) {
            // A 10 × 10 frame of one colour, stride padded by 8 bytes.
            CameraFramePlane p;
            p.width = p.height = 10;
            p.bytesPerRow = 48;
            p.isRgba = rgba;
            p.bytes.resize(48 * 10);
            for (int y = 0; y < 10; ++y)
                for (int x = 0; x < 10; ++x) {
                    char* px = p.bytes.data() + y * 48 + x * 4;
                    px[0] = char(rgba ? c.r : c.b);
                    px[1] = char(c.g);
                    px[2] = char(rgba ? c.b : c.r);
                    // A fourth byte that is neither 0 nor 255 must not change the result.
                    px[3] = char(0x7f);
                }
            const auto sq = cameraFrameToLuminance(p);
            ASSERT_TRUE(sq);
            EXPECT_EQ(sq->side, 9);
            EXPECT_EQ(int(std::uint8_t(sq->bytes[0])), c.expected) << int(c.r) << "," << int(c.g) << "," << int(c.b) << " rgba=" << rgba;
            EXPECT_EQ(int(std::uint8_t(sq->bytes[80])), c.expected);
        }
    }
}

TEST(QrFromCamera, APassCardHeldToTheCameraIsReadFromTheCentreSquare) {
    app();
    // 420 pixels centred cover x 430 to 850 and y 150 to 570, inside the square's 316 to 964 and
    // 36 to 684.
    const QImage frame = onCanvas(qrModules(kCard), {1280, 720}, 420);
    EXPECT_EQ(decodeQrFromCameraPlane(framePlaneOfImage(frame)), kCard);
    // The same frame with the code outside the centre square reads nothing.
    QImage off(1280, 720, QImage::Format_RGB32);
    off.fill(Qt::white);
    // Drawn at x 0 to 300, left of the square's first column at 316.
    QPainter(&off).drawImage(0, 0, qrModules(kCard).scaled(300, 300));
    EXPECT_EQ(decodeQrFromCameraPlane(framePlaneOfImage(off)), std::nullopt);
}

// A PNG that claims a picture of w × h and holds a few bytes of picture data.
QByteArray pngHeader(quint32 w, quint32 h) {
    // The CRC-32 that PNG asks for, taken over a chunk's type and data. 0u - (c & 1u) is all ones
    // when the low bit is set and zero otherwise, so it applies the polynomial without a branch.
    auto crc = [](const QByteArray& data) {
        quint32 c = 0xffffffffu;
        for (char ch : data) {
            c ^= std::uint8_t(ch);
            for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
        }
        return c ^ 0xffffffffu;
    };
    // PNG numbers are big-endian: 30000 is 0x7530 and becomes 00 00 75 30.
    auto be = [](quint32 v) {
        QByteArray b(4, '\0');
        for (int i = 0; i < 4; ++i) b[i] = char((v >> (24 - 8 * i)) & 0xff);
        return b;
    };
    // The length is passed because the bytes hold zeros, where a plain literal would end. Width,
    // height and these bytes make 4 + 4 + 5 = 13, the chunk length announced below; the type is
    // not part of it.
    QByteArray ihdr = QByteArray("IHDR") + be(w) + be(h) + QByteArray("\x08\x06\x00\x00\x00", 5);
    const QByteArray idat = QByteArray("IDAT") + QByteArray("\x78\x9c\x63\x00\x00\x00\x01\x00\x01", 9);
    const QByteArray iend("IEND");
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + be(13) + ihdr + be(crc(ihdr)) + be(9) + idat + be(crc(idat)) + be(0) + iend +
           be(crc(iend));
}

TEST(QrFromFile, PicturesAreReadScaledAndHugeOrBrokenOnesAreRefusedBeforeDecoding) {
    app();
    QTemporaryDir dir;
    auto write = [&](const QString& name, const QImage& img) {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(img.save(path));
        return path;
    };
    auto writeBytes = [&](const QString& name, const QByteArray& bytes) {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    };

    // 4000 × 3000 is read at 768 × 576, a factor of 0.192, which leaves the 2000-pixel code 384
    // pixels wide.
    const QrImageResult card = decodeQrImageFileNow(write("card.png", onCanvas(qrModules(kCard), {4000, 3000}, 2000)));
    EXPECT_EQ(card.text, kCard);
    EXPECT_EQ(card.readSize, QSize(768, 576));
    EXPECT_FALSE(card.refused);

    // A picture that reads well but holds no code has no text and no refusal; `refused` is kept
    // for files that could not be used.
    const QrImageResult blank = decodeQrImageFileNow(write("blank.png", onCanvas(QImage(), {1200, 900}, 0)));
    EXPECT_EQ(blank.text, std::nullopt);
    EXPECT_FALSE(blank.refused);

    const QrImageResult other = decodeQrImageFileNow(write("matrix.png", onCanvas(dataMatrixModules(kCard), {800, 800}, 500)));
    EXPECT_EQ(other.text, std::nullopt);

    QElapsedTimer timer;
    timer.start();
    const QrImageResult huge = decodeQrImageFileNow(writeBytes("huge.png", pngHeader(30000, 30000)));
    EXPECT_EQ(huge.refused, QrImageRefusal::tooLarge);
    EXPECT_EQ(huge.text, std::nullopt);
    // Refused from the header alone: far quicker than decoding 900 Mpx could ever be.
    EXPECT_LT(timer.elapsed(), 5000);
    // This has just 200 000 pixels, yet it is refused with its 20000-pixel side; the next has
    // shorter sides but 108 million pixels.
    EXPECT_EQ(decodeQrImageFileNow(writeBytes("wide.png", pngHeader(20000, 10))).refused, QrImageRefusal::tooLarge);
    EXPECT_EQ(decodeQrImageFileNow(writeBytes("many.png", pngHeader(12000, 9000))).refused, QrImageRefusal::tooLarge);

    EXPECT_EQ(decodeQrImageFileNow(writeBytes("noise.png", QByteArray(4096, '\x5a'))).refused, QrImageRefusal::unreadable);
    // A size small enough to pass, so the failure comes later, from picture data that does not
    // fill 800 × 600.
    EXPECT_EQ(decodeQrImageFileNow(writeBytes("cut.png", pngHeader(800, 600))).refused, QrImageRefusal::unreadable);
    EXPECT_EQ(decodeQrImageFileNow(dir.filePath("missing.png")).refused, QrImageRefusal::unreadable);
}

TEST(QrFromFile, TheReadSizeBringsTheLongerSideDownTo768) {
    struct Case {
        // {10000, 1} would scale to a height of 0.08 and stays at 1. Pictures whose longer side is
        // 768 or less keep their size, so nothing is enlarged.
        QSize in, out;
    } cases[] = {{{4000, 3000}, {768, 576}}, {{3000, 4000}, {576, 768}}, {{768, 100}, {768, 100}},
                 {{500, 400}, {500, 400}},   {{10000, 1}, {768, 1}},      {{769, 769}, {768, 768}}};
    for (const Case& c : cases) EXPECT_EQ(qrReadSize(c.in), c.out) << c.in.width() << "x" << c.in.height();
}

}  // namespace
}  // namespace lintra::test
