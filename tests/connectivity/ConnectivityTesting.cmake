# The connectivity tests' support, compiled once for every program that uses it.
if(NOT TARGET keel_connectivity_testing)
    add_library(keel_connectivity_testing STATIC ${CMAKE_CURRENT_LIST_DIR}/ConnectivityTestSupport.cpp)
    target_link_libraries(keel_connectivity_testing PUBLIC keel_testing autofill_store autofill_support platform
                                                           OpenSSL::Crypto)
endif()
