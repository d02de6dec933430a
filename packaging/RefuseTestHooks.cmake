message(FATAL_ERROR "This build has the test hooks on (PONDRY_TEST_HOOKS): it must not be packaged. "
                    "Build the package with scripts/package, which uses a release build folder of its own.")
