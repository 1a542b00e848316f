# Options every target of the project is built with.
add_compile_options(-Wall -Wextra -Werror)
# Fused multiply-adds would change the exact results the player must give.
add_compile_options(-ffp-contract=off)
# g++ 12's straight-line vectoriser drops the rounding of neighbouring double-to-float
# conversions ({(float)x[0], (float)x[1]} keeps full precision at -O2), which breaks the
# single-precision steps the player and the renderer rely on. The flag changes no IEEE result.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options(-fno-tree-slp-vectorize)
endif()

set(DEMO_SANITIZE "" CACHE STRING "Sanitizers to build with: address,undefined or thread")
if(DEMO_SANITIZE)
  add_compile_options(-fsanitize=${DEMO_SANITIZE} -fno-sanitize-recover=all -fno-omit-frame-pointer)
  # A sanitizer's report names functions, files and lines; that is all its builds need of the
  # debug information, and full information takes a quarter of their build time.
  add_compile_options(-g1)
  add_link_options(-fsanitize=${DEMO_SANITIZE})
endif()

if(DEMO_FUZZ)
  # Coverage feedback from every library, not only from the fuzz target itself.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
