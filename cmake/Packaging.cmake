# Installing and packaging. `cmake --install` puts the program in bin/ (app/CMakeLists.txt),
# the manual page in share/man/man1/ (the root CMakeLists.txt) and the README in
# share/doc/kestrane/; `cpack` in the build folder makes the packages from the same rules.

install(FILES "${PROJECT_SOURCE_DIR}/README.md" DESTINATION share/doc/kestrane)

# ---- What every package says about itself ----
set(CPACK_PACKAGE_NAME "kestrane")
set(CPACK_PACKAGE_VENDOR "The Kestrane developers")
set(CPACK_PACKAGE_CONTACT "The Kestrane developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "sorts the FILES.BBS file lists of a bulletin board")
# The long description, in lines that fit the package tools' 80 columns.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "Kestrane keeps the file lists of a bulletin-board system in order. For\n"
  "every file area named in GRENDLIS.CTL it sorts the entries of each group\n"
  "of FILES.BBS, leaves the headings where they are, and writes the list back\n"
  "safely, with a coloured progress screen that Enter and Escape interrupt.\n"
  "Boards moved from DOS work as they are: drive letters map onto folders and\n"
  "names are matched without regard to case.")
set(CPACK_STRIP_FILES ON)
set(CPACK_VERBATIM_VARIABLES ON)

# ---- Debian package: cpack -G DEB ----
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
# The dependencies (libc6, libstdc++6, libgcc-s1) are read from the program itself.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Debian keeps manual pages compressed; the page is compressed in the package's tree only.
set(CPACK_PRE_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/PackagingCompressManual.cmake")

if(UNIX AND NOT APPLE)
  set(CPACK_GENERATOR "DEB")
endif()

include(CPack)
