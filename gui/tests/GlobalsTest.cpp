// The process-wide objects and registered messages as the program starts.
#include "gui/Globals.h"

#include <gtest/gtest.h>

#include "gui/RegisteredMessages.h"
#include "platform/ui/WinApi.h"

namespace {

TEST(GlobalsTest, RegisteredMessagesAreDistinctAndNamed) {
  const UINT* messages[] = {&FormatTextOutCtrl_CONTROL_MESSAGE, &FormatTextOutCtrl_LINK_WAS_CLICKED,
                            &FormatTextOutCtrl_REQUEST_CHART_DATA, &FINISH_TOUR_MESSAGE,
                            &CSizingTabCtrlBar_TAB_CHANGE_MESSAGE, &QVRX, &STATUS_PROCESS_MESSAGE,
                            &SPLIT_FILE_MESSAGE, &CFoldersViewCHANGE_BS, &CFoldersViewUPDATE_MEMORY_BACKUP_SET,
                            &END_PROCESS_MESSAGE, &SET_TOOLBAR_BUTTONS_MESSAGE};
  for (size_t i = 0; i < std::size(messages); ++i) {
    SCOPED_TRACE(i);
    // RegisterWindowMessage hands out numbers from 0xC000 to 0xFFFF and returns 0 on failure, so
    // this also catches a failed registration.
    EXPECT_GE(*messages[i], 0xC000u);
    // Comparing with the earlier entries only still covers each pair once. Two equal numbers would
    // let one message be taken for another.
    for (size_t j = 0; j < i; ++j) EXPECT_NE(*messages[i], *messages[j]);
  }
  // Another window registering the same name gets the same number.
  EXPECT_EQ(END_PROCESS_MESSAGE, RegisterWindowMessageW(u"END_PROCESS_MESSAGE"));
  EXPECT_EQ(QVRX, RegisterWindowMessageW(u"QVRX"));
}

TEST(GlobalsTest, AddressesAreBuiltFromTheHomeAddress) {
  EXPECT_TRUE(g_strManualUrl == g_strHomeUrl + _T("/ov/manual/"));
  EXPECT_TRUE(g_strPurchaseUrl == g_strHomeUrl + _T("/frame.htm?page=%2Fov%2Fprice%2Ehtm"));
  // The paths appended above begin with a slash, so a home address ending in one would give a
  // double slash.
  EXPECT_NE('/', g_strHomeUrl[g_strHomeUrl.GetLength() - 1]);
  EXPECT_TRUE(g_strCompanyName == KString(_T("Vorlish")));
  EXPECT_TRUE(g_strProductName == KString(_T("Ovindo")));
  EXPECT_EQ(GetSysColor(COLOR_INFOBK), g_crInfoBk);
  // The name "ovext.dll" has 9 characters, so finding it 9 before the end means that the path ends
  // with it.
  EXPECT_EQ(g_strShellExtensionPath.GetLength() - 9, g_strShellExtensionPath.Find(_T("ovext.dll")));
}

TEST(GlobalsTest, ConsoleCommandTable) {
  // Rows are matched with the program's table by index, so the order of the entries counts as well
  // as their content.
  struct Row {
    int command;
    BOOL needsSet, needsComputers, sendsBody, allComputers;
    const char16_t* cgi;
  } rows[] = {{3384, 0, 0, 1, 1, u"update.cgi"},    {3385, 0, 0, 1, 1, u"update.cgi"},
              {3386, 0, 0, 1, 1, u"update.cgi"},    {3387, 0, 0, 1, 1, u"update.cgi"},
              {3381, 0, 1, 1, 0, u"update.cgi"},    {2372, 1, 1, 0, 0, u"addtask.cgi"},
              {2375, 0, 1, 1, 0, u"checklife.cgi"}, {3382, 0, 1, 0, 0, u"schedule.cgi"},
              {3383, 0, 1, 0, 0, u"schedule.cgi"},  {3430, 0, 1, 1, 0, u"cdp.cgi"},
              {3431, 0, 1, 1, 0, u"cdp.cgi"},       {3432, 0, 1, 1, 0, u"cdp.cgi"}};
  // The bound comes from the program while rows holds 12 entries, so a command added there needs a
  // row here, or the loop reads past the end.
  for (int i = 0; i < NETWORK_ADMIN_COMMAND_COUNT; ++i) {
    SCOPED_TRACE(i);
    const CNetworkAdminCommandInfo& info = g_NetworkAdminCommands[i];
    EXPECT_EQ(rows[i].command, info.m_nCommand);
    EXPECT_EQ(rows[i].needsSet, info.m_bNeedsSet);
    EXPECT_EQ(rows[i].needsComputers, info.m_bNeedsComputers);
    EXPECT_EQ(rows[i].sendsBody, info.m_bSendsBody);
    EXPECT_EQ(rows[i].allComputers, info.m_bAllComputers);
    // Both names are wrapped so that their text is compared and not their addresses.
    EXPECT_TRUE(KString(info.m_pszCgiName) == KString(rows[i].cgi));
    // The last three values are the same for each command: no description, run date 0 and run type
    // 2.
    EXPECT_TRUE(info.m_strSetDescription.IsEmpty());
    EXPECT_EQ(0, info.m_nRunDate);
    EXPECT_EQ(2, info.m_nRunType);
  }
}

TEST(GlobalsTest, CryptoEntryPointsFollowTheLibrary) {
  // Where OpenSSL is installed every entry point is bound; without it, none.
  const void* const* slots = reinterpret_cast<const void* const*>(&g_pfnOpenSSL);
  // Reading the structure as an array of slots works only while it holds nothing but pointers.
  size_t count = sizeof(g_pfnOpenSSL) / sizeof(void*);
  // A new entry point changes this number and has to be counted here.
  EXPECT_EQ(33u, count);
  for (size_t i = 0; i < count; ++i) {
    SCOPED_TRACE(i);
    // A library that is only partly bound fails in the first branch, and a leftover pointer
    // without a library fails in the second.
    if (g_hLibCrypto)
      EXPECT_NE(nullptr, slots[i]);
    else
      EXPECT_EQ(nullptr, slots[i]);
  }
  if (g_hLibCrypto) {
    // Creating and freeing a key shows that these two pointers can be called and are not merely
    // set.
    EVP_PKEY* key = g_pfnOpenSSL.EVP_PKEY_new();
    ASSERT_NE(nullptr, key);
    g_pfnOpenSSL.EVP_PKEY_free(key);
  }
}

}  // namespace
