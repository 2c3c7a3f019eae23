# Every connectivity test program: the shared support, the cipher stand-in beside the program, the seed tool for
# fixtures.
target_sources(${TEST_TARGET} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/ConnectivityTestSupport.cpp)
target_link_libraries(${TEST_TARGET} PRIVATE OpenSSL::Crypto platform autofill_support)
include(${CMAKE_CURRENT_LIST_DIR}/../store/UsesCipherLibrary.cmake)
add_dependencies(${TEST_TARGET} keelfill-seed)
