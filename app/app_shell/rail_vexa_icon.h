#pragma once

#include "app/design/qml/tinted_painter.h"

#include <QImage>

namespace lintra {

// The assistant's rail glyph: its vector mark tinted with the icon colour, multiplied by the
// cyan-to-blue gradient while the assistant mode is on, over an optional blurred shadow copy.
// Drawn only when one of its inputs changes.
class RailVexaIcon : public lintra::TintedPainter {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool vexaMode READ vexaMode WRITE setVexaMode NOTIFY changed)
    Q_PROPERTY(QColor shadowColour READ shadowColour WRITE setShadowColour NOTIFY changed)
    Q_PROPERTY(double shadowDy READ shadowDy WRITE setShadowDy NOTIFY changed)
    Q_PROPERTY(double shadowBlur READ shadowBlur WRITE setShadowBlur NOTIFY changed)

public:
    explicit RailVexaIcon(QQuickItem* parent = nullptr);

    bool vexaMode() const { return vexaMode_; }
    void setVexaMode(bool on) { set(vexaMode_, on); }
    QColor shadowColour() const { return shadowColour_; }
    void setShadowColour(const QColor& c) { set(shadowColour_, c); }
    // The shadow lies this far below the mark.
    double shadowDy() const { return shadowDy_; }
    void setShadowDy(double dy) { set(shadowDy_, dy); }
    double shadowBlur() const { return shadowBlur_; }
    void setShadowBlur(double radius) { set(shadowBlur_, radius); }

    void paint(QPainter* painter) override;

    // The glyph alone, `side` pixels square: the mark tinted and, in assistant mode, graded.
    static QImage renderGlyph(int side, const QColor& colour, bool vexaMode);

private:
    bool vexaMode_ = false;
    QColor shadowColour_ = Qt::transparent;
    double shadowDy_ = 0;
    double shadowBlur_ = 0;
};

}  // namespace lintra
