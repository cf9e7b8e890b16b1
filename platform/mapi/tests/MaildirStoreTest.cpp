// The mail stores through the MAPI interfaces: logon, stores, folders by
// entry identifier, tables, messages and their copy into a message file.

#include <gsf/gsf.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/mapi/CompoundStorage.h"
#include "platform/mapi/EntryID.h"
#include "platform/mapi/MAPIFunctions.h"
#include "platform/mapi/MaildirName.h"
#include "platform/mapi/tests/MailServerFixture.h"

namespace {

using mailtest::CMailServerFixture;

// Frees the row set at the end of its scope, also when a failed ASSERT leaves the test early. Pass
// it by reference: a copy would hold the same pointer and free the rows twice.
struct CRows {
  SRowSet* rows = nullptr;
  ~CRows() { FreeProws(rows); }
};

// Reads the value as an 8-bit string, so `tag` must be of that type. Comparing the whole tag again
// keeps lpszA from being read out of a value of another type, such as an error put in the column's
// place.
std::string Text(const SRow& row, ULONG tag) {
  const SPropValue* value = PpropFindProp(row.lpProps, row.cValues, tag);
  return value && value->ulPropTag == tag ? value->Value.lpszA : "<missing>";
}

// The message file made from `message` (less `exclude`), after `before` had
// its way with the file's message.
std::string MessageFile(IMessage* message, const SPropTagArray* exclude, const std::function<void(IMessage*)>& before) {
  ILockBytes* bytes = nullptr;
  IStorage* storage = nullptr;
  IMessage* copy = nullptr;
  LPMSGSESS msgSession = nullptr;
  // The checks here are EXPECT, not ASSERT, because ASSERT returns without a value and so compiles
  // only in void functions. TRUE ties the memory to the lock bytes: it goes with their last
  // reference.
  EXPECT_EQ(CreateILockBytesOnHGlobal(nullptr, TRUE, &bytes), S_OK);
  EXPECT_EQ(StgCreateDocfileOnILockBytes(bytes, STGM_CREATE | STGM_READWRITE, 0, &storage), S_OK);
  EXPECT_EQ(WriteClassStg(storage, CLSID_MailMessage), S_OK);
  EXPECT_EQ(OpenIMsgSession(MAPIGetDefaultMalloc(), 0, &msgSession), S_OK);
  EXPECT_EQ(OpenIMsgOnIStg(msgSession, MAPIAllocateBuffer, MAPIAllocateMore, MAPIFreeBuffer, MAPIGetDefaultMalloc(),
                           nullptr, storage, nullptr, 0, 0, &copy),
            S_OK);
  // A null `exclude` leaves nothing out. The const_cast is there because CopyTo takes its tag
  // array as non-const.
  EXPECT_EQ(message->CopyTo(0, nullptr, const_cast<SPropTagArray*>(exclude), 0, nullptr, &IID_IMessage, copy, 0,
                            nullptr),
            S_OK);
  // Runs between the copy and the save, so whatever it sets on the copy still reaches the file.
  before(copy);
  // SaveChanges writes the message into the storage and Commit then brings the storage to the lock
  // bytes; the bytes are complete after both.
  EXPECT_EQ(copy->SaveChanges(KEEP_OPEN_READWRITE), S_OK);
  EXPECT_EQ(storage->Commit(0), S_OK);
  copy->Release();
  storage->Release();
  CloseIMsgSession(msgSession);
  // Copies the bytes out before the release below gives up the memory. The cast relies on
  // CreateILockBytesOnHGlobal making a CMemoryLockBytes.
  std::string file = static_cast<CMemoryLockBytes*>(bytes)->Bytes();
  bytes->Release();
  return file;
}

// The UTF-16 text of a top-level stream of a message file; "<missing>" when
// there is none.
std::u16string StreamText(const std::string& file, const char* name) {
  gsf_init();
  // FALSE leaves the buffer with `file`, which therefore has to outlive `input`.
  GsfInput* input = gsf_input_memory_new(reinterpret_cast<const guint8*>(file.data()), file.size(), FALSE);
  GsfInfile* ole = gsf_infile_msole_new(input, nullptr);
  std::u16string text = u"<missing>";
  // Bytes that are no compound file give a null `ole` and end as "<missing>" too, just like an
  // absent stream.
  if (GsfInput* stream = ole ? gsf_infile_child_by_name(ole, name) : nullptr) {
    // Two bytes make one UTF-16 unit: "Inbox message 1" is a stream of 30 bytes and becomes 15
    // units. The bytes are read in as they stand, so the text compares rightly on a little-endian
    // host.
    text.assign(gsf_input_size(stream) / 2, u'\0');
    gsf_input_read(stream, gsf_input_size(stream), reinterpret_cast<guint8*>(text.data()));
    g_object_unref(stream);
  }
  if (ole) g_object_unref(ole);
  g_object_unref(input);
  return text;
}

// Logs on as alice and keeps her first listed store open for each test. The helpers return folders
// and rows that the test itself has to release.
class MaildirStoreTest : public CMailServerFixture {
 protected:
  // The profile has to exist before the logon, and MAPI has to be initialized before any other
  // MAPI call. When an ASSERT fails here, GoogleTest skips the test body but still runs TearDown.
  void SetUp() override {
    CMailServerFixture::SetUp();
    MakeProfile("alice-profile", "alice");
    ASSERT_EQ(MAPIInitialize(nullptr), S_OK);
    ASSERT_EQ(MAPILogonEx(0, "alice-profile", nullptr, MAPI_NEW_SESSION, &session_), S_OK);
    IMAPITable* table = nullptr;
    ASSERT_EQ(session_->GetMsgStoresTable(0, &table), S_OK);
    CRows stores;
    ASSERT_EQ(HrQueryAllRows(table, nullptr, nullptr, nullptr, 0, &stores.rows), S_OK);
    table->Release();
    ASSERT_EQ(stores.rows->cRows, 2u);
    // Points into `stores`, so the rows must stay alive until OpenMsgStore returns. Reading
    // lpProps[0] relies on the entry identifier being the table's first column.
    const SBinary& id = stores.rows->aRow[0].lpProps[0].Value.bin;
    ASSERT_EQ(session_->OpenMsgStore(0, id.cb, reinterpret_cast<ENTRYID*>(id.lpb), nullptr, 0, &store_), S_OK);
  }
  // Goes backwards through SetUp: store, session, MAPI, then the fixture's server. The null checks
  // cover a SetUp that stopped before the logon or before the store was opened.
  void TearDown() override {
    if (store_) store_->Release();
    if (session_) session_->Release();
    MAPIUninitialize();
    CMailServerFixture::TearDown();
  }

  // A null `id` is passed on as an identifier of length zero, which opens the root folder. The
  // caller owns the returned reference.
  IMAPIFolder* Open(const SBinary* id) {
    ULONG type = 0;
    IUnknown* object = nullptr;
    EXPECT_EQ(store_->OpenEntry(id ? id->cb : 0, id ? reinterpret_cast<ENTRYID*>(id->lpb) : nullptr, nullptr, 0,
                                &type, &object),
              S_OK);
    EXPECT_EQ(type, MAPI_FOLDER);
    return static_cast<IMAPIFolder*>(object);
  }

  // Fills the caller's `rows`, which then own the row set. It returns void so that ASSERT can be
  // used in it.
  void Children(IMAPIFolder* folder, CRows& rows) {
    IMAPITable* table = nullptr;
    ASSERT_EQ(folder->GetHierarchyTable(0, &table), S_OK);
    ASSERT_EQ(HrQueryAllRows(table, nullptr, nullptr, nullptr, 0, &rows.rows), S_OK);
    table->Release();
  }

  // Both stay null until SetUp has opened them; TearDown gives up the references.
  IMAPISession* session_ = nullptr;
  IMsgStore* store_ = nullptr;
};

// The names are compared as an ordered list, so a folder listed twice, left out or moved fails the
// test as well as one wrongly decoded.
TEST_F(MaildirStoreTest, TheRootListsEveryFolderOnceByItsDecodedName) {
  IMAPIFolder* root = Open(nullptr);
  CRows rows;
  Children(root, rows);
  std::vector<std::string> names;
  for (ULONG i = 0; i < rows.rows->cRows; ++i) names.push_back(Text(rows.rows->aRow[i], PR_DISPLAY_NAME_A));
  // Directory order: ".Entw...", ".Projects", ".Sent", ".a\b", ".projects", ".v1\2e0", ".with blank".
  EXPECT_EQ(names, (std::vector<std::string>{"Entw\xC3\xBCrfe", "Projects", "Sent", "a\\b", "projects", "v1.0",
                                              "with blank"}));
  // Case twins are two folders with their own messages.
  std::set<std::string> subjects;
  for (ULONG i = 0; i < rows.rows->cRows; ++i) {
    // The identifier lies inside `rows`, which live to the end of the test, so it stays valid
    // while the folder is opened.
    const SBinary& id = rows.rows->aRow[i].lpProps[0].Value.bin;
    IMAPIFolder* folder = Open(&id);
    IMAPITable* contents = nullptr;
    ASSERT_EQ(folder->GetContentsTable(0, &contents), S_OK);
    CRows messages;
    ASSERT_EQ(contents->QueryRows(250, 0, &messages.rows), S_OK);
    // Folders without messages add nothing; the others add the subject of their first message.
    if (messages.rows->cRows) subjects.insert(Text(messages.rows->aRow[0], PR_SUBJECT_A));
    contents->Release();
    folder->Release();
  }
  // The two subjects differ just in the case of their first letter. Were both names to open one
  // folder, one of the subjects would be missing from the set.
  EXPECT_TRUE(subjects.count("Projects message 0"));
  EXPECT_TRUE(subjects.count("projects message 0"));
  root->Release();
}

TEST_F(MaildirStoreTest, ContentsTablesGiveEntryIdFirstAndDecodedSubjects) {
  IMAPIFolder* root = Open(nullptr);
  IMAPITable* contents = nullptr;
  // With MAPI_DEFERRED_ERRORS a provider may report a failure at a later call, so success here is
  // confirmed by GetRowCount and QueryRows below.
  ASSERT_EQ(root->GetContentsTable(MAPI_DEFERRED_ERRORS, &contents), S_OK);
  ULONG count = 0;
  ASSERT_EQ(contents->GetRowCount(0, &count), S_OK);
  EXPECT_EQ(count, 120u);
  CRows rows;
  ASSERT_EQ(contents->QueryRows(250, 0, &rows.rows), S_OK);
  ASSERT_EQ(rows.rows->cRows, 120u);
  EXPECT_EQ(rows.rows->aRow[0].lpProps[0].ulPropTag, PR_ENTRYID);
  EXPECT_EQ(Text(rows.rows->aRow[0], PR_SUBJECT_A), "Inbox message 0");
  // The literal is split because a hex escape takes every hex digit that follows: "\x9Fe" and
  // "\xBCber" would swallow the letters "e" and "be".
  EXPECT_EQ(Text(rows.rows->aRow[3], PR_SUBJECT_A), "Gr\xC3\xBC\xC3\x9F" "e \xC3\xBC" "ber Alles Inbox message 3");
  CRows more;
  // The first call asked for 250 rows and moved the cursor past all 120. Reading at the end is a
  // success with no rows, not an error.
  ASSERT_EQ(contents->QueryRows(250, 0, &more.rows), S_OK);
  EXPECT_EQ(more.rows->cRows, 0u);
  contents->Release();

  // A message opened from its row: the three properties of the dump, then its copy.
  const SBinary& id = rows.rows->aRow[1].lpProps[0].Value.bin;
  ULONG type = 0;
  IUnknown* object = nullptr;
  ASSERT_EQ(root->OpenEntry(id.cb, reinterpret_cast<ENTRYID*>(id.lpb), nullptr, 0, &type, &object), S_OK);
  ASSERT_EQ(type, MAPI_MESSAGE);
  auto* message = static_cast<IMessage*>(object);
  SizedSPropTagArray<3> tags{3, {PR_RECORD_KEY, PR_MESSAGE_SIZE, PR_LAST_MODIFICATION_TIME}};
  ULONG n = 0;
  SPropValue* values = nullptr;
  // S_OK means that all three properties were found; a missing one would turn it into a warning.
  // The values come in the order of the tags, so values[0] is the record key and values[1] the
  // size.
  ASSERT_EQ(message->GetProps(tags, 0, &n, &values), S_OK);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(values[0].Value.bin.lpb), values[0].Value.bin.cb),
            "/1700000001.M1P1.host");
  EXPECT_GT(values[1].Value.l, 100);
  MAPIFreeBuffer(values);

  const std::string file = MessageFile(message, nullptr, [](IMessage*) {});
  message->Release();

  // Read back by libgsf: the class, the subject and the attachment.
  gsf_init();
  GsfInput* input = gsf_input_memory_new(reinterpret_cast<const guint8*>(file.data()), file.size(), FALSE);
  GsfInfile* ole = gsf_infile_msole_new(input, nullptr);
  ASSERT_NE(ole, nullptr);
  guint8 clsid[16];
  ASSERT_TRUE(gsf_infile_msole_get_class_id(GSF_INFILE_MSOLE(ole), clsid));
  // The class that MessageFile wrote to the storage with WriteClassStg, compared as its 16 raw
  // bytes.
  EXPECT_EQ(memcmp(clsid, &CLSID_MailMessage, 16), 0);
  // The stream name carries the property tag in hex: 0037 is the subject's identifier and 001F the
  // Unicode string type.
  GsfInput* subject = gsf_infile_child_by_name(ole, "__substg1.0_0037001F");
  ASSERT_NE(subject, nullptr);
  std::u16string text(gsf_input_size(subject) / 2, u'\0');
  gsf_input_read(subject, gsf_input_size(subject), reinterpret_cast<guint8*>(text.data()));
  EXPECT_EQ(text, u"Inbox message 1");
  // Each name goes one level down, and the null ends the list: first the storage of attachment 0,
  // then the stream with its binary data.
  GsfInput* attachment = gsf_infile_child_by_vname(ole, "__attach_version1.0_#00000000", "__substg1.0_37010102",
                                                   nullptr);
  ASSERT_NE(attachment, nullptr);
  EXPECT_EQ(gsf_input_size(attachment), 10);
  g_object_unref(attachment);
  g_object_unref(subject);
  g_object_unref(ole);
  g_object_unref(input);
  root->Release();
}

// A message file made from a Maildir message shares the message's content
// until the file's message is read or changed. Whichever way it goes, the
// file holds the bytes a copy would give, what the copy leaves out stays
// out, and a change to one file's message reaches neither the Maildir
// message nor a later file made from it.
TEST_F(MaildirStoreTest, MessageFilesMadeFromOneMessageStayApart) {
  IMAPIFolder* root = Open(nullptr);
  IMAPITable* contents = nullptr;
  ASSERT_EQ(root->GetContentsTable(0, &contents), S_OK);
  CRows rows;
  ASSERT_EQ(contents->QueryRows(2, 0, &rows.rows), S_OK);
  contents->Release();
  ASSERT_EQ(rows.rows->cRows, 2u);
  // Row 1 is the message with the subject "Inbox message 1", which the expectations below rest on.
  const SBinary& id = rows.rows->aRow[1].lpProps[0].Value.bin;
  ULONG type = 0;
  IUnknown* object = nullptr;
  ASSERT_EQ(root->OpenEntry(id.cb, reinterpret_cast<ENTRYID*>(id.lpb), nullptr, 0, &type, &object), S_OK);
  auto* message = static_cast<IMessage*>(object);

  SizedSPropTagArray<1> noBody{1, {PR_BODY_W}};
  // SizedSPropTagArray has the layout of SPropTagArray with a fixed number of tags, which is what
  // makes this cast work.
  const auto exclude = reinterpret_cast<const SPropTagArray*>(&noBody);
  // The yardstick for the rest of the test: a file whose message was neither read nor changed
  // before it was saved.
  const std::string untouched = MessageFile(message, exclude, [](IMessage*) {});
  EXPECT_EQ(StreamText(untouched, "__substg1.0_0037001F"), u"Inbox message 1");
  EXPECT_EQ(StreamText(untouched, "__substg1.0_1000001F"), u"<missing>");

  // Each `before` runs on the copy after CopyTo and before SaveChanges. The change is set as an
  // 8-bit string but looked for in the Unicode stream, so it also passes through the conversion.
  const struct {
    const char* way;
    std::function<void(IMessage*)> before;
    std::u16string subject;  // in the file
  } ways[] = {
      {"saved as it came", [](IMessage*) {}, u"Inbox message 1"},
      {"read before it is saved",
       [](IMessage* copy) {
         ULONG count = 0;
         SPropValue* values = nullptr;
         ASSERT_EQ(copy->GetProps(nullptr, 0, &count, &values), S_OK);
         EXPECT_EQ(PpropFindProp(values, count, PR_BODY_W), nullptr);
         EXPECT_EQ(PpropFindProp(values, count, PR_ENTRYID), nullptr);
         EXPECT_NE(PpropFindProp(values, count, PR_SUBJECT_W), nullptr);
         MAPIFreeBuffer(values);
       },
       u"Inbox message 1"},
      {"changed before it is saved",
       [](IMessage* copy) {
         SPropValue subject{};
         subject.ulPropTag = PR_SUBJECT_A;
         subject.Value.lpszA = const_cast<char*>("Changed");
         ASSERT_EQ(copy->SetProps(1, &subject, nullptr), S_OK);
       },
       u"Changed"},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.way);
    const std::string file = MessageFile(message, exclude, way.before);
    EXPECT_EQ(StreamText(file, "__substg1.0_0037001F"), way.subject);
    EXPECT_EQ(StreamText(file, "__substg1.0_1000001F"), u"<missing>");
    // Whole files are compared, so even a difference outside the subject and the body shows. The
    // changed file is left out, as its subject has to differ. EXPECT_TRUE keeps a failure from
    // printing both binary files.
    if (way.subject == u"Inbox message 1") EXPECT_TRUE(file == untouched);
  }
  // Neither the message nor a file made after the change knows of it.
  EXPECT_TRUE(MessageFile(message, exclude, [](IMessage*) {}) == untouched);
  SizedSPropTagArray<1> subjectTag{1, {PR_SUBJECT_A}};
  ULONG count = 0;
  SPropValue* values = nullptr;
  // Reads the Maildir message itself after one of its copies was set to "Changed".
  ASSERT_EQ(message->GetProps(subjectTag, 0, &count, &values), S_OK);
  EXPECT_STREQ(values[0].Value.lpszA, "Inbox message 1");
  MAPIFreeBuffer(values);
  message->Release();
  root->Release();
}

TEST_F(MaildirStoreTest, StoresOfOtherMailboxesOpenThroughTheirDistinguishedNames) {
  IExchangeManageStore* manage = nullptr;
  // QueryInterface hands out a reference of its own, released at the end of the test apart from
  // store_.
  ASSERT_EQ(store_->QueryInterface(IID_IExchangeManageStore, reinterpret_cast<void**>(&manage)), S_OK);
  const std::string server = "/o=Ovindo/ou=First Administrative Group/cn=Configuration/cn=Servers/cn=MAILSRV";
  IMAPITable* table = nullptr;
  ASSERT_EQ(manage->GetMailboxTable(server.c_str(), &table, 0), S_OK);
  CRows rows;
  ASSERT_EQ(HrQueryAllRows(table, nullptr, nullptr, nullptr, 0, &rows.rows), S_OK);
  table->Release();
  ASSERT_EQ(rows.rows->cRows, 3u);
  // The display name holds path characters while the address ends in "cn=bob"; the store is opened
  // below by the address, not by the shown name.
  EXPECT_EQ(Text(rows.rows->aRow[1], PR_DISPLAY_NAME_A), "../Bob/..");
  std::string bobDN = Text(rows.rows->aRow[1], PR_EMAIL_ADDRESS_A);
  EXPECT_EQ(bobDN, "/o=Ovindo/ou=First Administrative Group/cn=Recipients/cn=bob");

  // The second row differs from the first in the case of the store's name alone and must open too.
  // The public store is asked for with an empty mailbox name. An unknown recipient and an unknown
  // server both give MAPI_E_NOT_FOUND.
  struct {
    std::string storeDN, mailboxDN;
    ULONG flags;
    HRESULT expected;
  } cases[] = {
      {server + "/cn=Microsoft Private MDB", bobDN, OPENSTORE_USE_ADMIN_PRIVILEGE, S_OK},
      {server + "/CN=MICROSOFT PRIVATE MDB", bobDN, OPENSTORE_USE_ADMIN_PRIVILEGE, S_OK},
      {server + "/cn=Microsoft Private MDB", "", OPENSTORE_PUBLIC, S_OK},
      {server + "/cn=Microsoft Private MDB", "/o=Ovindo/cn=Recipients/cn=nobody", 0, MAPI_E_NOT_FOUND},
      {"/o=Other/cn=Servers/cn=X/cn=Microsoft Private MDB", bobDN, 0, MAPI_E_NOT_FOUND},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.storeDN + " " + row.mailboxDN);
    ULONG size = 0;
    ENTRYID* id = nullptr;
    HRESULT hr = manage->CreateStoreEntryID(row.storeDN.c_str(), row.mailboxDN.c_str(), row.flags, &size, &id);
    EXPECT_EQ(hr, row.expected);
    if (FAILED(hr)) continue;
    IMsgStore* other = nullptr;
    // EXPECT lets the loop go on to free `id` and try the remaining rows when a store does not
    // open. `id` must last until this call returns.
    EXPECT_EQ(session_->OpenMsgStore(0, size, id, nullptr, 0, &other), S_OK);
    MAPIFreeBuffer(id);
    if (other) other->Release();
  }
  manage->Release();
}

TEST_F(MaildirStoreTest, WellKnownFoldersAndForeignEntriesAreTold) {
  SizedSPropTagArray<3> tags{3, {PR_IPM_SUBTREE_ENTRYID, PR_IPM_SENTMAIL_ENTRYID, PR_IPM_OUTBOX_ENTRYID}};
  ULONG count = 0;
  SPropValue* values = nullptr;
  // MAPI_W_ERRORS_RETURNED is a warning, not a failure: the array still holds one value per tag,
  // and the outbox's has the type PT_ERROR in place of its own.
  ASSERT_EQ(store_->GetProps(tags, 0, &count, &values), MAPI_W_ERRORS_RETURNED);
  EXPECT_EQ(values[0].ulPropTag, PR_IPM_SUBTREE_ENTRYID);
  EXPECT_EQ(values[1].ulPropTag, PR_IPM_SENTMAIL_ENTRYID);
  EXPECT_EQ(PROP_TYPE(values[2].ulPropTag), PT_ERROR);
  // The identifier lies inside `values`, which are therefore freed after the folder has been
  // opened.
  IMAPIFolder* sent = Open(&values[1].Value.bin);
  SPropValue* name = nullptr;
  ASSERT_EQ(HrGetOneProp(sent, PR_DISPLAY_NAME_A, &name), S_OK);
  EXPECT_STREQ(name->Value.lpszA, "Sent");
  MAPIFreeBuffer(name);
  sent->Release();
  MAPIFreeBuffer(values);

  // Seven bytes, fewer than the four flag bytes and the 16-byte provider identifier that a MAPI
  // entry identifier starts with.
  const BYTE garbage[] = {0, 0, 0, 0, 1, 2, 3};
  ULONG type = 0;
  IUnknown* object = nullptr;
  EXPECT_EQ(store_->OpenEntry(sizeof garbage, reinterpret_cast<ENTRYID*>(const_cast<BYTE*>(garbage)), nullptr, 0, &type,
                              &object),
            MAPI_E_INVALID_ENTRYID);
}

// Message entries open by their file, or by their base name when the file's
// flags changed since; what cannot be opened says why, and says the same
// whichever of the mailbox's directory and the file is looked at first.
TEST_F(MaildirStoreTest, MessageEntriesOpenByTheirFileOrBaseName) {
  const std::string base = "1700000000.M0P1.host";
  // Rows with `mailboxGone` have to stay last, because the rename is not undone between rows.
  // "cur/../x" appears on both sides: it is an invalid identifier while the mailbox exists, but
  // "not found" once the mailbox is gone.
  const struct {
    const char* shape;
    bool mailboxGone;
    CEntryID id;
    HRESULT expected;
  } cases[] = {
      {"the file as listed", false, CEntryID(CEntryID::MESSAGE, {"MAILSRV", "alice", "", base, "cur/" + base + ":2,"}),
       S_OK},
      {"flags changed since", false,
       CEntryID(CEntryID::MESSAGE, {"MAILSRV", "alice", "", base, "cur/" + base + ":2,ST"}), S_OK},
      {"a base name no file has", false,
       CEntryID(CEntryID::MESSAGE, {"MAILSRV", "alice", "", "1700009999.M9P9.host", "cur/1700009999.M9P9.host:2,"}),
       MAPI_E_NOT_FOUND},
      {"a file that leaves its folder", false, CEntryID(CEntryID::MESSAGE, {"MAILSRV", "alice", "", base, "cur/../x"}),
       MAPI_E_INVALID_ENTRYID},
      {"an empty base name", false, CEntryID(CEntryID::MESSAGE, {"MAILSRV", "alice", "", "", "cur/" + base + ":2,"}),
       MAPI_E_INVALID_ENTRYID},
      {"the file, the mailbox gone", true,
       CEntryID(CEntryID::MESSAGE, {"MAILSRV", "alice", "", base, "cur/" + base + ":2,"}), MAPI_E_NOT_FOUND},
      {"a file that leaves its folder, the mailbox gone", true,
       CEntryID(CEntryID::MESSAGE, {"MAILSRV", "alice", "", base, "cur/../x"}), MAPI_E_NOT_FOUND},
      {"the root folder, the mailbox gone", true, CEntryID(CEntryID::FOLDER, {"MAILSRV", "alice", ""}),
       MAPI_E_NOT_FOUND},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.shape);
    // The first such row moves the directory away; the check keeps later rows from renaming it
    // again. The store was opened in SetUp, so it is already open when its directory vanishes.
    if (row.mailboxGone && std::filesystem::exists(root_ / "alice"))
      std::filesystem::rename(root_ / "alice", root_ / "alice-gone");
    // Kept in a variable because OpenEntry is given a pointer into it.
    const std::string id = row.id.Bytes();
    ULONG type = 0;
    IUnknown* object = nullptr;
    ASSERT_EQ(store_->OpenEntry(static_cast<ULONG>(id.size()), reinterpret_cast<ENTRYID*>(const_cast<char*>(id.data())),
                                nullptr, 0, &type, &object),
              row.expected);
    if (row.expected != S_OK) {
      EXPECT_EQ(object, nullptr);
      continue;
    }
    EXPECT_EQ(type, MAPI_MESSAGE);
    SPropValue* subject = nullptr;
    ASSERT_EQ(HrGetOneProp(static_cast<IMessage*>(object), PR_SUBJECT_A, &subject), S_OK);
    // Shows that the right file was opened, also for the row whose flags ":2,ST" no longer match
    // and which is found by its base name.
    EXPECT_STREQ(subject->Value.lpszA, "Inbox message 0");
    MAPIFreeBuffer(subject);
    object->Release();
  }
}

// Between "&" and "-" stands base64 of UTF-16: "APw" gives the bits of 0x00FC, "ü", and "&-" is a
// plain "&". A backslash with two hex digits is one character, so "\2e" is a dot, while "a\b"
// stays. A run with a character outside the alphabet, or without its closing "-", is shown as
// stored.
TEST(MaildirNameTest, LevelsDecodeAsDovecotWritesThem) {
  struct {
    const char* stored;
    const char* shown;
  } cases[] = {
      {"Projects", "Projects"},
      {"Entw&APw-rfe", "Entw\xC3\xBCrfe"},
      {"&ZeVnLIqe-", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"},
      {"Tom &- Jerry", "Tom & Jerry"},
      {"v1\\2e0", "v1.0"},
      {"x\\2fy", "x/y"},
      {"a\\b", "a\\b"},
      {"bad&AB*-x", "bad&AB*-x"},
      {"open&APw", "open&APw"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.stored);
    EXPECT_EQ(DecodeMaildirLevel(row.stored), row.shown);
  }
  // A folder name starts with a dot and has no empty level. Anything else gives an empty list, as
  // with the doubled dot in ".A..B" and with "cur", which has no leading dot.
  EXPECT_EQ(SplitMaildirFolder(".A.B"), (std::vector<std::string>{"A", "B"}));
  EXPECT_TRUE(SplitMaildirFolder(".A..B").empty());
  EXPECT_TRUE(SplitMaildirFolder("cur").empty());
}

}  // namespace
