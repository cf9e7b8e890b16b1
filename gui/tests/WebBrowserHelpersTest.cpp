// Which addresses count as the branding's web pages: the secure origin of
// an address, read as strictly as a browser would read it, and the
// navigation address with the user's name.
#include "gui/WebBrowserHelpers.h"

#include <gtest/gtest.h>

#include <vector>

#include "gui/OEMInfo.h"
#include "testing/TestText.h"

namespace {

TEST(WebBrowserHelpersTest, SecureOriginOfAnAddress) {
  // An origin comes out in one form, so that two can be compared as text: the host in lower case
  // and the port always written, 443 when absent and without leading zeros, so "0443" becomes 443.
  // Port 65536 is refused because 65535 is the largest there is. An address that is unusual in any
  // part gives an empty result and is not repaired.
  const struct {
    const char16_t* url;
    const char16_t* origin;  // empty: not a secure web address of its own
  } cases[] = {
      {u"https://Service.Example/page.htm?user=", u"https://service.example:443"},
      {u"HTTPS://service.example:8443", u"https://service.example:8443"},
      {u"https://service.example:0443/x", u"https://service.example:443"},
      {u"https://127.0.0.1:5000#QUIT", u"https://127.0.0.1:5000"},
      {u"https://service.example?x=1", u"https://service.example:443"},
      {u"http://service.example/", u""},
      {u"https://", u""},
      {u"https:///page", u""},
      {u"https://:443/", u""},
      {u"https://service.example:/", u""},
      {u"https://service.example:65536/", u""},
      {u"https://service.example:44a/", u""},
      // A user part makes the host the part after '@'.
      {u"https://service.example@other.example/", u""},
      {u"https://service.example\\@other.example/", u""},
      // Browsers drop tabs and line breaks, and read encoded host names.
      {u"https://service.exa\tmple/", u""},
      {u"https://service.example/\n", u""},
      {u"https://service.example /", u""},
      {u"https://%73ervice.example/", u""},
      {u"https://[::1]:443/", u""},
      {u"https://-service.example/", u""},
      {u"file:///etc/passwd", u""},
      {u"javascript:alert(1)", u""},
      {u"", u""},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(ov::test::ToUtf8(row.url));
    // The expected value is wrapped in a KString so that the characters are compared and not two
    // pointers.
    EXPECT_EQ(KString(GetSecureOrigin(row.url)), KString(row.origin));
  }
  EXPECT_EQ(GetSecureOrigin(nullptr), KString());
}

TEST(WebBrowserHelpersTest, AllowedAddressesShareAnOriginOfTheList) {
  // The list holds complete addresses, but only their origins count. The entry under /pages
  // therefore also admits /other/page.htm on the same host.
  KStringArray allowed;
  allowed.Add(u"https://service.example/pages/main.htm?");
  allowed.Add(u"https://127.0.0.1:8443/");
  allowed.Add(u"http://plain.example/");  // never a secure origin
  const struct {
    const char16_t* url;
    BOOL allowed;
  } cases[] = {
      {u"https://service.example/other/page.htm", TRUE},
      {u"https://SERVICE.example:443/", TRUE},
      {u"https://127.0.0.1:8443/login#LOGIN", TRUE},
      {u"https://127.0.0.1/", FALSE},
      {u"https://service.example:8443/", FALSE},
      {u"https://service.example.other.example/", FALSE},
      {u"https://plain.example/", FALSE},
      {u"http://service.example/", FALSE},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(ov::test::ToUtf8(row.url));
    EXPECT_EQ(IsAllowedWebAddress(row.url, allowed), row.allowed);
  }
  // An empty list admits nothing; it does not mean that there is no restriction.
  EXPECT_FALSE(IsAllowedWebAddress(u"https://service.example/", KStringArray()));
}

TEST(WebBrowserHelpersTest, BrandingWebAddressesAreItsSecureOnes) {
  COEMInfo oem;
  // Drops whatever the record was constructed with, so only the four addresses added below can
  // show up in the result.
  oem.m_AdviserUrls.RemoveAll();
  for (const char16_t* url : {u"https://a.example/x?", u"http://b.example/", u"/opt/advice.htm", u"https://c.example"})
    oem.m_AdviserUrls.Add(url);
  EXPECT_EQ(GetBrandingWebAddresses().GetSize(), 0) << "no branding record yet";
  g_pOEMInfo = &oem;
  const KStringArray addresses = GetBrandingWebAddresses();
  // Reset before the first ASSERT, which could leave the test early and let the global point to a
  // destroyed local.
  g_pOEMInfo = nullptr;
  ASSERT_EQ(addresses.GetSize(), 2);
  // The addresses come back in their order and as written, with path and query, and are not
  // reduced to origins. The http address and the plain path are left out.
  EXPECT_EQ(addresses[0], KString(u"https://a.example/x?"));
  EXPECT_EQ(addresses[1], KString(u"https://c.example"));
}

TEST(WebBrowserHelpersTest, NavigationAddressCarriesTheEncodedUserName) {
  // The blank becomes %20 and the '&' becomes %26; a bare '&' would end the user value and begin
  // another parameter. The address already ends in '?', so "user=" follows directly. A path that
  // is no web address is returned unchanged.
  EXPECT_EQ(MakeNavigationUrl(u"https://a.example/x?", u"Anna B&c"), KString(u"https://a.example/x?user=Anna%20B%26c"));
  EXPECT_EQ(MakeNavigationUrl(u"/opt/advice.htm", u"Anna"), KString(u"/opt/advice.htm"));
}

TEST(WebBrowserHelpersTest, LinkTargetsOfAPage) {
  // Values may stand in either kind of quotes or in none, and entities in them are decoded, so
  // "&amp;amp;" in a link yields '&'. Attribute names match in either case and with blanks around
  // the '='. An empty href still counts as one link, whereas a value whose quote never closes
  // gives none.
  const struct {
    const char16_t* page;
    std::vector<KString> links;
  } rows[] = {
      {u"<a href='#LOGIN'>x</a><A HREF=\"a.htm?x=1&amp;y=&quot;2&quot;#EDIT\">y</A>",
       {u"#LOGIN", u"a.htm?x=1&y=\"2\"#EDIT"}},
      {u"<a\nhref = b.htm#REFRESH>z</a><a class=href>w</a>", {u"b.htm#REFRESH"}},
      // Text that only looks like an attribute, and a value never closed.
      {u"<p>nohref='#QUIT' data-href='#QUIT'</p><a href='#BACKUP", {}},
      {u"<a title='x' href=''>empty</a>", {u""}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(ov::test::ToUtf8(row.page));
    const KStringArray links = GetPageLinks(row.page);
    // Copied into a vector so that the number of links, their order and their text are checked by
    // one comparison.
    std::vector<KString> found;
    for (int i = 0; i < links.GetSize(); ++i) found.push_back(links[i]);
    EXPECT_EQ(found, row.links);
  }
}

}  // namespace
