# Stands in for an installed GoogleTest package when GoogleTest is built from
# source inside this project (see cross-common.cmake).
if(NOT TARGET GTest::gtest OR NOT TARGET GTest::gtest_main)
  set(GTest_FOUND FALSE)
  set(GTest_NOT_FOUND_MESSAGE "GoogleTest was not built from source in this configuration")
endif()
