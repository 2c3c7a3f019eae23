include(${CMAKE_CURRENT_LIST_DIR}/../UsesCipherLibrary.cmake)
