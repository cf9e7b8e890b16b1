#pragma once
// The program's resources: dialog templates, menus, toolbars, accelerator
// tables, strings and the files of bitmaps, icons, cursors and animations.
// They are read at start from the text resource scripts (*.rc, with their
// #define headers) of the folder `resources/` beside the program. A name
// defined twice, or a resource given twice, is an error: the first stays.

#include <string>
#include <vector>

#include "platform/ui/WinUser.h"

namespace ui {

struct DialogItem {
  std::u16string className;
  std::u16string text;
  int id = 0;
  DWORD style = 0;
  DWORD exStyle = 0;
  int x = 0, y = 0, cx = 0, cy = 0;  // dialog units
};

struct DialogTemplate {
  int id = 0;
  std::u16string name;
  DWORD style = 0;
  DWORD exStyle = 0;
  int x = 0, y = 0, cx = 0, cy = 0;  // dialog units
  std::u16string caption;
  std::u16string className;
  std::u16string fontFace = u"MS Shell Dlg";
  int pointSize = 8;
  int weight = 400;
  bool italic = false;
  std::vector<DialogItem> items;
};

struct MenuTemplateItem {
  std::u16string text;
  UINT id = 0;
  UINT flags = 0;  // MF_POPUP, MF_SEPARATOR, MF_GRAYED, MF_CHECKED...
  std::vector<MenuTemplateItem> children;
};

struct ToolbarTemplate {
  int cx = 16, cy = 15;
  std::vector<UINT> buttons;  // 0 is a separator
};

// Reads every script of `folder`, replacing what was read before. Returns
// false and leaves the messages in ResourceErrors() when a script is
// malformed or repeats a name or a resource (the well-formed parts stay
// usable).
bool LoadResourceFolder(const std::u16string& folder);
// Reads the scripts of one more folder beside what was read (a folder
// already read is not read again); false when they add errors.
bool AddResourceFolder(const std::u16string& folder);

// A #define of the headers and the file that gives it.
struct ResourceDefine {
  std::u16string name;
  int value = 0;
  std::u16string file;
};
std::vector<ResourceDefine> ResourceDefines();
const std::u16string& ResourceFolder();
const std::vector<std::u16string>& ResourceErrors();

const DialogTemplate* FindDialogTemplate(LPCWSTR nameOrId);
const std::vector<MenuTemplateItem>* FindMenuTemplate(LPCWSTR nameOrId);
const ToolbarTemplate* FindToolbarTemplate(LPCWSTR nameOrId);
const std::vector<ACCEL>* FindAcceleratorTemplate(LPCWSTR nameOrId);
// The full path of a file resource of that type (BITMAP, ICON, CURSOR,
// AVI, PNG), or empty.
std::u16string FindResourceFile(const char16_t* type, LPCWSTR nameOrId);
bool FindResourceString(UINT id, std::u16string* text);
// The value of a #define of the scripts' headers.
bool ResourceSymbol(const std::u16string& name, int* value);

}  // namespace ui
