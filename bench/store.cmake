# bench_store: one save of the large stores the store must take, and the start's
# read and a game-end save with a small and a large store, each in a process
# of its own.
add_executable(bench_store ${CMAKE_CURRENT_LIST_DIR}/bench_store.cpp)
target_link_libraries(bench_store PRIVATE zumpling_settings Qt6::Core)
