# Sealed private keys are opened through the cipher stand-in, found as the store's tests find it.
include(${CMAKE_CURRENT_LIST_DIR}/../../store/UsesCipherLibrary.cmake)
target_link_libraries(${TEST_TARGET} PRIVATE nlohmann_json::nlohmann_json OpenSSL::Crypto)
