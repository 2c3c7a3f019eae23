# Away from the folder where the other test programs keep their copy of the cipher library, and without a runpath.
set_target_properties(${TEST_TARGET} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/no-cipher)
