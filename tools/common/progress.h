// The progress bar the tools show on standard error while they work, when it is a terminal.
#pragma once

// Whether standard error is a terminal, where the bar is worth drawing.
bool progress_wanted();

// Redraws the bar on its line: 30 cells for the fraction done (0 to 1), the percentage and
// the detail text.
void progress_show(double fraction, const char* detail);

// Blanks the bar's line, so that what is printed next starts on a clean one.
void progress_clear();
