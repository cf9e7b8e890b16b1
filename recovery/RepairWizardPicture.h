#pragma once
// The repair wizard's side picture (bitmap IDB_REPAIR_WIZARD), shown in
// the picture control every page of the wizard has on its left. A static
// of a template shows no bitmap by itself: each page hands it the picture
// when it is first shown.
#include <initializer_list>

#include "platform/ui/Wnd.h"

class CHTMLStatic;

// Loads the picture once for the program's life; a page without the
// control, or resources without the picture, show nothing.
void ShowRepairWizardPicture(CWnd* page);

// Puts the controls `ids` (top to bottom, keeping their spacing) right
// below the text as it is laid out, instead of at the page's foot where the
// template keeps room for a longer text; the text's control ends there, so
// that it covers none of them. Never lower than they are.
void PlaceBelowText(CWnd* page, CHTMLStatic& text, std::initializer_list<int> ids);

// Starts the control `id` (a list) right below the text as it is laid out
// and keeps its foot where it is: the room a short text leaves goes to the
// list. Never lower than it is.
void GrowBelowText(CWnd* page, CHTMLStatic& text, int id);
