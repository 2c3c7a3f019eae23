add_dependencies(${TEST_TARGET} keelbridge)
