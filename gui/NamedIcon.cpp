/*
 * Puts a named icon resource into an image list, freeing the loaded handle afterwards.
 */
#include "gui/NamedIcon.h"

#include "platform/ui/WinApi.h"

int AddNamedIcon(CImageList& list, LPCTSTR name) {
  HICON icon = static_cast<HICON>(LoadImageW(nullptr, name, IMAGE_ICON, 16, 16, LR_DEFAULTCOLOR));
  const int index = list.Add(icon);
  if (icon) DestroyIcon(icon);
  return index;
}
