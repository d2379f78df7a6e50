# The real platform services of an X11 desktop (foreground window, idle time, AT-SPI tree,
# clipboard, XTest keys, window printing): library tessarine_platform_linux, linked by the
# desktop shell and the desktop integration tests. Built when the X11 and AT-SPI development
# files are there.
pkg_check_modules(PLATFORM_LINUX IMPORTED_TARGET
  xcb xcb-ewmh xcb-xtest xcb-composite xcb-screensaver xcb-keysyms xcb-xfixes atspi-2 gobject-2.0)
if(PLATFORM_LINUX_FOUND)
  set(TESSARINE_PLATFORM_LINUX_SOURCES ${TESSARINE_DESKTOP_BACKEND_SOURCES})
  list(FILTER TESSARINE_PLATFORM_LINUX_SOURCES INCLUDE REGEX "${TESSARINE_PLATFORM_LINUX_REGEX}")
  # The application's assembly of these services (app/linux_desktop) builds with them.
  add_library(tessarine_platform_linux STATIC ${TESSARINE_PLATFORM_LINUX_SOURCES}
    ${CMAKE_CURRENT_SOURCE_DIR}/src/app/linux_desktop.cpp)
  target_compile_options(tessarine_platform_linux PRIVATE ${TESSARINE_WARNINGS})
  target_link_libraries(tessarine_platform_linux PUBLIC tess_floor1 PRIVATE PkgConfig::PLATFORM_LINUX)
  set(TESSARINE_HAVE_PLATFORM_LINUX ON)
else()
  set(TESSARINE_HAVE_PLATFORM_LINUX OFF)
endif()
message(STATUS "X11/AT-SPI desktop backends: ${TESSARINE_HAVE_PLATFORM_LINUX}")
