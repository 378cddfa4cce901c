# bench_sound: the pop's latency from the PlaySound call to its first sample at
# the null sink's monitor of a private sound server, over many runs, in the
# pop's own format and in a desktop's usual one; and what the sound output holds
# before the game has asked for a sound.
find_package(PkgConfig REQUIRED)
pkg_check_modules(BENCH_PULSE REQUIRED IMPORTED_TARGET libpulse)

add_executable(sound_latency sound_latency.cpp)
target_link_libraries(sound_latency PRIVATE zumpling_platform PkgConfig::BENCH_PULSE)

set(ZUMPLING_BENCH_SOUND_RUNS 100 CACHE STRING "Pops timed by bench_sound, per sink format")
set(with_pulse ${ZUMPLING_SOURCE_ROOT}/scripts/with-pulse.sh)
add_custom_target(bench_sound
    COMMAND ${CMAKE_COMMAND} -E env "ZUMPLING_PULSE_SINK_FORMAT=format=u8 rate=22050 channels=1"
            ${with_pulse} $<TARGET_FILE:sound_latency> ${ZUMPLING_BENCH_SOUND_RUNS}
    COMMAND ${CMAKE_COMMAND} -E env "ZUMPLING_PULSE_SINK_FORMAT=format=s16le rate=48000 channels=2"
            ${with_pulse} $<TARGET_FILE:sound_latency> ${ZUMPLING_BENCH_SOUND_RUNS}
    DEPENDS sound_latency
    USES_TERMINAL
    COMMENT "Timing the pop from PlaySound to the sound server")
