# Debian packages of each build, sourced by the scripts at the top level.
KAVRI_BUILD_PACKAGES=(build-essential cmake ninja-build pkg-config libyaml-dev libcjson-dev)
# The front-panel GUI of the native builds (Qt 5 with its test library), and the face
# that sim/fonts/fonts.conf gives the style sheets' font names.
KAVRI_GUI_PACKAGES=(qtbase5-dev libqt5test5 fonts-liberation2)
# A display for the front panel where the machine has none, and the clicks of its
# end-to-end test.
KAVRI_DISPLAY_PACKAGES=(xvfb xdotool)
# python3-pyvisa-py: the client example of examples/ that a test runs against the simulator.
KAVRI_TEST_PACKAGES=(clang libclang-rt-14-dev lld libgtest-dev libgmock-dev libbenchmark-dev
  python3-pyvisa-py "${KAVRI_DISPLAY_PACKAGES[@]}")
# Cross build for the boards (32-bit ARM, Debian multiarch): the cross compiler, the
# user-mode emulator that runs the tests, the armhf run-time libraries they run with
# under it, and the armhf libraries they link.
KAVRI_ARMHF_PACKAGES=(g++-arm-linux-gnueabihf qemu-user
  libc6:armhf libgcc-s1:armhf libstdc++6:armhf libubsan1:armhf
  libyaml-dev:armhf libcjson-dev:armhf
  libgtest-dev:armhf libgmock-dev:armhf libbenchmark-dev:armhf)
# What the board build needs beyond KAVRI_ARMHF_PACKAGES: the armhf Qt development files
# of the GUI (the armhf test build leaves the GUI out).
KAVRI_BOARD_PACKAGES=(qtbase5-dev:armhf)
# The formatting check of .ci/run (tools/check-format.sh): Debian's clang-format 14, pinned,
# since another version lays some constructs out otherwise.
KAVRI_FORMAT_PACKAGES=(clang-format-14)
