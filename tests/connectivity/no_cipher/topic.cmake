# Without the cipher library: away from the folder where the other test programs keep their copy, and without a
# runpath to it.
target_sources(${TEST_TARGET} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../ConnectivityTestSupport.cpp)
target_link_libraries(${TEST_TARGET} PRIVATE OpenSSL::Crypto platform autofill_support)
set_target_properties(${TEST_TARGET} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/no-cipher)
