#pragma once
// Pictures of the trees' items come from icon resources by name.
#include "platform/ui/ImageList.h"

// Adds the 16-pixel icon of that resource name to the list; its index, or
// -1 when the icon cannot be loaded or added.
int AddNamedIcon(CImageList& list, LPCTSTR name);
