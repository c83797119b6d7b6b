// The source of the test programs' precompiled headers (tests/CMakeLists.txt): it holds no code
// of its own; the build compiles the headers with it.
