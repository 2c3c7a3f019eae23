# The tests run the programs: keelfill, and the containing application's stand-in for the fixtures.
add_dependencies(${TEST_TARGET} keelfill keelfill-seed)
target_link_libraries(${TEST_TARGET} PRIVATE nlohmann_json::nlohmann_json)
# A preloaded library that makes keelfill's own thread starts fail, as in a process out of threads.
add_library(keel_no_threads MODULE ${CMAKE_CURRENT_LIST_DIR}/NoThreads.c)
target_link_libraries(keel_no_threads PRIVATE ${CMAKE_DL_LIBS})
add_dependencies(${TEST_TARGET} keel_no_threads)
target_compile_definitions(${TEST_TARGET} PRIVATE KEEL_NO_THREADS="$<TARGET_FILE:keel_no_threads>")
