#include "testing/TestHome.h"

#include <cstdlib>

#include "platform/win32/DatePictures.h"

namespace ov::test {

void TestHome::SetUp() {
  m_home = std::make_unique<TempFolder>();
  setenv("OVINDO_HOME", m_home->Native().c_str(), 1);
}

void TestHome::TearDown() {
  // A program a test started took its language file's date pictures: the
  // next test starts from the locale's own forms again.
  SetNeutralDatePictures(u"", u"");
  unsetenv("OVINDO_HOME");
  m_home.reset();
}

}  // namespace ov::test
