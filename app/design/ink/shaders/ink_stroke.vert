#version 440
// A quad over one stroke's coverage: its block is the transcript ink's, as both stages must agree.
layout(location = 0) in vec4 qt_Vertex;
layout(location = 1) in vec2 qt_MultiTexCoord0;
layout(location = 0) out vec2 qt_TexCoord0;
layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
    float qt_Opacity;
    float phase;
    float phaseProgress;
    float inkRed;
    float inkGreen;
    float inkBlue;
    float inkAlpha;
    float fontSize;
    float itemHeight;
};

void main() {
    qt_TexCoord0 = qt_MultiTexCoord0;
    gl_Position = qt_Matrix * qt_Vertex;
}
