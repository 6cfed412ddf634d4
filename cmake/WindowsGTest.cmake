# GoogleTest for a cross build: the build machine's GoogleTest libraries cannot be linked into a
# Windows program, so find_package(GTest) is answered by building GoogleTest from its sources
# (Debian's googletest package puts them in /usr/src/googletest) with the cross compiler.
#
# Included through CMAKE_PROJECT_TOP_LEVEL_INCLUDES (the windows preset does this), it installs
# a dependency provider; every other package is found the ordinary way. GOOGLETEST_SOURCE_DIR
# names another copy of the sources.

find_path(GOOGLETEST_SOURCE_DIR
  NAMES googletest/src/gtest-all.cc
  HINTS ENV GOOGLETEST_SOURCE_DIR
  PATHS /usr/src/googletest /usr/share/googletest /usr/local/src/googletest
  DOC "GoogleTest's source tree, built for the cross build"
  NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)

macro(kestrane_provide_gtest method package_name)
  if("${package_name}" STREQUAL "GTest" AND NOT TARGET GTest::gtest_main)
    if(NOT GOOGLETEST_SOURCE_DIR)
      message(FATAL_ERROR "GoogleTest's sources were not found; install Debian's googletest "
                          "package or set GOOGLETEST_SOURCE_DIR")
    endif()
    kestrane_add_gtest()
    set(GTest_FOUND TRUE)
    set(GTEST_FOUND TRUE)
  endif()
endmacro()

function(kestrane_add_gtest)
  # GoogleTest is not held to the program's warning flags, which are in force by now.
  get_property(program_options DIRECTORY PROPERTY COMPILE_OPTIONS)
  set_property(DIRECTORY PROPERTY COMPILE_OPTIONS "")
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory("${GOOGLETEST_SOURCE_DIR}" "${CMAKE_BINARY_DIR}/_googletest" EXCLUDE_FROM_ALL
                   SYSTEM)
  set_property(DIRECTORY PROPERTY COMPILE_OPTIONS "${program_options}")
  # Older GoogleTest releases name their targets without the GTest:: prefix.
  foreach(library gtest gtest_main gmock gmock_main)
    if(TARGET ${library} AND NOT TARGET GTest::${library})
      add_library(GTest::${library} ALIAS ${library})
    endif()
  endforeach()
endfunction()

cmake_language(SET_DEPENDENCY_PROVIDER kestrane_provide_gtest SUPPORTED_METHODS FIND_PACKAGE)
