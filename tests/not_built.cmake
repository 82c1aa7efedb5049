# The one test of a build without GoogleTest: it fails, and says why.
message(FATAL_ERROR "the suite is not built: GoogleTest was not found when this build was configured "
                    "(on Debian: apt-get install libgtest-dev, then configure again; "
                    "-DTAVOK_TESTS=OFF builds the programs without the suite)")
