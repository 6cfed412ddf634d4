# The libFuzzer targets, built with clang when KESTRANE_FUZZ is on. Every target of such a build
# is compiled with the fuzzer's coverage hooks and AddressSanitizer and UBSan, so the fuzzers see
# the branches of the libraries they drive. .ci/fuzz builds and runs them.
if(NOT KESTRANE_FUZZ)
  return()
endif()
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "KESTRANE_FUZZ needs clang: configure with -DCMAKE_CXX_COMPILER=clang++")
endif()

add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
                    -fno-omit-frame-pointer)
add_link_options(-fsanitize=address,undefined)

# Adds the fuzz target `name` built from `source`, linked with the libraries that follow.
function(kestrane_add_fuzz_target name source)
  add_executable(${name} ${source})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${ARGN})
endfunction()

kestrane_add_fuzz_target(text_reader_fuzz host/text_reader_fuzz.cpp kestrane_host)
kestrane_add_fuzz_target(command_tail_fuzz app/command_tail_fuzz.cpp kestrane_app)
kestrane_add_fuzz_target(control_line_fuzz app/control_line_fuzz.cpp kestrane_app)
kestrane_add_fuzz_target(line_sort_fuzz sort/line_sort_fuzz.cpp kestrane_sort)
