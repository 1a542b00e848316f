// What xm-play shows of a module on request: the title, the tracker, the counts, and the
// instruments' and samples' names, which XM modules use for their comment.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Lines of text, each ending in a newline; the names trimmed of trailing blanks, unnamed
// instruments and samples left out.
std::string module_info_text(const std::vector<uint8_t>& bytes);
