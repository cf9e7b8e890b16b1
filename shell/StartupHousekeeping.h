#pragma once
// The housekeeping of every start of OVShell, before any window or command
// line mode: what earlier versions left behind is removed (registry values,
// template and data files, folders, scheduled tasks, a driver service, a
// shell namespace entry), two databases are copied from their old common
// place into the user's data folder, a missing file-types database is
// made, and the program's file types and its Uninstall entry are
// registered. Nothing asks or reports: a step that fails is skipped and the
// rest go on.
#include "platform/win32/Registry.h"
#include "util/KString.h"

// The Uninstall entry gets the help link and publisher given (null: none).
void RunStartupHousekeeping(const TCHAR* helpLink = nullptr, const TCHAR* publisher = nullptr);
// Deletes the shell extension's namespace entry under HKEY_LOCAL_MACHINE.
void RemoveShellNamespaceEntry();
// Deletes the values of the program key under the root whose names begin
// with "LangStr" (case-sensitive).
void RemoveLangStrValues(HKEY root);
// The old common place of a file of the user's data folder.
KString GetOldCommonPath(const TCHAR* newPath);
// Copies the old common copy of a file or folder to its place in the user's
// data folder (deleting the old one with the flag): 1 done, 0 a copy or
// delete failed, -1 nothing to do (the new file exists, there is no old
// copy, both are one path, or the path lies outside the user's folder).
int MoveToUserFolder(const TCHAR* newPath, BOOL deleteOld);
// The Uninstall entry of that name under HKEY_LOCAL_MACHINE: version,
// and the help link and publisher that are given.
void WriteUninstallInfo(const TCHAR* keyName, const TCHAR* helpLink, const TCHAR* publisher);
// Stops and deletes a driver service of that name.
void RemoveProductDriver(const TCHAR* serviceName);
// "uninst.dat" in the common folder; its first line names the Uninstall key.
KString GetUninstDatPath();
// Deletes the scheduled tasks that earlier versions named "<program> - ...".
void RemoveObsoleteTasks();
