# Project-wide compile settings and the helpers every folder uses.

set(KEEL_ROOT ${CMAKE_CURRENT_SOURCE_DIR})
# Public test data lives beside the checkout (a worktree one level further down finds the same folder); tests skip
# the cases that need it when it is absent.
set(keel_testdata "${KEEL_ROOT}/../shared/testdata")
if(NOT IS_DIRECTORY "${keel_testdata}" AND IS_DIRECTORY "${KEEL_ROOT}/../../shared/testdata")
    set(keel_testdata "${KEEL_ROOT}/../../shared/testdata")
endif()
cmake_path(NORMAL_PATH keel_testdata)
set(KEEL_TESTDATA_DIR "${keel_testdata}" CACHE PATH "Folder of the public test vectors")

add_library(keel_options INTERFACE)
target_include_directories(keel_options INTERFACE ${KEEL_ROOT})
target_compile_options(keel_options INTERFACE -Wall -Wextra -Wshadow -Wconversion -Wno-sign-conversion)
# The fuzzers run under the sanitizers too, and are built in the sanitizer build from its libraries.
if(BUILD_FUZZERS AND NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "BUILD_FUZZERS needs clang (libFuzzer): -DCMAKE_C_COMPILER=clang-19 -DCMAKE_CXX_COMPILER=clang++-19")
endif()
if(BUILD_FUZZERS AND NOT KEEL_SANITIZE)
    set(KEEL_SANITIZE ON CACHE BOOL "Build everything with AddressSanitizer and UndefinedBehaviorSanitizer" FORCE)
endif()
if(KEEL_SANITIZE)
    target_compile_options(keel_options INTERFACE -fsanitize=address,undefined -fno-sanitize-recover=undefined
                                                  -fno-omit-frame-pointer)
    target_link_options(keel_options INTERFACE -fsanitize=address,undefined)
endif()

# The fastest linker here, when it is installed (scripts/setup installs it).
include(CheckLinkerFlag)
check_linker_flag(CXX "-fuse-ld=mold" KEEL_HAVE_MOLD)
if(KEEL_HAVE_MOLD)
    target_link_options(keel_options INTERFACE -fuse-ld=mold)
endif()

# keel_fuzz_instrument(<target>): with the fuzzers, a library carries the coverage instrumentation they steer by.
# Programs that link it without libFuzzer (the tests) get the sanitizer runtime's empty hooks.
function(keel_fuzz_instrument target)
    if(BUILD_FUZZERS)
        target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link)
    endif()
endfunction()

# keel_library(<name> [SOURCES ...] [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
function(keel_library name)
    cmake_parse_arguments(K "" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
    add_library(${name} STATIC ${K_SOURCES})
    target_link_libraries(${name} PUBLIC keel_options ${K_PUBLIC_LIBS} PRIVATE ${K_PRIVATE_LIBS})
    keel_fuzz_instrument(${name})
endfunction()

# keel_resources(<target> <folder>): the files of <folder> go beside the programs, in share/keelfill, whenever
# <target> is built.
function(keel_resources target folder)
    file(GLOB files CONFIGURE_DEPENDS ${folder}/*)
    add_custom_target(${target}_resources ALL
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/bin/share/keelfill
        COMMAND ${CMAKE_COMMAND} -E copy_if_different ${files} ${CMAKE_BINARY_DIR}/bin/share/keelfill/
        DEPENDS ${files})
    add_dependencies(${target} ${target}_resources)
endfunction()

# keel_test(<name> LABEL <area> SOURCES ... [LIBS ...] [ENV ...])
# Builds test_<name> and registers each GoogleTest case with ctest under the area label.
function(keel_test name)
    cmake_parse_arguments(K "" "LABEL" "SOURCES;LIBS;ENV" ${ARGN})
    add_executable(test_${name} ${K_SOURCES})
    target_link_libraries(test_${name} PRIVATE keel_options keel_testing GTest::gtest GTest::gmock GTest::gtest_main ${K_LIBS})
    gtest_discover_tests(test_${name}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 60
        PROPERTIES LABELS "${K_LABEL}" ENVIRONMENT "${K_ENV}" TIMEOUT 300)
endfunction()

# keel_fuzzer(<name> SOURCES ... LIBS ...): fuzz/fuzz_<name>.cpp becomes fuzz_<name>.
function(keel_fuzzer name)
    cmake_parse_arguments(K "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(fuzz_${name} ${K_SOURCES})
    target_link_libraries(fuzz_${name} PRIVATE keel_options ${K_LIBS})
    target_compile_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
endfunction()

# keel_bench(<name> SOURCES ... LIBS ...): bench/bench_<name>.cpp becomes bench_<name>.
function(keel_bench name)
    cmake_parse_arguments(K "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(bench_${name} ${K_SOURCES})
    target_link_libraries(bench_${name} PRIVATE keel_options benchmark::benchmark ${K_LIBS})
endfunction()
