# Every connectivity test program: the shared support (the workspace server, certificates, queues), the cipher
# stand-in beside the program, the seed tool for fixtures.
include(${CMAKE_CURRENT_LIST_DIR}/ConnectivityTesting.cmake)
target_link_libraries(${TEST_TARGET} PRIVATE keel_connectivity_testing)
include(${CMAKE_CURRENT_LIST_DIR}/../store/UsesCipherLibrary.cmake)
add_dependencies(${TEST_TARGET} keelfill-seed)
