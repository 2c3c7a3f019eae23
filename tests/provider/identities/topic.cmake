include(${CMAKE_CURRENT_LIST_DIR}/../../store/UsesCipherLibrary.cmake)
target_link_libraries(${TEST_TARGET} PRIVATE OpenSSL::Crypto)
