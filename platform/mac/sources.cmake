# The macOS platform layer, included by platform/CMakeLists.txt on Apple.
# Paths are relative to platform/mac/. Its portable C++ is built as
# doreza_pkgutil_check and platform/common on every system.
set(DOREZA_PLATFORM_MAC_SOURCES
  files.mm
  http.mm
  ../posix/package_file.cpp
  signature.mm
  ui.mm)
set(DOREZA_PLATFORM_MAC_LIBRARIES
  "-framework Foundation"
  "-framework AppKit"
  doreza_xar)

# The Objective-C++ files manage memory with automatic reference counting
# (they refuse to build without it).
foreach(source IN LISTS DOREZA_PLATFORM_MAC_SOURCES)
  if(NOT source MATCHES "\\.mm$")
    continue()
  endif()
  set_property(SOURCE "${CMAKE_CURRENT_LIST_DIR}/${source}"
    APPEND PROPERTY COMPILE_OPTIONS -fobjc-arc)
endforeach()
