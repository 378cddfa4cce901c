# bench_sound: the pop's latency from the PlaySound call to its first sample at
# the null sink's monitor of a private sound server, over many runs, in the
# pop's own format and in a desktop's usual one, under PulseAudio and under
# PipeWire; the first pop of fresh programs, asked for 0.5 s after their first
# frame; and what the sound output holds before the game has asked for a sound.
find_package(PkgConfig REQUIRED)
pkg_check_modules(BENCH_PULSE REQUIRED IMPORTED_TARGET libpulse)

add_executable(sound_latency sound_latency.cpp)
target_link_libraries(sound_latency PRIVATE zumpling_platform_mmsystem PkgConfig::BENCH_PULSE)
# Like the game, not linked to the sound library.
add_executable(sound_firstpop sound_firstpop.cpp)
target_link_libraries(sound_firstpop PRIVATE zumpling_platform_mmsystem)

set(ZUMPLING_BENCH_SOUND_RUNS 100 CACHE STRING "Pops timed by bench_sound, per sink format")
set(ZUMPLING_BENCH_SOUND_FRESH_RUNS 10 CACHE STRING "Fresh programs whose first pop bench_sound times")
set(with_pulse ${ZUMPLING_SOURCE_ROOT}/scripts/with-pulse.sh)
set(bench_sound_commands)
foreach(server pulseaudio pipewire)
    foreach(format "format=u8 rate=22050 channels=1" "format=s16le rate=48000 channels=2")
        list(APPEND bench_sound_commands COMMAND ${CMAKE_COMMAND} -E env
            "ZUMPLING_SOUND_SERVER=${server}" "ZUMPLING_PULSE_SINK_FORMAT=${format}"
            ${with_pulse} $<TARGET_FILE:sound_latency> ${ZUMPLING_BENCH_SOUND_RUNS} 10
            $<TARGET_FILE:sound_firstpop> ${ZUMPLING_BENCH_SOUND_FRESH_RUNS})
    endforeach()
endforeach()
add_custom_target(bench_sound
    ${bench_sound_commands}
    DEPENDS sound_latency sound_firstpop
    USES_TERMINAL
    COMMENT "Timing the pop from PlaySound to the sound server")
