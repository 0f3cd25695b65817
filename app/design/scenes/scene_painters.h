#pragma once

#include "app/design/qml/tinted_painter.h"

#include <algorithm>

namespace lintra {

// The scene painters: plain drawings over the whole item, redrawn only when a property changes.
class ScenePainter : public lintra::TintedPainter {
    Q_OBJECT
    QML_ANONYMOUS
    // Moves the drawing with the conversation's scroll offset, for the painters that follow it.
    Q_PROPERTY(double scrollOffset MEMBER scrollOffset_ NOTIFY changed)
    // Whether the application shows (in front or merely visible, as the audience window on a
    // second screen is); the animated scenes stop while it is hidden or suspended.
    Q_PROPERTY(bool applicationVisible READ applicationVisible NOTIFY applicationVisibleChanged)

public:
    explicit ScenePainter(QQuickItem* parent = nullptr);
    bool applicationVisible() const;

signals:
    void applicationVisibleChanged();

protected:
    double scrollOffset_ = 0;
};

// A comic panel's frame: a heavy ink border with a thin inner rule and gutters at the corners.
class MangaFramePainter : public lintra::ScenePainter {
    Q_OBJECT
    QML_ELEMENT
public:
    using ScenePainter::ScenePainter;
    void paint(QPainter* p) override;
};

// CRT scan lines: every other line darkened.
class ScanlinePainter : public lintra::ScenePainter {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double lineHeight MEMBER lineHeight_ NOTIFY changed)
public:
    using ScenePainter::ScenePainter;
    void paint(QPainter* p) override;
private:
    double lineHeight_ = 3;
};

// Speed lines running from the edges towards a focus, seeded so the rays stay put.
class SpeedLinesPainter : public lintra::ScenePainter {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int seed MEMBER seed_ NOTIFY changed)
public:
    using ScenePainter::ScenePainter;
    void paint(QPainter* p) override;
private:
    int seed_ = 7;
};

// The painters whose marks stand `spacing` apart.
class SpacedScenePainter : public lintra::ScenePainter {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(double spacing MEMBER spacing_ NOTIFY changed)
public:
    SpacedScenePainter(QQuickItem* parent, double spacing) : ScenePainter(parent), spacing_(spacing) {}
protected:
    double spacing_;
};

// Halftone dots growing from one corner to the other.
class HalftonePainter : public lintra::SpacedScenePainter {
    Q_OBJECT
    QML_ELEMENT
public:
    explicit HalftonePainter(QQuickItem* parent = nullptr) : SpacedScenePainter(parent, 12) {}
    void paint(QPainter* p) override;
};

// Two sets of diagonal lines at `spacing`.
class CrossHatchPainter : public lintra::SpacedScenePainter {
    Q_OBJECT
    QML_ELEMENT
public:
    explicit CrossHatchPainter(QQuickItem* parent = nullptr) : SpacedScenePainter(parent, 10) {}
    void paint(QPainter* p) override;
};

// The CRT look over the pixel scene: scan lines and a darkened rim.
class PixelCrtOverlay : public lintra::ScenePainter {
    Q_OBJECT
    QML_ELEMENT
public:
    explicit PixelCrtOverlay(QQuickItem* parent = nullptr);
    void paint(QPainter* p) override;
};

// A pixel-art reel of layered scenery (variant 0 to 4: hills, city, sea, desert, night sky), each
// layer sliding at its own speed with `phase` (seconds) and the scroll offset.
class PixelParallaxPainter : public lintra::ScenePainter {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int variant READ variant WRITE setVariant NOTIFY changed)
    Q_PROPERTY(double phase READ phase WRITE setPhase NOTIFY changed)
    Q_PROPERTY(double pixelSize READ pixelSize WRITE setPixelSize NOTIFY changed)
public:
    using ScenePainter::ScenePainter;
    void paint(QPainter* p) override;
    int variant() const { return variant_; }
    void setVariant(int v) { set(variant_, std::clamp(v, 0, 4)); }
    double phase() const { return phase_; }
    void setPhase(double v) { set(phase_, v); }
    double pixelSize() const { return pixelSize_; }
    void setPixelSize(double v) { set(pixelSize_, v); }
private:
    int variant_ = 0;
    double phase_ = 0;
    double pixelSize_ = 4;
};

// The tunnel's plain drawing, where its shader cannot run: nested frames in the colour.
class A500TunnelFallback : public lintra::ScenePainter {
    Q_OBJECT
    QML_ELEMENT
public:
    using ScenePainter::ScenePainter;
    void paint(QPainter* p) override;
};

}  // namespace lintra
