// The fragment stage that draws one glyph of a font atlas over the viewport (with the flash
// shaders' vertex stage): the atlas's alpha as coverage of one colour, for blending over the
// picture with the source's alpha.
#pragma once

// Uniforms: atlas, the font atlas's sampler (one grey channel: the glyphs' alpha); glyph, the
// glyph's box in the atlas (x and y of its top-left corner, its width and height, as
// fractions of the atlas's), which the viewport shows whole; colour, the text's colour, its
// alpha multiplying the glyph's.
extern const char text_fragment_source[];
extern const char text_es_fragment_source[];

// The text for the path of the current context (gl_path).
const char* text_fragment_source_for_context();
