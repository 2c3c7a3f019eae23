target_link_libraries(${TEST_TARGET} PRIVATE platform_qt Qt6::Gui)
