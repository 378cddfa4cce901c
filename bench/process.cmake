# Whole-process figures: start-up to the first frame, peak memory, idle CPU.
find_package(X11 COMPONENTS Xdamage)
if(X11_FOUND AND X11_Xdamage_FOUND)
    add_executable(bench_firstframe firstframe.cpp)
    target_link_libraries(bench_firstframe PRIVATE X11::X11 X11::Xdamage)
endif()
add_executable(bench_barewindow barewindow.cpp)
target_link_libraries(bench_barewindow PRIVATE Qt6::Widgets)
