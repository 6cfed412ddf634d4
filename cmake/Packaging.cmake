# Installing and packaging. `cmake --install` puts the program in bin/ (app/CMakeLists.txt),
# the manual page in share/man/man1/ (the root CMakeLists.txt) and the README in
# share/doc/kestrane/; `cpack` in the build folder makes the packages from the same rules: a
# Debian package on Linux, and a zip from the Windows build.

install(FILES "${PROJECT_SOURCE_DIR}/README.md" DESTINATION share/doc/kestrane)

# The licence, as Debian's machine-readable copyright file: the MIT licence is the one Debian
# calls Expat, its text indented by one blank, an empty line written as " .".
file(READ "${PROJECT_SOURCE_DIR}/LICENSE" licence_text)
string(REGEX REPLACE "^MIT License\n\nCopyright [^\n]*\n\n" "" licence_body "${licence_text}")
string(REGEX REPLACE "\n$" "" licence_body "${licence_body}")
string(REPLACE "\n\n" "\n.\n" licence_body "${licence_body}")
string(REPLACE "\n" "\n " licence_body "${licence_body}")
file(CONFIGURE OUTPUT "${PROJECT_BINARY_DIR}/copyright" CONTENT
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: kestrane
Upstream-Contact: The Kestrane developers

Files: *
Copyright: The Kestrane developers
License: Expat
Comment: The MIT licence.

License: Expat
 ${licence_body}
" @ONLY)
if(NOT WIN32)
  install(FILES "${PROJECT_BINARY_DIR}/copyright" DESTINATION share/doc/kestrane)
  # A systemd service and timer for the nightly job, for the sysop to copy into place.
  install(FILES "${PROJECT_SOURCE_DIR}/examples/systemd/kestrane.service"
                "${PROJECT_SOURCE_DIR}/examples/systemd/kestrane.timer"
          DESTINATION share/doc/kestrane/examples)
endif()

# ---- What every package says about itself ----
set(CPACK_PACKAGE_NAME "kestrane")
set(CPACK_PACKAGE_VENDOR "The Kestrane developers")
set(CPACK_PACKAGE_CONTACT "The Kestrane developers")
# No e-mail address: the project has none to give. apt takes the field as it is.
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The Kestrane developers")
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

# ---- Windows zip: cpack -G ZIP ----
# One folder with kestrane.exe, the manual as plain text (kestrane.txt), the README
# (README.txt) and the licence (LICENSE.txt), all with CR LF line ends for Notepad. These are the component windows_zip,
# which `cmake --install` leaves out; the zip holds that component alone, not the Unix layout
# of bin/ and share/ that the other install rules give.
if(WIN32)
  set(CPACK_GENERATOR "ZIP")
  set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};windows_zip;/")

  set(zip_texts "${PROJECT_BINARY_DIR}/windows_zip")
  set(text_script "${CMAKE_CURRENT_LIST_DIR}/PackagingWindowsText.cmake")
  add_custom_command(
    OUTPUT "${zip_texts}/README.txt"
    COMMAND "${CMAKE_COMMAND}" "-DINPUT=${PROJECT_SOURCE_DIR}/README.md"
            "-DOUTPUT=${zip_texts}/README.txt" -P "${text_script}"
    DEPENDS "${PROJECT_SOURCE_DIR}/README.md" "${text_script}"
    COMMENT "README.txt for the Windows zip"
    VERBATIM)
  add_custom_command(
    OUTPUT "${zip_texts}/LICENSE.txt"
    COMMAND "${CMAKE_COMMAND}" "-DINPUT=${PROJECT_SOURCE_DIR}/LICENSE"
            "-DOUTPUT=${zip_texts}/LICENSE.txt" -P "${text_script}"
    DEPENDS "${PROJECT_SOURCE_DIR}/LICENSE" "${text_script}"
    COMMENT "LICENSE.txt for the Windows zip"
    VERBATIM)
  set(zip_text_files "${zip_texts}/README.txt" "${zip_texts}/LICENSE.txt")

  find_program(KESTRANE_GROFF groff DOC "groff, which renders the manual as text for the zip")
  if(KESTRANE_GROFF)
    add_custom_command(
      OUTPUT "${zip_texts}/kestrane.txt"
      COMMAND "${CMAKE_COMMAND}" "-DGROFF=${KESTRANE_GROFF}"
              "-DINPUT=${PROJECT_SOURCE_DIR}/man/kestrane.1"
              "-DOUTPUT=${zip_texts}/kestrane.txt" -P "${text_script}"
      DEPENDS "${PROJECT_SOURCE_DIR}/man/kestrane.1" "${text_script}"
      COMMENT "kestrane.txt, the manual as text, for the Windows zip"
      VERBATIM)
    list(APPEND zip_text_files "${zip_texts}/kestrane.txt")
  else()
    # The program still builds; only the zip cannot be made, and says why.
    message(STATUS "groff not found: the Windows zip cannot be made (install groff)")
    install(CODE [[message(FATAL_ERROR "the zip's manual needs groff: install it and reconfigure")]]
            COMPONENT windows_zip EXCLUDE_FROM_ALL)
  endif()
  add_custom_target(windows_zip_texts ALL DEPENDS ${zip_text_files})

  # strip stamps a Windows program with the time it runs, unless SOURCE_DATE_EPOCH names
  # another: here the time the program was linked. So the zip's kestrane.exe is the built one,
  # byte for byte, less its debugging sections, and the files in the zip carry that time too.
  # The stamp is the 4 bytes (little-endian) 8 bytes into the PE header, which begins where the
  # 4 bytes at offset 60 say.
  install(CODE [[
    function(kestrane_read_le32 file offset result)
      file(READ "${file}" bytes OFFSET ${offset} LIMIT 4 HEX)
      set(hex "")
      foreach(at 6 4 2 0)
        string(SUBSTRING "${bytes}" ${at} 2 byte)
        string(APPEND hex "${byte}")
      endforeach()
      math(EXPR value "0x${hex}")
      set(${result} ${value} PARENT_SCOPE)
    endfunction()
    kestrane_read_le32("$<TARGET_FILE:kestrane>" 60 pe_header)
    math(EXPR stamp_offset "${pe_header} + 8")
    kestrane_read_le32("$<TARGET_FILE:kestrane>" ${stamp_offset} link_time)
    set(ENV{SOURCE_DATE_EPOCH} ${link_time})
  ]] COMPONENT windows_zip EXCLUDE_FROM_ALL)
  install(TARGETS kestrane RUNTIME DESTINATION . COMPONENT windows_zip EXCLUDE_FROM_ALL)
  install(FILES ${zip_text_files} DESTINATION . COMPONENT windows_zip EXCLUDE_FROM_ALL)
endif()

include(CPack)
