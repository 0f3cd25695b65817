#version 440
// The transcript ink over a cell's strokes in one draw (as transcript_ink.frag colours one text):
// the texture holds each stroke's glyph fill in red and outline in green; its phase (0 the
// outline, else the ink's index), progress and height come with its vertices.
layout(location = 0) in vec2 qt_TexCoord0;
layout(location = 1) in vec2 inStroke;
layout(location = 2) in vec3 ink;
layout(location = 0) out vec4 fragColor;
layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
    float qt_Opacity;
    float inkRed;
    float inkGreen;
    float inkBlue;
    float inkAlpha;
    float fontSize;
};
layout(binding = 1) uniform sampler2D source;

void main() {
    vec4 s = texture(source, qt_TexCoord0);
    float fill = s.r;
    float outline = s.g;
    vec3 colourOfInk = vec3(inkRed, inkGreen, inkBlue);
    float p = clamp(ink.y, 0.0, 1.0);
    float itemHeight = ink.z;
    float cover;
    vec3 colour = colourOfInk;
    int kind = int(ink.x + 0.5);
    if (kind == 0) {
        cover = max(outline * min(1.0, p * 2.5), fill * p * p * 0.8);
    } else {
        cover = max(fill, outline * (1.0 - p));
        if (kind == 1) {
            // quill: wet ink dries from dark to its colour
            colour = mix(colourOfInk * 0.55, colourOfInk, p);
        } else if (kind == 2) {
            // gilt: a band of gold passes over the letters
            float band = exp(-pow((inStroke.x - (p * 1.4 - 0.2)) / 0.12, 2.0));
            colour = mix(colourOfInk, vec3(1.0, 0.84, 0.42), band * 0.75);
        } else if (kind == 3) {
            // neon: the tube flickers before it holds
            colour = colourOfInk * (1.0 + 0.6 * (1.0 - p) * abs(sin(p * 37.0)));
        } else if (kind == 4) {
            // marker: the felt leaves streaks that fill in
            float streak = 0.75 + 0.25 * sin(inStroke.y * itemHeight / max(fontSize, 1.0) * 19.0);
            cover *= mix(streak, 1.0, p);
        } else {
            // phosphor: scan lines glow and settle
            float line = step(0.5, fract(inStroke.y * itemHeight / 2.0));
            colour = colourOfInk * (1.0 + 0.5 * (1.0 - p) * line);
        }
    }
    float a = clamp(cover * inkAlpha, 0.0, 1.0) * qt_Opacity;
    fragColor = vec4(clamp(colour, 0.0, 1.0) * a, a);
}
