/*
 * Keeps the interface language as a file name and finds the file that belongs to it. Choices pass
 * through MakeLanguageFileName when they are stored, read back or resolved, so that older forms
 * come out alike. ResolveLanguageFile then looks the name up in the listing of the language
 * folder. The folder override is one static text shared by these calls, so it has to be set before
 * languages are listed or resolved.
 */
#include "shell/LanguageChoice.h"

#include "engine/base/BackupSettingNames.h"
#include "gui/ProgramRegistryKey.h"
#include "util/CaseTables.h"
#include "util/DirectoryScanner.h"
#include "util/PathUtil.h"

namespace {

constexpr TCHAR kExtension[] = _T(".lng");
constexpr int kExtensionLength = 4;
constexpr TCHAR kDefaultLanguage[] = _T("ENGLISH.lng");

KString& LanguageFolderOverride() {
  static KString folder;
  return folder;
}

// The name must be longer than the extension, so a file called just ".lng" is no language.
BOOL HasLanguageExtension(const KString& name) {
  return name.GetLength() > kExtensionLength && CompareStringsNoCase(name.Right(kExtensionLength), kExtension) == 0;
}

// The names of the language files of the folder, in listing order.
KStringArray ListLanguageFileNames() {
  KStringArray all;
  CDirectoryScanner::List(GetLanguageFolder(), _T("*"), all, CFileSearcher::INCLUDE_FILES);
  KStringArray names;
  for (int i = 0; i < all.GetSize(); ++i) {
    KString name = GetShortFileName(all[i]);
    if (HasLanguageExtension(name)) names.Add(name);
  }
  return names;
}

}  // namespace

KString GetLanguageFolder() {
  const KString& folder = LanguageFolderOverride();
  if (folder.IsEmpty()) return GetProgramFolder();
  return folder;
}

void SetLanguageFolder(const TCHAR* folder) {
  KString text = folder ? folder : _T("");
  if (!text.IsEmpty() && text[text.GetLength() - 1] != _T('/')) text += _T("/");
  LanguageFolderOverride() = text;
}

KStringArray ListLanguageTitles(BOOL sorted) {
  KStringArray names = ListLanguageFileNames();
  if (sorted) names.SortFilenames();
  KStringArray titles;
  for (int i = 0; i < names.GetSize(); ++i) {
    KString title = names[i].Left(names[i].GetLength() - kExtensionLength);
    title.MakeUpper();
    titles.Add(title);
  }
  return titles;
}

KString MakeLanguageFileName(const TCHAR* choice) {
  KString name = GetShortFileName(choice ? choice : _T(""));
  if (name.IsEmpty()) return name;
  // An extension in any case is kept as it is: "german.LNG" stays, while "german" becomes
  // "german.lng".
  if (!HasLanguageExtension(name)) name += kExtension;
  return name;
}

KString ResolveLanguageFile(const TCHAR* choice) {
  const KString wanted = MakeLanguageFileName(choice);
  if (wanted.IsEmpty()) return KString();
  // The title "GERMAN" gives "GERMAN.lng", which finds a file German.lng in the second pass only.
  const KStringArray names = ListLanguageFileNames();
  // The exact name first, so that of two files differing in case the one
  // named wins.
  for (int pass = 0; pass < 2; ++pass)
    for (int i = 0; i < names.GetSize(); ++i)
      if (pass == 0 ? names[i] == wanted : CompareStringsNoCase(names[i], wanted) == 0) {
        KString path;
        AppendPathComponent(GetLanguageFolder(), names[i], path);
        return path;
      }
  return KString();
}

KString GetStoredLanguageFileName() {
  CProgramRegistryKey key(HKEY_CURRENT_USER);
  KString name = MakeLanguageFileName(key.GetStringValue(CBackupSettingNames::LANGUAGE_FILE));
  return name.IsEmpty() ? KString(kDefaultLanguage) : name;
}

void StoreLanguageFileName(const TCHAR* choice) {
  KString name = MakeLanguageFileName(choice);
  // An empty choice is stored as the default, so the key holds a full file name afterwards.
  if (name.IsEmpty()) name = kDefaultLanguage;
  CProgramRegistryKey key(HKEY_CURRENT_USER);
  key.SetStringValue(CBackupSettingNames::LANGUAGE_FILE, name);
}
