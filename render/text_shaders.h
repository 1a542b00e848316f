// The fragment stages that draw one glyph of a font atlas over the viewport (with the flash
// shaders' vertex stage): the atlas's alpha as coverage of one colour, for blending over the
// picture with the source's alpha; and the glyph's outline, its coverage spread outwards.
#pragma once

// Uniforms: atlas, the font atlas's sampler (one grey channel: the glyphs' alpha); glyph, the
// glyph's box in the atlas (x and y of its top-left corner, its width and height, as
// fractions of the atlas's), which the viewport shows whole; colour, the text's colour, its
// alpha multiplying the glyph's.
extern const char text_fragment_source[];
extern const char text_es_fragment_source[];

// The outline's: the same uniforms, and spread, the outline's width as a fraction of the
// glyph's width and height, by which the viewport reaches past the glyph's box on each side.
extern const char text_outline_fragment_source[];
extern const char text_outline_es_fragment_source[];

// The texts for the path of the current context (gl_path).
const char* text_fragment_source_for_context();
const char* text_outline_fragment_source_for_context();
