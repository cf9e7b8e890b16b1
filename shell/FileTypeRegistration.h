#pragma once
// CFileTypeRegistration: the program's file types, registered in our
// registry (HKEY_CLASSES_ROOT, as other programs of ours read them) and for
// the desktop: one MIME type per extension in a shared-mime-info package,
// and desktop entries that open the types with OVShell.
//
// Files written (XDG data = the user's data home):
//   <XDG data>/mime/packages/ovindo.xml      the MIME types and their globs
//   <XDG data>/applications/ovindo.desktop    opens the types: OVShell alone
//   <XDG data>/applications/ovindo-<ext>.desktop  one per type that has a
//        new-file command: OVShell with that command's switch and the file
//   <Templates>/<description><ext>           an empty new file of such a
//        type, when the user has a templates folder
// A file is rewritten only when its contents change, and the MIME database
// of the data home is updated after the package changed.
#include <vector>

#include "util/KString.h"

class CFileTypeRegistration {
 public:
  explicit CFileTypeRegistration(const TCHAR* programPath) : m_strProgram(programPath) {}

  // Writes the registry values of the type (extension key, type key and its
  // open command; with a new-file command also "ShellNew\Command") and keeps
  // the type for Publish. The new-file command is OVShell's path in quotes,
  // a blank, a switch and "%1".
  void RegisterFileType(const TCHAR* extension, const TCHAR* typeName, int descriptionText, const TCHAR* programPath,
                        const TCHAR* newFileCommand);
  // Writes the desktop's files for the types kept. FALSE when one of them
  // could not be written.
  BOOL Publish();

  // "application/x-ovindo-<extension without its dot>".
  static KString GetMimeType(const TCHAR* extension);
  // An argument of a desktop entry's Exec key: in double quotes, with '"',
  // '`', '$' and '\' escaped, and then '\' doubled once more as the entry's
  // string values need.
  static KString QuoteExecArgument(const TCHAR* argument);
  // The contents of the files, as Publish writes them.
  KString MakeMimePackage() const;
  KString MakeOpenEntry() const;
  KString MakeNewFileEntry(size_t index) const;

 private:
  struct Type {
    KString extension;
    KString description;
    KString newFileSwitch;  // the switch of the new-file command, empty for none
  };
  std::vector<Type> m_Types;
  KString m_strProgram;
};
