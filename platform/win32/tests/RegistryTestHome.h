#pragma once
// A temporary OVINDO_HOME for each test, so that every test starts with
// empty registry stores of its own.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

class RegistryTestHome : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/ovregXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    home_ = pattern;
    setenv("OVINDO_HOME", home_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("OVINDO_HOME");
    std::filesystem::remove_all(home_);
  }

  std::string home_;
};
