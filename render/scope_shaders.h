// The fragment stage that draws one channel's oscilloscope over the viewport (with the flash
// shaders' vertex stage): a line through the channel's values, lit where it passes, nothing
// drawn elsewhere.
#pragma once

// Uniforms: wave, a texture of points columns, one row a channel, each texel a value of 16
// bits offset by 32768 (high byte in the luminance, low byte in the alpha); row, the
// channel's row as a texture coordinate (its centre); points, the columns; thickness, half
// the line's width as a fraction of the viewport's height; level, how bright the line is.
// A value v goes to the height 0.5 + 0.45 v / 32768 of the viewport from its bottom, and each
// column's line joins its value to the next one's.
extern const char scope_fragment_source[];
extern const char scope_es_fragment_source[];

const char* scope_fragment_source_for_context();
