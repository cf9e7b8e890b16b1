#pragma once
// A fixture that gives each test an OVINDO_HOME of its own: the registry
// stores, the per-user and common folders and every setting start empty and
// are gone after the test.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "testing/TempFolder.h"

namespace ov::test {

class TestHome : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The home folder, or a path inside it.
  std::string Home(std::string_view name = {}) const { return m_home->Native(name); }
  const TempFolder& HomeFolder() const { return *m_home; }

 private:
  std::unique_ptr<TempFolder> m_home;
};

}  // namespace ov::test
