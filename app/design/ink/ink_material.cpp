#include "app/design/ink/ink_material.h"

#include <QQuickWindow>
#include <QSGMaterialShader>
#include <QSGTexture>

#include <cstring>

namespace lintra {
namespace {

// The uniform blocks of the two programs (std140): the matrix, the opacity, then their floats.
constexpr int kMatrixBytes = 64;
constexpr int kOpacityAt = 64;
constexpr int kStrokeFloatsAt = 68;  // phase, phaseProgress, red, green, blue, alpha, fontSize
constexpr int kStrokeHeightAt = kStrokeFloatsAt + 7 * 4;
constexpr int kFlareColourAt = 68;  // red, green, blue, alpha
constexpr int kFlareStrengthAt = kFlareColourAt + 4 * 4;

void writeCommon(QSGMaterialShader::RenderState& state, QByteArray* buf) {
    if (state.isMatrixDirty()) std::memcpy(buf->data(), state.combinedMatrix().constData(), kMatrixBytes);
    if (state.isOpacityDirty()) {
        const float opacity = state.opacity();
        std::memcpy(buf->data() + kOpacityAt, &opacity, 4);
    }
}

class StrokeShader : public QSGMaterialShader {
public:
    StrokeShader() {
        setShaderFileName(VertexStage, kInkStrokeVertex);
        setShaderFileName(FragmentStage, kInkStrokeFragment);
    }
    bool updateUniformData(RenderState& state, QSGMaterial* next, QSGMaterial*) override {
        QByteArray* buf = state.uniformData();
        writeCommon(state, buf);
        const auto* m = static_cast<InkStrokeMaterial*>(next);
        std::memcpy(buf->data() + kStrokeFloatsAt, m->floats.data(), 7 * 4);
        std::memcpy(buf->data() + kStrokeHeightAt, &m->height, 4);
        return true;
    }
    void updateSampledImage(RenderState& state, int binding, QSGTexture** texture, QSGMaterial* next,
                            QSGMaterial*) override {
        if (binding != 1) return;
        auto* m = static_cast<InkStrokeMaterial*>(next);
        if (m->texture) m->texture->commitTextureOperations(state.rhi(), state.resourceUpdateBatch());
        *texture = m->texture;
    }
};

class FlareShader : public QSGMaterialShader {
public:
    FlareShader() {
        setShaderFileName(VertexStage, kInkFlareVertex);
        setShaderFileName(FragmentStage, kInkFlareFragmentFile);
        setFlag(UpdatesGraphicsPipelineState);
    }
    bool updateUniformData(RenderState& state, QSGMaterial* next, QSGMaterial*) override {
        QByteArray* buf = state.uniformData();
        writeCommon(state, buf);
        const auto* m = static_cast<InkFlareMaterial*>(next);
        const float colour[4] = {float(m->colour.redF()), float(m->colour.greenF()), float(m->colour.blueF()),
                                 float(m->colour.alphaF())};
        std::memcpy(buf->data() + kFlareColourAt, colour, sizeof colour);
        std::memcpy(buf->data() + kFlareStrengthAt, &m->strength, 4);
        return true;
    }
    // The glow adds light: what lies below is kept whole.
    bool updateGraphicsPipelineState(RenderState&, GraphicsPipelineState* ps, QSGMaterial*, QSGMaterial*) override {
        ps->blendEnable = true;
        ps->srcColor = GraphicsPipelineState::One;
        ps->dstColor = GraphicsPipelineState::One;
        return true;
    }
};

}  // namespace

InkStrokeMaterial::InkStrokeMaterial() { setFlag(Blending); }
InkStrokeMaterial::~InkStrokeMaterial() { delete texture; }

QSGMaterialType* InkStrokeMaterial::type() const {
    static QSGMaterialType kind;
    return &kind;
}
QSGMaterialShader* InkStrokeMaterial::createShader(QSGRendererInterface::RenderMode) const { return new StrokeShader; }
int InkStrokeMaterial::compare(const QSGMaterial* other) const {
    // Every stroke has its own texture and progress: never batched with another.
    const auto* o = static_cast<const InkStrokeMaterial*>(other);
    if (o == this) return 0;
    return this < o ? -1 : 1;
}

InkFlareMaterial::InkFlareMaterial() { setFlag(Blending); }
QSGMaterialType* InkFlareMaterial::type() const {
    static QSGMaterialType kind;
    return &kind;
}
QSGMaterialShader* InkFlareMaterial::createShader(QSGRendererInterface::RenderMode) const { return new FlareShader; }
int InkFlareMaterial::compare(const QSGMaterial* other) const {
    const auto* o = static_cast<const InkFlareMaterial*>(other);
    if (o == this) return 0;
    return this < o ? -1 : 1;
}

InkStrokeNode::InkStrokeNode() : geometry_(QSGGeometry::defaultAttributes_TexturedPoint2D(), 4) {
    geometry_.setDrawingMode(QSGGeometry::DrawTriangleStrip);
    setGeometry(&geometry_);
    setMaterial(&material_);
}

void InkStrokeNode::setCoverage(QQuickWindow* window, const QImage& coverage, const QRectF& rect) {
    delete material_.texture;
    // Not from the atlas: the ink program reads its texture coordinates across the stroke.
    material_.texture = window->createTextureFromImage(coverage, QQuickWindow::TextureHasAlphaChannel);
    if (material_.texture) material_.texture->setFiltering(QSGTexture::Linear);
    material_.height = float(rect.height());
    QSGGeometry::updateTexturedRectGeometry(&geometry_, rect, QRectF(0, 0, 1, 1));
    markDirty(DirtyGeometry | DirtyMaterial);
}

void InkStrokeNode::setInk(const std::array<float, 7>& floats) {
    material_.floats = floats;
    markDirty(DirtyMaterial);
}

InkFlareNode::InkFlareNode() : geometry_(QSGGeometry::defaultAttributes_TexturedPoint2D(), 4) {
    geometry_.setDrawingMode(QSGGeometry::DrawTriangleStrip);
    setGeometry(&geometry_);
    setMaterial(&material_);
}

void InkFlareNode::set(const QRectF& rect, const QColor& colour, double strength) {
    material_.colour = colour;
    material_.strength = float(strength);
    QSGGeometry::updateTexturedRectGeometry(&geometry_, rect, QRectF(0, 0, 1, 1));
    markDirty(DirtyGeometry | DirtyMaterial);
}

}  // namespace lintra
