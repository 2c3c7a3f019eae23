# The test program finds the cipher stand-in by its plain name through its own runpath, as an installed program
# finds it through the loader's search path.
add_dependencies(${TEST_TARGET} VelloranCrypto)
set_property(TARGET ${TEST_TARGET} APPEND PROPERTY BUILD_RPATH ${CMAKE_BINARY_DIR}/bin)
