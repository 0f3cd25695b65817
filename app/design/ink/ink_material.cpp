/*
 * Draws ink strokes and line flares as Qt Quick scene graph nodes. The setters of a node change
 * its geometry or material and mark what changed; the renderer then gets a shader from the
 * material's createShader, and that shader copies the material's fields into the uniform buffer.
 * Values that differ between strokes travel on the vertices, so one draw covers a whole cell,
 * while a flare has its colour and strength in uniforms. The byte offsets and vertex attributes
 * here must agree with the compiled programs, which nothing in this code checks.
 */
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
// A std140 vec4 has to start at a multiple of 16, so a colour at 68 must be four single floats in
// the program's block. The next float follows at 68 + 16 = 84.
constexpr int kStrokeColourAt = 68;  // red, green, blue, alpha
constexpr int kStrokeFontSizeAt = kStrokeColourAt + 4 * 4;
constexpr int kFlareColourAt = 68;  // red, green, blue, alpha
constexpr int kFlareStrengthAt = kFlareColourAt + 4 * 4;

// Skipping clean values works because the uniform buffer keeps its contents between calls; the
// matrix and opacity written earlier stay in place.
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
    // Colour and font size are copied on each call without comparing them to the previous
    // material, and true is returned so that the buffer counts as changed.
    bool updateUniformData(RenderState& state, QSGMaterial* next, QSGMaterial*) override {
        QByteArray* buf = state.uniformData();
        writeCommon(state, buf);
        const auto* m = static_cast<InkStrokesMaterial*>(next);
        std::memcpy(buf->data() + kStrokeColourAt, m->colour.data(), 4 * 4);
        std::memcpy(buf->data() + kStrokeFontSizeAt, &m->fontSize, 4);
        return true;
    }
    void updateSampledImage(RenderState& state, int binding, QSGTexture** texture, QSGMaterial* next,
                            QSGMaterial*) override {
        if (binding != 1) return;
        auto* m = static_cast<InkStrokesMaterial*>(next);
        // Queues the texture's pending upload in this frame's resource batch; without it the draw
        // could sample a texture whose pixels have not arrived.
        if (m->texture) m->texture->commitTextureOperations(state.rhi(), state.resourceUpdateBatch());
        *texture = m->texture;
    }
};

class FlareShader : public QSGMaterialShader {
public:
    FlareShader() {
        setShaderFileName(VertexStage, kInkFlareVertex);
        setShaderFileName(FragmentStage, kInkFlareFragmentFile);
        // Qt calls updateGraphicsPipelineState only on shaders with this flag; without it the
        // additive blending below would not take effect.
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
        // Factors of one on both sides give source plus destination: 0.2 over 0.3 becomes 0.5.
        ps->blendEnable = true;
        ps->srcColor = GraphicsPipelineState::One;
        ps->dstColor = GraphicsPipelineState::One;
        return true;
    }
};

}  // namespace

// Blending places the geometry in the back-to-front pass, so the partly covered edges of strokes
// mix with what was drawn before them.
InkStrokesMaterial::InkStrokesMaterial() { setFlag(Blending); }
InkStrokesMaterial::~InkStrokesMaterial() { delete texture; }

// The address of the static is the identity of this material class. All instances return the same
// one, which lets the renderer reuse one shader for them; the flare has its own.
QSGMaterialType* InkStrokesMaterial::type() const {
    static QSGMaterialType kind;
    return &kind;
}
QSGMaterialShader* InkStrokesMaterial::createShader(QSGRendererInterface::RenderMode) const { return new StrokeShader; }
int InkStrokesMaterial::compare(const QSGMaterial* other) const {
    // Every cell has its own texture: never batched with another.
    const auto* o = static_cast<const InkStrokesMaterial*>(other);
    if (o == this) return 0;
    return this < o ? -1 : 1;
}

InkFlareMaterial::InkFlareMaterial() { setFlag(Blending); }
QSGMaterialType* InkFlareMaterial::type() const {
    static QSGMaterialType kind;
    return &kind;
}
QSGMaterialShader* InkFlareMaterial::createShader(QSGRendererInterface::RenderMode) const { return new FlareShader; }
// Ordered by address and equal only to itself, because colour and strength are uniforms: two
// flares merged into one batch would share a single set of them.
int InkFlareMaterial::compare(const QSGMaterial* other) const {
    const auto* o = static_cast<const InkFlareMaterial*>(other);
    if (o == this) return 0;
    return this < o ? -1 : 1;
}

namespace {

// Position, coverage coordinate, the place within the stroke, and phase, progress and height.
struct StrokeVertex {
    float x, y;
    float u, v;
    float sx, sy;
    float phase, progress, height;
};

const QSGGeometry::AttributeSet& strokeAttributes() {
    // Offsets follow from the sizes in this order, 2 + 2 + 2 + 3 floats or 36 bytes, so a change
    // to StrokeVertex has to be repeated here and in the vertex program's locations.
    static const QSGGeometry::Attribute attributes[] = {
        QSGGeometry::Attribute::createWithAttributeType(0, 2, QSGGeometry::FloatType, QSGGeometry::PositionAttribute),
        QSGGeometry::Attribute::createWithAttributeType(1, 2, QSGGeometry::FloatType, QSGGeometry::TexCoordAttribute),
        QSGGeometry::Attribute::createWithAttributeType(2, 2, QSGGeometry::FloatType, QSGGeometry::TexCoord1Attribute),
        QSGGeometry::Attribute::createWithAttributeType(3, 3, QSGGeometry::FloatType, QSGGeometry::UnknownAttribute),
    };
    static const QSGGeometry::AttributeSet set = {4, sizeof(StrokeVertex), attributes};
    return set;
}

}  // namespace

// Geometry and material are members, so the node's ownership flags stay unset; with them the base
// class would delete memory that was not allocated on its own.
InkStrokesNode::InkStrokesNode() : geometry_(strokeAttributes(), 0) {
    geometry_.setDrawingMode(QSGGeometry::DrawTriangles);
    setGeometry(&geometry_);
    setMaterial(&material_);
}

void InkStrokesNode::setCoverage(QSGTexture* coverage) {
    // The old texture goes first, so the caller must pass a different one from the one already
    // held. Null leaves the material without a texture.
    delete material_.texture;
    material_.texture = coverage;
    if (material_.texture) material_.texture->setFiltering(QSGTexture::Linear);
    markDirty(DirtyMaterial);
}

void InkStrokesNode::setQuads(const std::vector<InkStrokeQuad>& quads) {
    // Six unindexed vertices per quad, so 10 quads take 60. Allocating drops the earlier contents,
    // hence all quads are written again; an empty list leaves nothing to draw.
    geometry_.allocate(int(quads.size() * 6));
    auto* v = static_cast<StrokeVertex*>(geometry_.vertexData());
    for (const InkStrokeQuad& q : quads) {
        const float h = float(q.rect.height());
        // Writes one corner and moves v on. The fractions fx and fy select the point in both
        // rectangles and are also stored as the place within the stroke.
        auto at = [&](double fx, double fy) {
            *v++ = {float(q.rect.left() + fx * q.rect.width()), float(q.rect.top() + fy * q.rect.height()),
                    float(q.source.left() + fx * q.source.width()), float(q.source.top() + fy * q.source.height()),
                    float(fx), float(fy), q.phase, q.progress, h};
        };
        // Two triangles; a quad drawn after another blends over it, as nodes in that order did.
        at(0, 0), at(1, 0), at(0, 1), at(0, 1), at(1, 0), at(1, 1);
    }
    markDirty(DirtyGeometry);
}

void InkStrokesNode::setInk(const std::array<float, 7>& floats) {
    const std::array<float, 4> colour{floats[2], floats[3], floats[4], floats[5]};
    // Entries 0 and 1 are ignored, since phase and progress come with the quads. Unchanged ink
    // returns early and spares a material update.
    if (colour == material_.colour && floats[6] == material_.fontSize) return;
    material_.colour = colour;
    material_.fontSize = floats[6];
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
    // Texture coordinates run from 0 to 1 over the rectangle whatever its size, giving the flare
    // program a position relative to the line.
    QSGGeometry::updateTexturedRectGeometry(&geometry_, rect, QRectF(0, 0, 1, 1));
    markDirty(DirtyGeometry | DirtyMaterial);
}

}  // namespace lintra
