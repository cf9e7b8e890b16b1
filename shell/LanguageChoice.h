#pragma once
// The interface language as it is chosen and stored. A language is a
// "*.lng" file of the program folder, shown as its title in capitals
// ("GERMAN" for German.lng). The stored choice (the value
// CBackupSettingNames::LANGUAGE_FILE of the program key) is written in one
// form, the file name ("GERMAN.lng"); older installations and branding may
// hold a full path or a bare name, and the loader accepts every form.
#include "util/KString.h"
#include "util/KStringArray.h"

// The folder the language files are taken from: the program folder unless
// one was set (an empty text restores the program folder).
KString GetLanguageFolder();
void SetLanguageFolder(const TCHAR* folder);

// The titles in capitals of the language files of the folder; sorted by
// name without regard to case when `sorted`, else in listing order.
KStringArray ListLanguageTitles(BOOL sorted);

// The stored form of a choice given as a full path, a file name or a title:
// the file name with ".lng" ("GERMAN" and "/opt/x/GERMAN.lng" both give
// "GERMAN.lng"); empty for an empty choice.
KString MakeLanguageFileName(const TCHAR* choice);

// The file of the language folder that a stored choice names (its name
// compared without regard to case); empty when there is none. Only the
// language folder is searched: a stored path elsewhere counts by its name.
KString ResolveLanguageFile(const TCHAR* choice);

// The language stored for the current user, as a file name ("ENGLISH.lng"
// when nothing is stored).
KString GetStoredLanguageFileName();
// Stores the choice in its one form.
void StoreLanguageFileName(const TCHAR* choice);
