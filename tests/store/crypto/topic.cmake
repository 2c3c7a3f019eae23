# Small stand-ins of the cipher library for the results the real one never gives.
foreach(variant scripted no_encrypt)
    add_library(fake_cipher_${variant} SHARED ${CMAKE_CURRENT_LIST_DIR}/fakes/FakeCipher.c)
    set_target_properties(fake_cipher_${variant} PROPERTIES
        LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/fake-cipher C_VISIBILITY_PRESET hidden)
endforeach()
target_compile_definitions(fake_cipher_no_encrypt PRIVATE FAKE_NO_ENCRYPT)
add_dependencies(${TEST_TARGET} fake_cipher_scripted fake_cipher_no_encrypt)
target_compile_definitions(${TEST_TARGET} PRIVATE FAKE_CIPHER_DIR="${CMAKE_CURRENT_BINARY_DIR}/fake-cipher")
target_link_libraries(${TEST_TARGET} PRIVATE ${CMAKE_DL_LIBS})
include(${CMAKE_CURRENT_LIST_DIR}/../UsesCipherLibrary.cmake)
