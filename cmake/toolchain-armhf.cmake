# Cross build for the instrument's boards: 32-bit ARM Linux, hard float (Debian armhf),
# with Debian's cross compiler and the armhf libraries installed through multiarch.
#   cmake -S . -B build-armhf -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-armhf.cmake
# tools/packages.sh (KAVRI_ARMHF_PACKAGES) lists what this needs on the build machine.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(KAVRI_TARGET_TRIPLE arm-linux-gnueabihf)
set(CMAKE_C_COMPILER ${KAVRI_TARGET_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${KAVRI_TARGET_TRIPLE}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${KAVRI_TARGET_TRIPLE})

# The armhf libraries live in the multiarch folders of the build machine's own /usr
# (/usr/lib/arm-linux-gnueabihf), so the search is not re-rooted; CMake looks in the
# folder of CMAKE_LIBRARY_ARCHITECTURE and never in the build machine's own.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)

# pkg-config must see the armhf .pc files only.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/${KAVRI_TARGET_TRIPLE}/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# Tests (and gtest_discover_tests) run the armhf programs under the user-mode emulator.
# They run with the armhf run-time libraries of multiarch (libc6:armhf, libstdc++6:armhf,
# libubsan1:armhf), as on the boards. No -L /usr/arm-linux-gnueabihf: the emulator falls
# back to the multiarch folders for whatever that prefix lacks, so a program would mix
# the cross toolchain's copy of glibc with the multiarch one, and fork then crashes.
# The board build (no tests) does not need the emulator.
find_program(KAVRI_QEMU_ARM qemu-arm)
if(KAVRI_QEMU_ARM)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KAVRI_QEMU_ARM})
endif()

# gcc notes every standard container passed by value because its passing changed in GCC 7.1;
# every program of the boards is built by this one compiler, so the note says nothing here.
set(CMAKE_C_FLAGS_INIT -Wno-psabi)
set(CMAKE_CXX_FLAGS_INIT -Wno-psabi)
