# bench_board: the group search, one removal per moving type and whole random games.
add_executable(bench_board ${CMAKE_CURRENT_LIST_DIR}/bench_board.cpp)
target_link_libraries(bench_board PRIVATE zumpling_board zumpling_undo benchmark::benchmark_main)
