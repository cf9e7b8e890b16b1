#include "testing/TestHome.h"

#include <cstdlib>

namespace ov::test {

void TestHome::SetUp() {
  m_home = std::make_unique<TempFolder>();
  setenv("OVINDO_HOME", m_home->Native().c_str(), 1);
}

void TestHome::TearDown() {
  unsetenv("OVINDO_HOME");
  m_home.reset();
}

}  // namespace ov::test
