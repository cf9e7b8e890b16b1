/*
 * Chooses and runs the probe's tests by the first command-line argument. Database tests are passed
 * on to CDatabaseProbe; MapiTest logs on to one profile after another and hands the session to
 * DumpProfile, which lists the mailboxes and, for a full test, dumps them in a second pass. MAPI
 * work lies between a successful MAPIInit and MAPIUninitialize. Failures are printed and do not
 * change the exit code.
 */
#include "exchange/storeprobe/StoreProbe.h"

#include <cstring>

#include "exchange/ESEBackupAPI.h"
#include "exchange/storeprobe/DatabaseProbe.h"
#include "exchange/storeprobe/ExchangeCallbackInfo.h"
#include "exchange/storeprobe/ProbeOutput.h"
#include "platform/win32/FileSystem.h"
#include "util/FileUtil.h"
#include "util/NetworkSocket.h"
#include "util/PathUtil.h"
#include "util/SystemUtil.h"
#include "util/TempFileName.h"

namespace {

struct COption {
  const char* word;
  const char* text;
};

// Feeds the usage text only. Run compares the words itself, so a new option has to be added in
// both places.
const COption kOptions[] = {
    {"database", "do exchange (database level) backup test"},
    {"mapi", "do quick exchange (brick level) backup test"},
    {"all", "do both exchange backup tests"},
    {"full", "do both exchange backup tests (with full MAPI backup)"},
    {"create", "create MAPI profile with default settings"},
};

// A new folder of our own in the temporary folder: the name is reserved by
// a file of that name, the folder beside it is made where nobody else has one.
KString MakeDumpFolder(KString& reservation) {
  reservation = GenerateTempFileName(nullptr);
  if (reservation.IsEmpty()) return KString();
  // A reservation "/tmp/x" gives the folder "/tmp/x.d". If the folder cannot be made, the
  // reservation stays set, so that the caller can still remove its file.
  KString folder = reservation + ".d";
  return CreateDirectoryA(folder, nullptr) ? folder : KString();
}

void DumpProfile(IMAPISession* session, const KString& profile, bool full) {
  ExchangeCallbackInfo lister;
  KStringArray names;
  // With this flag the first pass only collects mailbox names, and it needs no dump folder.
  lister.m_bListOnly = 1;
  lister.m_pMailboxNames = &names;
  HRESULT hr;
  {
    // The dump object is gone at the end of this block, before the names it collected are read.
    CExchangeDumpAPI dump(session, nullptr, &lister, ProbeReport, nullptr);
    hr = dump.GetMailboxes(1);
  }
  if (hr) {
    ProbePrint("    GetMailboxes for %s failed: %08X\n", profile.operator const char*(), static_cast<unsigned>(hr));
  } else {
    for (int i = 0; i < names.GetSize(); ++i) ProbePrint("    -> Mailbox - %s\n", names[i].operator const char*());
  }
  if (!full) return;
  KString reservation;
  KString base = MakeDumpFolder(reservation);
  if (base.IsEmpty()) {
    ProbePrint("Cannot make a temporary folder for the dump - %08X\n", static_cast<unsigned>(::GetLastError()));
  } else {
    // A new callback object, since the lister is still set to list only.
    ExchangeCallbackInfo dumper;
    CExchangeDumpAPI dump(session, base, &dumper, ProbeReport, nullptr);
    dump.GetMailboxes(1);
  }
  // The folder goes before the reservation file, so the name stays taken for as long as the folder
  // exists.
  if (!base.IsEmpty()) DeleteDirectory(base);
  if (!reservation.IsEmpty()) RemoveFile(reservation);
}

}  // namespace

void ProbeReport(int code, const char* context, const char* text, void*) {
  // "ERROR" is padded to the seven letters of "SUCCESS" so that the columns line up; readers of
  // the output must expect three spaces after it. Null texts become empty ones, as they are
  // printed with %s.
  ProbePrint("%s on %s: %08X: %s\n", code ? "ERROR  " : "SUCCESS", context ? context : "", static_cast<unsigned>(code),
             text ? text : "");
}

void CStoreProbe::Usage(const char* program) {
  const char* name = GetShortFileName(program);
  for (const COption& option : kOptions) ProbePrint("\t%s --%s = %s\n", name, option.word, option.text);
  ProbePrint("\tdatabase backups are written to %s/<instance>\n", CDatabaseProbe::GetBackupRoot().operator const char*());
}

void CStoreProbe::MapiTest(bool full) {
  HRESULT hr = CExchangeDumpAPI::MAPIInit();
  if (hr) {
    ProbePrint("CExchangeDumpAPI::MAPIInit failed - %08X\n", static_cast<unsigned>(hr));
    // Returns without MAPIUninitialize, which belongs to a successful init only.
    return;
  }
  KStringArray profiles;
  hr = CExchangeDumpAPI::GetMAPIProfiles(profiles);
  if (hr) ProbePrint("CExchangeDumpAPI::GetMAPIProfiles failed - %08X\n", static_cast<unsigned>(hr));
  else if (profiles.GetSize() == 0) ProbePrint("CExchangeDumpAPI::GetMAPIProfiles: No profiles found\n");
  for (int i = 0; i < profiles.GetSize(); ++i) {
    const KString& profile = profiles[i];
    ProbePrint("-> MAPI profile %s\n", profile.operator const char*());
    IMAPISession* session = nullptr;
    hr = CExchangeDumpAPI::LogonToProfile(profile, &session);
    if (hr) {
      ProbePrint("    Cannot open MAPI profile %s - %08X\n", profile.operator const char*(), static_cast<unsigned>(hr));
      // There is no session to log off here, and the next profile is still tried.
      continue;
    }
    DumpProfile(session, profile, full);
    CExchangeDumpAPI::LogoffSession(session);
  }
  MAPIUninitialize();
}

void CStoreProbe::CreateProfile(int argc, char** argv) {
  HRESULT hr = CExchangeDumpAPI::MAPIInit();
  if (hr) {
    ProbePrint("Cannot init MAPI: %08X\n", static_cast<unsigned>(hr));
    return;
  }
  KString host = GetHostName();
  // A mailbox is taken only when it is the sole argument after the option: "--create alice" has
  // argc 3 and names the profile "alice". With any other count the profile is named after the host
  // and the mailbox is null.
  const char* mailbox = argc == 3 ? argv[2] : nullptr;
  KString name = mailbox ? KString(mailbox) : host;
  KStringArray profiles;
  hr = CExchangeDumpAPI::GetMAPIProfiles(profiles);
  if (hr) {
    ProbePrint("Cannot get profile list: %08X\n", static_cast<unsigned>(hr));
  } else {
    // An old profile of the same name is deleted first. If that fails, the error is printed and
    // the creation is tried all the same.
    if (profiles.Find(name) >= 0) {
      hr = CExchangeDumpAPI::DeleteMAPIProfile(name);
      if (hr) ProbePrint("Failed to deleted MAPI profile: %08X\n", static_cast<unsigned>(hr));
      else ProbePrint("Deleted MAPI profile\n");
    }
    hr = CExchangeDumpAPI::CreateExchangeProfile(name, host, mailbox);
    if (hr) ProbePrint("MAPI profile cannot be created: %08X\n", static_cast<unsigned>(hr));
    else ProbePrint("MAPI profile was created\n");
  }
  MAPIUninitialize();
}

void CStoreProbe::FixRegistry() {
  KString stub, library;
  switch (WriteBackupApiBridgeRegistry(stub, library)) {
    case BRIDGE_WRITTEN:
      ProbePrint("CustomBackupApiDll = %s\n", stub.operator const char*());
      ProbePrint("64bitApiDll = %s\n", library.operator const char*());
      break;
    case BRIDGE_ALREADY_SET: ProbePrint("64bitApiDll is set already: nothing was changed\n"); break;
    case BRIDGE_FILE_MISSING:
      ProbePrint("%s or %s is missing: nothing was changed\n", stub.operator const char*(), library.operator const char*());
      break;
    default: ProbePrint("The registry cannot be written: nothing was changed\n"); break;
  }
  ProbePrint("Nothing else is needed here: storeprobe and esehost are 64-bit programs.\n");
}

int CStoreProbe::Run(int argc, char** argv) {
  ProbePrint("storeprobe VERSION 21U\n");
  InitNetworkLibrary(nullptr);
  if (argc <= 1) {
    Usage(argv[0]);
    CDatabaseProbe::BackupTest();
    MapiTest(false);
    return 0;
  }
  const char* option = argv[1];
  // The count is part of the test: "-btest extra" has argc 3, matches none of the options below
  // either, and ends with 0 without running anything.
  if (argc == 2 && strcmp(option, "-btest") == 0) {
    CDatabaseProbe::BackupTest();
    // Returned whether or not the backup succeeded, so a caller has to read the output to learn
    // the outcome.
    return 1;
  }
  if (argc == 2 && strcmp(option, "-rtest") == 0) {
    CDatabaseProbe::RestoreTest();
    return 1;
  }
  if (strcmp(option, "--fix64") == 0) {
    FixRegistry();
  } else if (strcmp(option, "--full") == 0) {
    CDatabaseProbe::BackupTest();
    MapiTest(true);
  } else if (strcmp(option, "--database") == 0) {
    CDatabaseProbe::BackupTest();
  } else if (strcmp(option, "--mapi") == 0) {
    MapiTest(false);
  } else if (strcmp(option, "--all") == 0) {
    CDatabaseProbe::BackupTest();
    MapiTest(false);
  } else if (strcmp(option, "--create") == 0) {
    CreateProfile(argc, argv);
  }
  return 0;
}
