# Debian packages of each build, sourced by the scripts at the top level.
KAVRI_BUILD_PACKAGES=(build-essential cmake ninja-build pkg-config libyaml-dev libcjson-dev)
KAVRI_TEST_PACKAGES=(clang libclang-rt-14-dev libgtest-dev libgmock-dev libbenchmark-dev)
