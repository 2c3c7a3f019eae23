# The test program finds the cipher stand-in as an installed program does: beside itself (a copy in the folder of
# the test programs) or by plain name on the loader's search path (its runpath). The copy is what counts under
# AddressSanitizer, whose dlopen is called from its own library and so never sees the program's runpath.
if(NOT TARGET store_cipher_beside_tests)
    add_custom_target(store_cipher_beside_tests
        COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:VelloranCrypto> ${CMAKE_CURRENT_BINARY_DIR}/
        DEPENDS VelloranCrypto)
endif()
add_dependencies(${TEST_TARGET} store_cipher_beside_tests)
get_target_property(keel_build_rpath ${TEST_TARGET} BUILD_RPATH)
if(NOT "${CMAKE_BINARY_DIR}/bin" IN_LIST keel_build_rpath)
    set_property(TARGET ${TEST_TARGET} APPEND PROPERTY BUILD_RPATH ${CMAKE_BINARY_DIR}/bin)
endif()
