add_dependencies(${TEST_TARGET} VelloranCrypto)
