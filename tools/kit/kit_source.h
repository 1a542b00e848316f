// A loaded kit written out as one C++ source: the module's and the pictures' bytes, the
// image table, the resolved time line and linked_show, all constant data, so that a build
// links the kit's content in place of assets/ (-DDEMO_KIT_SOURCE).
#pragma once

#include <string>

#include "tools/kit/kit_load.h"

std::string kit_source_text(const LoadedKit& kit);
