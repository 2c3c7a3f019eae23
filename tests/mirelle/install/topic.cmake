# The tests read the shared library as built, and install both libraries into temporary prefixes themselves; they
# build the examples with this build's compilers and generator.
add_dependencies(${TEST_TARGET} mirelle mirelle_shared)
target_compile_definitions(${TEST_TARGET} PRIVATE
    MIRELLE_SHARED_LIBRARY="$<TARGET_FILE:mirelle_shared>"
    MIRELLE_BUILD_DIR="${CMAKE_BINARY_DIR}"
    MIRELLE_LIBDIR="${CMAKE_INSTALL_LIBDIR}"
    MIRELLE_INCLUDEDIR="${CMAKE_INSTALL_INCLUDEDIR}"
    MIRELLE_CMAKE="${CMAKE_COMMAND}"
    MIRELLE_GENERATOR="${CMAKE_GENERATOR}"
    MIRELLE_MAKE_PROGRAM="${CMAKE_MAKE_PROGRAM}"
    MIRELLE_C_COMPILER="${CMAKE_C_COMPILER}"
    MIRELLE_CXX_COMPILER="${CMAKE_CXX_COMPILER}")
