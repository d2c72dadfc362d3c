# ctest reads this file when it is run where there are no tests: at the top
# of the clone, and (a copy the configure makes) in build/, above the
# presets' build directories. It says where they are instead of passing on
# none.
message(FATAL_ERROR "answer: no tests here: run ctest in a build directory "
  "(ctest --test-dir build/dev from the top of the clone), or by its preset (ctest --preset dev)")
