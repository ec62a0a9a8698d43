# Warnings for our own code; third-party headers come in as system includes.
add_compile_options(-Wall -Wextra -Wno-unused-parameter)
# No path of the machine that built it in a binary (__FILE__, debug
# information): paths in the source folder become relative to it, those in
# the build folder start with "build/".
# The build folder comes second: when it lies inside the source folder, the
# later match is the one GCC takes.
add_compile_options("-ffile-prefix-map=${CMAKE_SOURCE_DIR}/=" "-ffile-prefix-map=${CMAKE_BINARY_DIR}/=build/")

if(KEST_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(KEST_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT KEST_SANITIZE STREQUAL "")
  message(FATAL_ERROR "KEST_SANITIZE must be empty, address or thread")
endif()

# The fuzz configuration: every library gets libFuzzer's coverage hooks, so
# that the fuzzers are guided by the code they feed, not only by their own
# few lines (the fuzz targets themselves link libFuzzer, tests/fuzz).
if(KEST_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
  add_link_options(-fsanitize=fuzzer-no-link)
endif()

# Test main: per-process temporary settings and data roots (tests/support).
if(KEST_BUILD_TESTS AND NOT TARGET kest_test_main)
  find_package(GTest REQUIRED)
  add_library(kest_test_main STATIC ${CMAKE_SOURCE_DIR}/tests/support/test_main.cpp)
  target_link_libraries(kest_test_main PUBLIC GTest::gtest)
endif()

# kest_test(<name> SOURCES ... LIBS ... [LABELS ...])
# One gtest executable per folder of tests; cases are discovered for ctest.
function(kest_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT T_LABELS)
    set(T_LABELS general)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} kest_test_main GTest::gmock Threads::Threads)
  # NO_PRETTY_VALUES: parameterised cases keep their generated names,
  # without the printed parameter bytes (which change from run to run).
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    NO_PRETTY_VALUES
    PROPERTIES TIMEOUT 120 LABELS "${T_LABELS}")
endfunction()

# kest_test_folder(LIBS ... [LABELS ...]): every *_test.cpp in the calling folder
# becomes its own test executable, so several people can add tests to one
# folder without touching this list.
function(kest_test_folder)
  cmake_parse_arguments(T "" "" "LIBS;LABELS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" "_" prefix "${rel}")
  foreach(src IN LISTS tests)
    get_filename_component(base ${src} NAME_WE)
    kest_test(${prefix}_${base} SOURCES ${src} LIBS ${T_LIBS} LABELS ${T_LABELS})
  endforeach()
endfunction()
