# The tests run the programs: keelfill, and the containing application's stand-in for the fixtures.
add_dependencies(${TEST_TARGET} keelfill keelfill-seed)
target_link_libraries(${TEST_TARGET} PRIVATE nlohmann_json::nlohmann_json)
