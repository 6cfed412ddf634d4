# Makes a text file of the Windows zip, with CR LF line ends so that Notepad shows its lines.
# Run at build time as
#   cmake -DINPUT=<file> -DOUTPUT=<file> [-DGROFF=<groff>] -P PackagingWindowsText.cmake
# Without GROFF, INPUT is copied with its line ends made CR LF. With GROFF, INPUT is a manual
# page, rendered as plain ASCII text: no bold or underline by overstriking, no escape sequences
# and no hyphenated words, so that it reads well in any editor.

foreach(variable INPUT OUTPUT)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "PackagingWindowsText.cmake needs -D${variable}=...")
  endif()
endforeach()

if(DEFINED GROFF)
  # grotty -c writes bold, underline and glyphs such as the bullet by overstriking instead of
  # with escape sequences; -b, -u and -o turn each of those overstrikes off.
  execute_process(
    COMMAND "${GROFF}" -man -Tascii -ww -rHY=0 -P-c -P-b -P-u -P-o "${INPUT}"
    OUTPUT_VARIABLE text
    ERROR_VARIABLE warnings
    RESULT_VARIABLE failed)
  if(failed OR NOT warnings STREQUAL "")
    message(FATAL_ERROR "groff could not render ${INPUT} as text:\n${warnings}")
  endif()
  # Whatever is left of control bytes (a backspace, an escape) would show as boxes in Notepad.
  string(REGEX MATCH "[^\n -~]" stray "${text}")
  if(NOT stray STREQUAL "")
    message(FATAL_ERROR "the text rendered from ${INPUT} holds bytes other than printable ASCII")
  endif()
else()
  file(READ "${INPUT}" text)
endif()

# Each line end made CR LF, also one that was CR LF already.
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${OUTPUT}.part" "${text}")
file(RENAME "${OUTPUT}.part" "${OUTPUT}")
