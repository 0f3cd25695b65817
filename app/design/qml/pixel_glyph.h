#pragma once

#include "app/design/qml/tinted_painter.h"
#include "app/design/text/app_text_styles.h"

namespace lintra {

// An icon-font glyph drawn in square pixels of `pixelSize` (smooth at 0): the glyph is rasterised
// at the coarse grid, each cell either inked or not, and scaled up without smoothing, so it looks
// the same on every renderer.
class PixelGlyph : public lintra::TintedPainter {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString glyph READ glyph WRITE setGlyph NOTIFY changed)
    Q_PROPERTY(QString family READ family WRITE setFamily NOTIFY changed)
    Q_PROPERTY(double pixelSize READ pixelSize WRITE setPixelSize NOTIFY changed)

public:
    explicit PixelGlyph(QQuickItem* parent = nullptr);
    void paint(QPainter* painter) override;

    QString glyph() const { return glyph_; }
    void setGlyph(const QString& v) { set(glyph_, v); }
    QString family() const { return family_; }
    void setFamily(const QString& v) { set(family_, v); }
    double pixelSize() const { return pixelSize_; }
    void setPixelSize(double v) { set(pixelSize_, v); }

private:
    QString glyph_;
    QString family_ = AppTextStyles::iconFontFamily();
    double pixelSize_ = 0;
};

}  // namespace lintra
