include(${CMAKE_CURRENT_LIST_DIR}/../../store/UsesCipherLibrary.cmake)
# Fixtures are written by the containing application's stand-in.
add_dependencies(${TEST_TARGET} keelfill-seed)
