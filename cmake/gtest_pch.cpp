// Builds the precompiled gtest and gmock headers the test programs share (see KavriTesting.cmake).
