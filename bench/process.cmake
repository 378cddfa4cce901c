# Whole-process figures: start-up to the mapped window and to the first frame,
# peak memory, idle CPU; and the floors they are compared with.
find_package(X11 REQUIRED COMPONENTS Xdamage)
add_executable(bench_firstframe firstframe.cpp)
target_link_libraries(bench_firstframe PRIVATE X11::X11 X11::Xdamage)

add_executable(bench_barewindow barewindow.cpp)
target_link_libraries(bench_barewindow PRIVATE Qt6::Widgets)

find_package(PkgConfig REQUIRED)
pkg_check_modules(BARE_PULSE REQUIRED IMPORTED_TARGET libpulse)
add_executable(bench_barewindow_pulse barewindow.cpp)
target_compile_definitions(bench_barewindow_pulse PRIVATE BARE_WITH_PULSE)
target_link_libraries(bench_barewindow_pulse PRIVATE Qt6::Widgets PkgConfig::BARE_PULSE)
