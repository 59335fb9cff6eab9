# Win32 backend, included by toolkit/CMakeLists.txt on Windows.
#
#   vastrel_platform_win32  the platform contract alone on USER32 and GDI32 (win32.cpp,
#                           module.cpp, font_gdi.cpp); its own tests need nothing of the toolkit
#   vastrel_toolkit_win32   the complete toolkit on this backend: the portable core sources
#                           (VASTREL_TOOLKIT_CORE_SOURCES) on top of vastrel_platform_win32
include_guard(GLOBAL)

add_library(vastrel_platform_win32 STATIC
  ${CMAKE_CURRENT_LIST_DIR}/win32.cpp
  ${CMAKE_CURRENT_LIST_DIR}/module.cpp
  ${CMAKE_CURRENT_LIST_DIR}/font_gdi.cpp)
target_include_directories(vastrel_platform_win32 PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(vastrel_platform_win32 PUBLIC gdi32 user32 PRIVATE vastrel_warnings)

vastrel_toolkit_backend(vastrel_toolkit_win32 LIBS vastrel_platform_win32)
target_link_libraries(vastrel_toolkit_win32 PUBLIC vastrel_platform_win32)
