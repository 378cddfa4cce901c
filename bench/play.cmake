# bench_play: a removal click and the full paint that follows, each moving type.
add_executable(bench_play ${CMAKE_CURRENT_LIST_DIR}/bench_play.cpp
    ${CMAKE_CURRENT_LIST_DIR}/qt_bench_main.cpp)
target_link_libraries(bench_play PRIVATE zumpling_game Qt6::Widgets benchmark::benchmark)
