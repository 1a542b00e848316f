# GoogleTest for a cross build: Debian packages it only for the build machine, but ships its
# source (package googletest, under /usr/src/googletest), which is built here with the cross
# compiler. Gives the same targets as find_package(GTest): GTest::gtest and GTest::gtest_main.
set(GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest's source tree")
if(NOT EXISTS ${GOOGLETEST_SOURCE_DIR}/CMakeLists.txt)
  message(FATAL_ERROR "no GoogleTest source in ${GOOGLETEST_SOURCE_DIR} (scripts/install-deps)")
endif()
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
# Its code is not held to the project's warning options.
get_directory_property(project_compile_options COMPILE_OPTIONS)
set_directory_properties(PROPERTIES COMPILE_OPTIONS "")
add_subdirectory(${GOOGLETEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
set_directory_properties(PROPERTIES COMPILE_OPTIONS "${project_compile_options}")
# The compiler's win32 thread model lacks what GoogleTest's Notification is made of; the
# platform hook in googletest_cross/ gives it over Win32, and comes before GoogleTest's own.
foreach(target gtest gtest_main)
  target_include_directories(${target} BEFORE PUBLIC ${CMAKE_CURRENT_LIST_DIR}/googletest_cross)
endforeach()
if(NOT TARGET GTest::gtest_main)
  add_library(GTest::gtest ALIAS gtest)
  add_library(GTest::gtest_main ALIAS gtest_main)
endif()
# The test programs run under Wine, driven from the native build; listing their tests here at
# build time would need Wine in the build.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
