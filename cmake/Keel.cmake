# Project-wide compile settings and the helpers every folder uses.

set(KEEL_ROOT ${CMAKE_CURRENT_SOURCE_DIR})
# Public test data lives beside the checkout (a worktree one level further down finds the same folder); tests skip
# the cases that need it when it is absent.
if(NOT IS_DIRECTORY "${KEEL_TESTDATA_DIR}")
    foreach(candidate "${CMAKE_CURRENT_SOURCE_DIR}/../shared/testdata" "${CMAKE_CURRENT_SOURCE_DIR}/../../shared/testdata")
        if(IS_DIRECTORY "${candidate}")
            set(KEEL_TESTDATA_DIR "${candidate}" CACHE PATH "Folder of the public test vectors" FORCE)
            break()
        endif()
    endforeach()
endif()
set(KEEL_TESTDATA_DIR "${CMAKE_CURRENT_SOURCE_DIR}/../shared/testdata" CACHE PATH "Folder of the public test vectors")
get_filename_component(KEEL_TESTDATA_DIR "${KEEL_TESTDATA_DIR}" ABSOLUTE)

add_library(keel_options INTERFACE)
target_include_directories(keel_options INTERFACE ${KEEL_ROOT})
target_compile_options(keel_options INTERFACE -Wall -Wextra -Wshadow -Wconversion -Wno-sign-conversion)
if(KEEL_SANITIZE)
    target_compile_options(keel_options INTERFACE -fsanitize=address,undefined -fno-sanitize-recover=undefined
                                                  -fno-omit-frame-pointer)
    target_link_options(keel_options INTERFACE -fsanitize=address,undefined)
endif()
if(BUILD_FUZZERS)
    # Instrument every library so the fuzzers see coverage inside them.
    target_compile_options(keel_options INTERFACE -fsanitize=fuzzer-no-link,address,undefined
                                                  -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    target_link_options(keel_options INTERFACE -fsanitize=address,undefined)
endif()

# keel_library(<name> [SOURCES ...] [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
function(keel_library name)
    cmake_parse_arguments(K "" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
    add_library(${name} STATIC ${K_SOURCES})
    target_link_libraries(${name} PUBLIC keel_options ${K_PUBLIC_LIBS} PRIVATE ${K_PRIVATE_LIBS})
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
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
endfunction()

# keel_bench(<name> SOURCES ... LIBS ...): bench/bench_<name>.cpp becomes bench_<name>.
function(keel_bench name)
    cmake_parse_arguments(K "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(bench_${name} ${K_SOURCES})
    target_link_libraries(bench_${name} PRIVATE keel_options benchmark::benchmark ${K_LIBS})
endfunction()
