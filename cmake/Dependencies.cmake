# Every library comes from the Debian packages of scripts/lib/packages.sh.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(GTest REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(Boost 1.74 REQUIRED)  # headers only: the HTTP parser
find_program(OMNIIDL omniidl REQUIRED)

foreach(library ACE omniDynamic4 netsnmp sqlite3 libpq libcrypto spdlog fmt tomlplusplus pugixml cpp-httplib)
    pkg_check_modules(${library} REQUIRED QUIET IMPORTED_TARGET ${library})
endforeach()
