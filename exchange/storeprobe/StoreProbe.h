#pragma once
// storeprobe: the console diagnostic of the Exchange support. It tests the
// database backup and restore through the ESE interface, lists and dumps the
// mailboxes of the mail server through MAPI, makes a MAPI profile for that
// test, and writes the registry values of the ESE bridge. Everything goes to
// standard output; standard input answers the database test's questions.

class CStoreProbe {
 public:
  // The program's run; its result is the exit code, fixed by the option
  // alone (1 for "-btest" and "-rtest", else 0).
  static int Run(int argc, char** argv);

  static void Usage(const char* program);
  // The mailbox test: every profile's mailboxes, and with `full` a dump of
  // each into a temporary folder.
  static void MapiTest(bool full);
  // "--create": a profile for this computer's mail server.
  static void CreateProfile(int argc, char** argv);
  // "--fix64".
  static void FixRegistry();
};
