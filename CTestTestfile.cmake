# ctest reads this file when it is run at the top of the clone, where there
# are no tests: it says where they are instead of passing on none.
message(FATAL_ERROR "answer: no tests at the top of the clone: run ctest in a build directory "
  "(ctest --test-dir build/dev), or by its preset (ctest --preset dev)")
