#version 440
// The quads of a cell's strokes, one draw: each vertex carries where its stroke's coverage lies
// in the shared texture, where it is within its own stroke, and that stroke's phase, progress
// and height, which the transcript ink reads from its uniforms when it colours one text alone.
layout(location = 0) in vec4 qt_Vertex;
layout(location = 1) in vec2 qt_MultiTexCoord0;
layout(location = 2) in vec2 strokeCoord;
layout(location = 3) in vec3 strokeInk;
layout(location = 0) out vec2 qt_TexCoord0;
layout(location = 1) out vec2 inStroke;
layout(location = 2) out vec3 ink;
layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
    float qt_Opacity;
    float inkRed;
    float inkGreen;
    float inkBlue;
    float inkAlpha;
    float fontSize;
};

void main() {
    qt_TexCoord0 = qt_MultiTexCoord0;
    inStroke = strokeCoord;
    ink = strokeInk;
    gl_Position = qt_Matrix * qt_Vertex;
}
