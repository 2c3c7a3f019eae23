# Saves and server-held passwords against a real workspace server on 127.0.0.1: the connectivity tests' server,
# certificates and queues.
include(${CMAKE_CURRENT_LIST_DIR}/../../connectivity/Connectivity.cmake)
target_link_libraries(${TEST_TARGET} PRIVATE nlohmann_json::nlohmann_json)
