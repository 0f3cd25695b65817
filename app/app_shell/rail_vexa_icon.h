#pragma once

#include <QColor>
#include <QImage>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace lintra {

// The assistant's rail glyph: its vector mark tinted with the icon colour, multiplied by the
// cyan-to-blue gradient while the assistant mode is on, over an optional blurred shadow copy.
// Drawn only when one of its inputs changes.
class RailVexaIcon : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor colour READ colour WRITE setColour NOTIFY appearanceChanged)
    Q_PROPERTY(bool vexaMode READ vexaMode WRITE setVexaMode NOTIFY appearanceChanged)
    Q_PROPERTY(QColor shadowColour READ shadowColour WRITE setShadowColour NOTIFY appearanceChanged)
    Q_PROPERTY(double shadowDy READ shadowDy WRITE setShadowDy NOTIFY appearanceChanged)
    Q_PROPERTY(double shadowBlur READ shadowBlur WRITE setShadowBlur NOTIFY appearanceChanged)

public:
    explicit RailVexaIcon(QQuickItem* parent = nullptr);

    QColor colour() const { return colour_; }
    void setColour(const QColor& c);
    bool vexaMode() const { return vexaMode_; }
    void setVexaMode(bool on);
    QColor shadowColour() const { return shadowColour_; }
    void setShadowColour(const QColor& c);
    // The shadow lies this far below the mark.
    double shadowDy() const { return shadowDy_; }
    void setShadowDy(double dy);
    double shadowBlur() const { return shadowBlur_; }
    void setShadowBlur(double radius);

    void paint(QPainter* painter) override;

    // The glyph alone, `side` pixels square: the mark tinted and, in assistant mode, graded.
    static QImage renderGlyph(int side, const QColor& colour, bool vexaMode);

signals:
    void appearanceChanged();

private:
    QColor colour_ = Qt::white;
    bool vexaMode_ = false;
    QColor shadowColour_ = Qt::transparent;
    double shadowDy_ = 0;
    double shadowBlur_ = 0;
};

}  // namespace lintra
