# The token bridge that python-fido2 drives, built beside the test program.
add_executable(u2f_token_bridge ${CMAKE_CURRENT_LIST_DIR}/bridge/U2fTokenBridge.cpp)
target_link_libraries(u2f_token_bridge PRIVATE keel_options mirelle_internal mirelle OpenSSL::Crypto)
add_dependencies(${TEST_TARGET} u2f_token_bridge)
target_compile_definitions(${TEST_TARGET} PRIVATE U2F_TOKEN_BRIDGE="$<TARGET_FILE:u2f_token_bridge>")
