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

# keel_test(<name> LABEL <area> TOPICS <area>/<topic>... [LIBS ...] [DEPENDS <target>...] [DEFINITIONS ...] [ENV ...]
#           [CIPHER] [SEED] [SERVER] [PCH QT|OWN] [OUTPUT_DIR <folder>])
# Builds test_<name> from the sources of its topic folders under tests/ and registers each GoogleTest case with ctest
# under the area label. Test sources compile one by one, so that editing one rebuilds one, on top of a precompiled
# header of GoogleTest and the standard library shared by every test program (PCH QT: the one of the programs that
# draw with Qt, whose flags differ; PCH OWN: one of the program's own). tests/CMakeLists.txt makes the shared ones.
set(KEEL_TEST_PCH_HEADERS <gtest/gtest.h> <nlohmann/json.hpp> <algorithm> <array> <atomic> <chrono> <cstdint>
    <cstdlib> <filesystem> <fstream> <functional> <map> <memory> <optional> <set> <sstream> <string> <string_view>
    <thread> <vector>)
set(KEEL_TEST_QT_PCH_HEADERS ${KEEL_TEST_PCH_HEADERS} <QHBoxLayout> <QLineEdit> <QPainter> <QPushButton>
    <QVBoxLayout> <QWidget>)
# Test sources are optimised less than the code they test: most of their compile time went into optimising test
# bodies that run once.
set(KEEL_TEST_OPTIMIZATION -O1)
# keel_test_pch(<name> [LIBS ...]): the program that compiles a shared header. It links only what every program that
# reuses the header links, because g++ uses a precompiled header only under the same definitions it was made with.
function(keel_test_pch name)
    cmake_parse_arguments(K "" "" "HEADERS;LIBS" ${ARGN})
    set(main ${CMAKE_CURRENT_BINARY_DIR}/${name}_main.cpp)
    file(CONFIGURE OUTPUT ${main} CONTENT "int main() { return 0; }\n")
    add_executable(${name} ${main})
    target_link_libraries(${name} PRIVATE keel_options keel_testing GTest::gtest ${K_LIBS})
    target_compile_options(${name} PRIVATE ${KEEL_TEST_OPTIMIZATION})
    target_precompile_headers(${name} PRIVATE ${K_HEADERS})
endfunction()
function(keel_test name)
    cmake_parse_arguments(K "CIPHER;SEED;SERVER" "LABEL;PCH;OUTPUT_DIR" "TOPICS;LIBS;DEPENDS;DEFINITIONS;ENV" ${ARGN})
    set(target test_${name})
    set(sources "")
    foreach(topic ${K_TOPICS})
        file(GLOB topic_sources CONFIGURE_DEPENDS ${KEEL_ROOT}/tests/${topic}/*.cpp)
        if(NOT topic_sources)
            message(FATAL_ERROR "keel_test(${name}): tests/${topic} holds no test source")
        endif()
        list(APPEND sources ${topic_sources})
    endforeach()
    set_property(GLOBAL APPEND PROPERTY KEEL_TEST_TOPICS ${K_TOPICS})

    add_executable(${target} ${sources})
    set_target_properties(${target} PROPERTIES UNITY_BUILD OFF)
    target_compile_options(${target} PRIVATE ${KEEL_TEST_OPTIMIZATION})
    target_link_libraries(${target} PRIVATE keel_options keel_testing GTest::gtest GTest::gtest_main ${K_LIBS})
    target_compile_definitions(${target} PRIVATE ${K_DEFINITIONS})
    if(K_DEPENDS)
        add_dependencies(${target} ${K_DEPENDS})
    endif()
    if(K_SERVER)
        target_link_libraries(${target} PRIVATE keel_connectivity_testing)
        set(K_CIPHER ON)
        set(K_SEED ON)
    endif()
    if(K_CIPHER)
        add_dependencies(${target} store_cipher_beside_tests)
        set_property(TARGET ${target} APPEND PROPERTY BUILD_RPATH ${CMAKE_BINARY_DIR}/bin)
    endif()
    if(K_SEED)
        add_dependencies(${target} keelfill-seed)
    endif()
    if(K_OUTPUT_DIR)
        set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/${K_OUTPUT_DIR})
    endif()

    if(K_PCH STREQUAL "OWN")
        target_precompile_headers(${target} PRIVATE ${KEEL_TEST_PCH_HEADERS})
    elseif(K_PCH STREQUAL "QT")
        target_precompile_headers(${target} REUSE_FROM keel_test_qt_pch)
    else()
        target_precompile_headers(${target} REUSE_FROM keel_test_pch)
    endif()

    gtest_discover_tests(${target}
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
