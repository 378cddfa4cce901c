# bench_paint: one full paint of the panel, each look, at 1x and 2x.
add_executable(bench_paint ${CMAKE_CURRENT_LIST_DIR}/bench_paint.cpp
    ${CMAKE_CURRENT_LIST_DIR}/qt_bench_main.cpp)
target_link_libraries(bench_paint PRIVATE zumpling_game Qt6::Widgets benchmark::benchmark)
