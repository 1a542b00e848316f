# Turns the asset files into one C++ source of byte arrays, so that the linker takes them
# like any other object, natively and cross-built alike:
#   cmake -DOUT=file.cpp -DMODULE=module.xm -DIMAGES="a.png;b.png;..." -P embed_assets.cmake
# The image table is defined here, in the same file as the bytes, so that it is constant
# data: no code runs to set it up.

function(byte_array name file out)
  file(READ "${file}" hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR bytes "${digits} / 2")
  # 32 bytes a line.
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," hex "${hex}")
  string(REGEX REPLACE "((0x..,){32})" "\\1\n  " hex "${hex}")
  set(${out} "alignas(4) static const uint8_t ${name}[${bytes}] = {\n  ${hex}\n};\n" PARENT_SCOPE)
endfunction()

set(source "// Generated from the files in assets/ by cmake/embed_assets.cmake; do not edit.\n")
string(APPEND source "#include <cstdint>\n\n#include \"app/image_table.h\"\n#include \"app/show.h\"\n#include \"assets/assets.h\"\n\n")

byte_array(module_bytes "${MODULE}" array)
string(APPEND source "${array}\nconst uint8_t* const module_xm = module_bytes;\n")
string(APPEND source "const int32_t module_xm_length = sizeof module_bytes;\n\n")

set(entries "")
set(index 0)
foreach(image IN LISTS IMAGES)
  byte_array(image_${index} "${image}" array)
  string(APPEND source "${array}\n")
  string(APPEND entries "    {image_${index}, sizeof image_${index}, nullptr},\n")
  math(EXPR index "${index} + 1")
endforeach()
string(APPEND source "ImageEntry image_table[image_table_size] = {\n${entries}};\n\n")
# The demo's own show: its title, these bytes, its time line, and its screen: every picture
# stretched over the whole drawable, full screen in a display mode of 1280 x 720.
string(APPEND source "const Show linked_show = {\"Afterimage\", module_bytes, sizeof module_bytes, image_table,\n")
string(APPEND source "                          image_table_size, &afterimage_time_line,\n")
string(APPEND source "                          {picture_stretch, 0, 0, display_mode, 1280, 720}};\n")

# Rewritten only when it changes, so that a reconfigure does not rebuild it.
set(temporary "${OUT}.tmp")
file(WRITE "${temporary}" "${source}")
file(COPY_FILE "${temporary}" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${temporary}")
