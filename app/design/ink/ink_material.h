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
#include <vector>

class QQuickWindow;
class QSGTexture;

namespace lintra {

// The strokes of one cell written in the ink, in one draw: the texture holds each stroke's
// coverage, glyph fill in red and outline in green (as the ink program reads them), side by
// side; each stroke's phase, progress and height ride on its vertices, the rest is the cell's.
class InkStrokesMaterial : public QSGMaterial {
public:
    InkStrokesMaterial();
    ~InkStrokesMaterial() override;
    QSGMaterialType* type() const override;
    QSGMaterialShader* createShader(QSGRendererInterface::RenderMode) const override;
    int compare(const QSGMaterial* other) const override;

    QSGTexture* texture = nullptr;  // owned
    std::array<float, 4> colour{};  // red, green, blue, alpha
    float fontSize = 0;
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

// One stroke as the strokes node draws it: where it shows (logical pixels), where its coverage
// lies in the texture (normalised), and its phase and progress (transcriptInkPaint's floats 0, 1).
struct InkStrokeQuad {
    QRectF rect;
    QRectF source;
    float phase = 0;
    float progress = 0;
};

// A cell's strokes, one quad each, drawn with the ink program; it owns its material and texture.
class InkStrokesNode : public QSGGeometryNode {
public:
    InkStrokesNode();
    // The texture of all strokes' coverage, for quads that point into it; the node takes it over.
    void setCoverage(QSGTexture* coverage);
    void setQuads(const std::vector<InkStrokeQuad>& quads);
    // The ink's colour and font size (transcriptInkPaint's floats 2 to 6).
    void setInk(const std::array<float, 7>& floats);
    InkStrokesMaterial& material() { return material_; }

private:
    QSGGeometry geometry_;
    InkStrokesMaterial material_;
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
inline const QString kInkStrokeFragment = QStringLiteral(":/lintra/design/ink/shaders/ink_strokes.frag.qsb");
inline const QString kInkFlareVertex = QStringLiteral(":/lintra/design/ink/shaders/ink_flare.vert.qsb");
inline const QString kInkFlareFragmentFile = QStringLiteral(":/lintra/design/ink/shaders/ink_flare.frag.qsb");

}  // namespace lintra
