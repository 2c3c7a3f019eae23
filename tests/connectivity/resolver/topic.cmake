include(${CMAKE_CURRENT_LIST_DIR}/../Connectivity.cmake)
