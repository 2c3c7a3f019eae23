# Mirelle for programs outside this tree: a shared library that exports only the public interface, and what
# `cmake --install` puts under the prefix (component "mirelle"): the headers, both libraries, mirelle.pc and the CMake
# package that gives mirelle::mirelle.

add_library(mirelle_shared SHARED $<TARGET_OBJECTS:mirelle_objects>)
set_target_properties(mirelle_shared PROPERTIES
    OUTPUT_NAME mirelle
    EXPORT_NAME mirelle
    VERSION ${PROJECT_VERSION}
    SOVERSION ${PROJECT_VERSION_MAJOR})
target_include_directories(mirelle_shared INTERFACE $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/include>
                                                    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
# The C++ interface uses std::expected.
target_compile_features(mirelle_shared INTERFACE cxx_std_23)
target_link_libraries(mirelle_shared PRIVATE keel_options OpenSSL::Crypto PkgConfig::SODIUM fmt::fmt)
# Only the public interface is visible (mirelle.map), and every symbol the library uses is resolved when it is
# linked, not later in a program that loads it.
set(MIRELLE_VERSION_SCRIPT ${CMAKE_CURRENT_SOURCE_DIR}/cmake/mirelle.map)
target_link_options(mirelle_shared PRIVATE LINKER:--version-script=${MIRELLE_VERSION_SCRIPT})
set_property(TARGET mirelle_shared APPEND PROPERTY LINK_DEPENDS ${MIRELLE_VERSION_SCRIPT})
if(NOT KEEL_SANITIZE)
    target_link_options(mirelle_shared PRIVATE LINKER:--no-undefined)
endif()

# A library built with the sanitizers needs their runtime in every program that links it. clang links the part for
# C++ (the checks of dynamic types) only into programs it links as C++, so a C program asks for it, and for the C++
# library it needs.
set(MIRELLE_SANITIZER_LINK_FLAGS "")
if(KEEL_SANITIZE)
    set(MIRELLE_SANITIZER_LINK_FLAGS -fsanitize=address,undefined)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        list(APPEND MIRELLE_SANITIZER_LINK_FLAGS -fsanitize-link-c++-runtime -lstdc++)
    endif()
    target_link_options(mirelle_shared INTERFACE ${MIRELLE_SANITIZER_LINK_FLAGS})
    list(JOIN MIRELLE_SANITIZER_LINK_FLAGS " " MIRELLE_SANITIZER_LINK_FLAGS)
endif()

set(MIRELLE_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/mirelle)

install(TARGETS mirelle_shared EXPORT mirelleTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT mirelle NAMELINK_COMPONENT mirelle)
install(TARGETS mirelle ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT mirelle)
install(DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT mirelle
    FILES_MATCHING PATTERN "*.h")

# mirelle.pc finds the prefix from where it lies, so the installed tree can be moved (unless the folders were given
# as absolute paths).
file(RELATIVE_PATH MIRELLE_PC_PREFIX "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
string(REGEX REPLACE "/$" "" MIRELLE_PC_PREFIX "${MIRELLE_PC_PREFIX}")
set(MIRELLE_PC_PREFIX "\${pcfiledir}/${MIRELLE_PC_PREFIX}")
set(MIRELLE_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
set(MIRELLE_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
    set(MIRELLE_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
    set(MIRELLE_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
endif()
if(IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
    set(MIRELLE_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
endif()
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/cmake/mirelle.pc.in ${CMAKE_CURRENT_BINARY_DIR}/mirelle.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/mirelle.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT mirelle)

install(EXPORT mirelleTargets NAMESPACE mirelle:: DESTINATION ${MIRELLE_CMAKE_DIR} COMPONENT mirelle)
configure_package_config_file(${CMAKE_CURRENT_SOURCE_DIR}/cmake/mirelleConfig.cmake.in
    ${CMAKE_CURRENT_BINARY_DIR}/mirelleConfig.cmake INSTALL_DESTINATION ${MIRELLE_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/mirelleConfigVersion.cmake
    COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/mirelleConfig.cmake ${CMAKE_CURRENT_BINARY_DIR}/mirelleConfigVersion.cmake
    DESTINATION ${MIRELLE_CMAKE_DIR} COMPONENT mirelle)
