# Every dependency is a Debian 12 package; scripts/setup installs them.
find_package(PkgConfig REQUIRED)
find_package(OpenSSL 3.0 REQUIRED)
find_package(Threads REQUIRED)
find_package(nlohmann_json 3.10 REQUIRED)
find_package(fmt REQUIRED)
find_package(ICU 72 REQUIRED COMPONENTS uc i18n data)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
find_package(CURL REQUIRED)

# Qt is only for the views, the host program and their tests; fuzzers never link it.
find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets Test)

if(BUILD_TESTING)
    find_package(GTest REQUIRED)
    include(GoogleTest)
endif()
if(BUILD_BENCHMARKS AND NOT BUILD_FUZZERS AND NOT KEEL_SANITIZE)
    find_package(benchmark REQUIRED)
endif()
