# Third-party code: only what the operating system does not give.
#   Linux:   Boost.Asio, nlohmann_json, SQLite, libarchive, libcurl, OpenSSL's
#            libcrypto, ICU.
#   Windows: Boost.Asio, nlohmann_json, SQLite, libarchive (ZIP only, with
#            zlib); WinHTTP, BCrypt and the Unicode tables stand in for
#            libcurl, libcrypto and ICU.
find_package(Threads REQUIRED)

if(KESTRIN_BUNDLED_DEPENDENCIES)
  include(${CMAKE_CURRENT_LIST_DIR}/bundled-dependencies.cmake)
else()
  find_package(Boost 1.74 REQUIRED)
  find_package(SQLite3 REQUIRED)
  find_package(nlohmann_json 3.10 REQUIRED)
  find_package(LibArchive REQUIRED)  # runtime archives: ZIP, tar.zst, tar.xz
endif()

if(WIN32)
  # Windows 10 and later; Asio needs Winsock. <windows.h> leaves out its rarely
  # used parts, Winsock 1 among them, which must never come before Asio's
  # Winsock 2 (files that need a left-out part include its header).
  add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 NOMINMAX WIN32_LEAN_AND_MEAN)
  set_property(TARGET Boost::boost APPEND PROPERTY INTERFACE_LINK_LIBRARIES ws2_32 mswsock)
else()
  find_package(CURL REQUIRED)
  find_package(ICU REQUIRED COMPONENTS uc i18n)
  find_package(OpenSSL REQUIRED)
endif()
