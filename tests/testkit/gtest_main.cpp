// gtest_main.cpp -- the GoogleTest programs' main. CTest runs each suite of a
// program as one test (cmake/BinbotTestSuites.cmake); a run whose every case
// skipped, with none failed, exits 77, which CTest reports as skipped.
#include <gtest/gtest.h>

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  const int rc = RUN_ALL_TESTS();
  const testing::UnitTest& run = *testing::UnitTest::GetInstance();
  if (rc == 0 && run.test_to_run_count() > 0 && run.skipped_test_count() == run.test_to_run_count())
    return 77;
  return rc;
}
