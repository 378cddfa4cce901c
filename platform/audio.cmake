# Sound: RIFF on memory and WAVE parsing in the plain C++ core; resource sounds
# and the wave-out device, on libpulse, with the Qt-based layer (they read the
# program's resources). libpulse is loaded at run time, after the first frame:
# the build takes its headers only, and the link does not name it. Nothing
# above platform/ sees it.

target_sources(zumpling_platform_core PRIVATE
    mmresult.h
    mmio.h mmio.cpp
    wave.h wave.cpp)

find_package(PkgConfig REQUIRED)
pkg_check_modules(PULSE REQUIRED IMPORTED_TARGET libpulse)
find_package(Threads REQUIRED)

target_sources(zumpling_platform PRIVATE
    pulselib.h soundoutput.h
    audiooutput.h audiooutput.cpp
    playsound.h playsound.cpp
    waveout.h waveout.cpp)
target_include_directories(zumpling_platform PRIVATE ${PULSE_INCLUDE_DIRS})
target_link_libraries(zumpling_platform PRIVATE ${CMAKE_DL_LIBS} Threads::Threads)
