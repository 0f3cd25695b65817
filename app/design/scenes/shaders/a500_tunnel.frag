#version 440
// A checkered tunnel flying towards the viewer; `seed` picks where the flight starts.
layout(location = 0) in vec2 qt_TexCoord0;
layout(location = 0) out vec4 fragColor;
layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
    float qt_Opacity;
    float time;
    float seed;
    float tintRed;
    float tintGreen;
    float tintBlue;
    float aspect;
};

void main() {
    vec2 p = (qt_TexCoord0 - 0.5) * vec2(aspect, 1.0) * 2.0;
    float r = max(length(p), 0.001);
    float a = atan(p.y, p.x) / 6.2831853;
    float t = time + seed * 37.0;
    float depth = 0.35 / r + t * 0.6;
    float check = mod(floor(depth * 4.0) + floor((a + t * 0.05) * 16.0), 2.0);
    vec3 tint = vec3(tintRed, tintGreen, tintBlue);
    vec3 c = mix(tint * 0.25, tint, check) * clamp(r * 1.4, 0.0, 1.0);
    fragColor = vec4(c, 1.0) * qt_Opacity;
}
