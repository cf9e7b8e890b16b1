// Folders by path and by well-known token in the test mail server.

#include "exchange/dump/FolderPaths.h"

#include <gtest/gtest.h>

#include "exchange/dump/ExchangeDumpAPI.h"
#include "exchange/dump/MAPIFolderACLs.h"
#include "platform/mapi/tests/MailServerFixture.h"

namespace {

// Each test starts with alice's session and her opened primary store, both kept in the members
// below and given back after the test.
class FolderPathsTest : public mailtest::CMailServerFixture {
 protected:
  // The base fixture must be up before the profile is made, and the logon needs that profile. An
  // ASSERT that fails here returns from SetUp at once and the test body is skipped.
  void SetUp() override {
    CMailServerFixture::SetUp();
    MakeProfile("alice-profile", "alice");
    ASSERT_EQ(CExchangeDumpAPI::LogonToProfile("alice-profile", &session_), S_OK);
    CExchangeDumpAPI dump(session_, nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(dump.OpenStoreFromGuid(session_, pbExchangeProviderPrimaryUserGuid, &store_), S_OK);
  }
  // Undone in reverse order: the store goes before the session it was opened through, and the base
  // fixture goes last.
  void TearDown() override {
    LogoffStore(&store_);
    CExchangeDumpAPI::LogoffSession(session_);
    CMailServerFixture::TearDown();
  }

  // The display name of the folder at `path`, or the failure.
  HRESULT NameAt(const char* path, std::string& name) {
    IMAPIFolder* folder = nullptr;
    HRESULT hr = OpenFolderByPath(store_, '\\', path, &folder);
    if (FAILED(hr)) return hr;
    SPropValue* value = nullptr;
    hr = HrGetOneProp(folder, PR_DISPLAY_NAME_A, &value);
    // Copied into the caller's string now, because the next call frees the memory the property
    // points to. On failure `name` stays as it was.
    if (SUCCEEDED(hr)) name = value->Value.lpszA;
    MAPIFreeBuffer(value);
    folder->Release();
    return hr;
  }

  IMAPISession* session_ = nullptr;
  IMsgStore* store_ = nullptr;
};

// Empty parts between separators are skipped. "projects" and "PROJECTS" give different names: a
// match in exact case wins, otherwise case is ignored. An unknown token and a known token without
// a folder fail with different codes.
TEST_F(FolderPathsTest, PathsAndTokensFindTheirFolders) {
  struct {
    const char* path;
    HRESULT result;
    const char* name;
  } cases[] = {
      {"", S_OK, ""},
      {"\\\\\\", S_OK, ""},
      {"Projects", S_OK, "Projects"},
      {"projects", S_OK, "projects"},
      {"PROJECTS", S_OK, "Projects"},
      {"\\Projects\\\\2024\\", S_OK, "2024"},
      {"@PR_IPM_SUBTREE_ENTRYID\\Projects\\2024", S_OK, "2024"},
      {"@pr_ipm_sentmail_entryid", S_OK, "Sent"},
      {"@PR_IPM_INBOX_ENTRYID", S_OK, ""},
      {"Entw\xC3\xBCrfe", S_OK, "Entw\xC3\xBCrfe"},
      {"with blank", S_OK, "with blank"},
      {"Nope", DUMP_E_NOT_FOUND, nullptr},
      {"Projects\\Nope", DUMP_E_NOT_FOUND, nullptr},
      {"@NotAToken\\Projects", DUMP_E_NOT_FOUND, nullptr},
      {"@PR_IPM_OUTBOX_ENTRYID", MAPI_E_NOT_FOUND, nullptr},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.path);
    std::string name;
    EXPECT_EQ(NameAt(row.path, name), row.result);
    // Failing rows carry no name, so only their result is compared.
    if (row.name) {
      EXPECT_EQ(name, row.name);
    }
  }
  // A part longer than any token is a folder name.
  std::string longPart = "@" + std::string(300, 'x');
  std::string name;
  EXPECT_EQ(NameAt(longPart.c_str(), name), DUMP_E_NOT_FOUND);
}

TEST_F(FolderPathsTest, PermissionRowsComeOneByOneThenNotFound) {
  IMAPIFolder* projects = nullptr;
  ASSERT_EQ(OpenFolderByPath(store_, '\\', "Projects", &projects), S_OK);
  CMAPIFolderACLs acls(projects);
  std::vector<std::string> names;
  ULONG rights = 0, size = 0;
  BYTE* id = nullptr;
  KString name;
  HRESULT hr;
  while ((hr = acls.GetNextMember(&rights, &name, &size, &id)) == S_OK) names.push_back(name.operator const char*());
  // `hr` holds the code that ended the loop, which tells a normal end of the list from a real
  // failure.
  EXPECT_EQ(hr, MAPI_E_NOT_FOUND);
  EXPECT_EQ(names, (std::vector<std::string>{"Default", "Anonymous", "Alice Archer", "bob", "Project Team"}));
  projects->Release();

  IMAPIFolder* sent = nullptr;
  ASSERT_EQ(OpenFolderByPath(store_, '\\', "Sent", &sent), S_OK);
  CMAPIFolderACLs none(sent);
  // A folder that offers no permission table fails on the first call, with a code other than the
  // one for a finished list.
  EXPECT_EQ(none.GetNextMember(nullptr, nullptr, nullptr, nullptr), E_NOINTERFACE);
  sent->Release();
}

}  // namespace
