#version 440
// A soft glow over one written line, added to what lies below (alpha 0 keeps the blend additive).
layout(location = 0) in vec2 qt_TexCoord0;
layout(location = 0) out vec4 fragColor;
layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
    float qt_Opacity;
    float inkRed;
    float inkGreen;
    float inkBlue;
    float inkAlpha;
    float strength;
};

void main() {
    vec2 d = (qt_TexCoord0 - vec2(0.5)) * vec2(2.0, 2.0);
    float glow = exp(-dot(d * vec2(1.2, 2.2), d * vec2(1.2, 2.2)));
    float a = glow * strength * inkAlpha * qt_Opacity * 0.6;
    fragColor = vec4(vec3(inkRed, inkGreen, inkBlue) * a, 0.0);
}
