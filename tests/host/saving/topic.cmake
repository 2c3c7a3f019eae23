# Saving a new login through keelfill's window against a real workspace server on 127.0.0.1, trusted through the
# container's trust list: the connectivity tests' server and certificates, the cipher stand-in to open what was sent.
include(${CMAKE_CURRENT_LIST_DIR}/../../connectivity/Connectivity.cmake)
add_dependencies(${TEST_TARGET} keelfill)
target_link_libraries(${TEST_TARGET} PRIVATE nlohmann_json::nlohmann_json)
