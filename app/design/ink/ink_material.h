#pragma once
// The transcript ink and the flare on the scene graph: materials that run the ink module's
// compiled programs over quads, for items that draw strokes without a ShaderEffect each.

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QSGGeometryNode>
#include <QSGMaterial>

#include <array>
#include <memory>

class QQuickWindow;
class QSGTexture;

namespace lintra {

// One stroke written in the ink: the coverage texture holds the glyphs' fill in red and their
// outline in green (as the ink program reads them), the floats are transcriptInkPaint's.
class InkStrokeMaterial : public QSGMaterial {
public:
    InkStrokeMaterial();
    ~InkStrokeMaterial() override;
    QSGMaterialType* type() const override;
    QSGMaterialShader* createShader(QSGRendererInterface::RenderMode) const override;
    int compare(const QSGMaterial* other) const override;

    QSGTexture* texture = nullptr;  // owned
    std::array<float, 7> floats{};
    float height = 0;  // the quad's height in logical pixels (the streaks and scan lines follow it)
};

// The glow over one written line, added to what lies below.
class InkFlareMaterial : public QSGMaterial {
public:
    InkFlareMaterial();
    QSGMaterialType* type() const override;
    QSGMaterialShader* createShader(QSGRendererInterface::RenderMode) const override;
    int compare(const QSGMaterial* other) const override;

    QColor colour;
    float strength = 0;
};

// A textured quad drawn with the ink program; it owns its material and texture.
class InkStrokeNode : public QSGGeometryNode {
public:
    InkStrokeNode();
    // The coverage, drawn at `rect` (logical pixels); the texture is made from it in `window`.
    void setCoverage(QQuickWindow* window, const QImage& coverage, const QRectF& rect);
    void setInk(const std::array<float, 7>& floats);
    InkStrokeMaterial& material() { return material_; }

private:
    QSGGeometry geometry_;
    InkStrokeMaterial material_;
};

class InkFlareNode : public QSGGeometryNode {
public:
    InkFlareNode();
    void set(const QRectF& rect, const QColor& colour, double strength);

private:
    QSGGeometry geometry_;
    InkFlareMaterial material_;
};

inline const QString kInkStrokeVertex = QStringLiteral(":/lintra/design/ink/shaders/ink_stroke.vert.qsb");
inline const QString kInkStrokeFragment = QStringLiteral(":/lintra/design/ink/shaders/transcript_ink.frag.qsb");
inline const QString kInkFlareVertex = QStringLiteral(":/lintra/design/ink/shaders/ink_flare.vert.qsb");
inline const QString kInkFlareFragmentFile = QStringLiteral(":/lintra/design/ink/shaders/ink_flare.frag.qsb");

}  // namespace lintra
