# Without the cipher library: away from the folder where the other test programs keep their copy, and without a
# runpath to it.
include(${CMAKE_CURRENT_LIST_DIR}/../ConnectivityTesting.cmake)
target_link_libraries(${TEST_TARGET} PRIVATE keel_connectivity_testing)
set_target_properties(${TEST_TARGET} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/no-cipher)
