#pragma once
// Small questions that set operations and many dialogs share: a line of
// text, a folder.

#include "platform/ui/Dialog.h"
#include "util/KString.h"

// The input dialog under prompt `promptNumber` (a language text), starting
// with `initial`, '*' shown for each character when `masked`. 1 with the
// text in `text` after OK, else 0.
int ShowInputDialog(int promptNumber, KString& text, const TCHAR* initial, BOOL masked);
// The text typed, or empty when cancelled.
KString InputText(int promptNumber, const TCHAR* initial, BOOL masked);
// The folder browser titled with language text `titleNumber`; a chosen
// folder (ending with the separator) also becomes the text of edit `editId`
// of `owner`. Empty when cancelled.
KString BrowseForFolderWithTitle(CDialog* owner, int titleNumber, int editId);
// The grey text edit `editId` of `owner` shows while it is empty, saying
// what goes there (language text `textNumber`); never the field's text.
void SetFieldCue(CWnd* owner, int editId, int textNumber);
// The height (pixels) that the text of static `control`, in its font,
// takes when wrapped to `width` pixels.
int GetWrappedTextHeight(CWnd* control, const KString& text, int width);
// Gives static `id` of dialog `window` the height its text takes wrapped to
// its width, so that a text of any length is read whole and a short one
// leaves no empty band: the controls below it move by the difference and
// the window's height changes with them. The difference (pixels).
int FitStaticToText(CWnd* window, int id);
// Gives control `id` of `window` that height (pixels), the controls below it
// moved by the difference; the window's own height changes with them when
// `resizeWindow` (not for a page, whose sheet sizes it). The difference.
int SetControlHeight(CWnd* window, int id, int height, BOOL resizeWindow);
// Data exchange between a control's text and a KString.
void DDX_KString(CDataExchange* dx, int id, KString& value);
