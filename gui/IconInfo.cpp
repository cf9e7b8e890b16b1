/*
 * Finds an icon by name when the item is made and draws it at the item's size. The constructor
 * tries a file first, then either the stock icon of that name or the program's resource, and last
 * the replacement icon. Measure has to run before Draw for a size of 0 x 0 to become 32 x 32.
 */
#include "gui/IconInfo.h"

#include "platform/ui/Gdi.h"
#include "platform/ui/WinApi.h"
#include "platform/win32/FileAttributes.h"
#include "util/PathUtil.h"

namespace {
struct StockIcon {
  const char16_t* name;
  WORD id;
};
constexpr StockIcon kStockIcons[] = {{u"IDI_APPLICATION", 32512},
                                     {u"IDI_HAND", 32513},
                                     {u"IDI_QUESTION", 32514},
                                     {u"IDI_EXCLAMATION", 32515},
                                     {u"IDI_ASTERISK", 32516}};
}  // namespace

CIconInfo::CIconInfo(CFormatTextOutCtrl* owner, const TCHAR* name, int cx, int cy)
    : CHTMLItem(owner, CFormatTextOutCtrl::kContent) {
  KString iconName(name ? name : u"");
  KString path = GetProgramFolderFileName(iconName);
  DWORD attributes = iconName.IsEmpty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(path);
  if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    m_hIcon = static_cast<HICON>(LoadImageW(AfxGetInstanceHandle(), path, IMAGE_ICON, 0, 0, LR_LOADFROMFILE));
    // Icons from LoadIconW are shared and must not be destroyed, so only one loaded from a file is
    // marked as owned.
    m_bOwned = m_hIcon != nullptr;
  }
  if (!m_hIcon && !iconName.IsEmpty()) {
    bool stock = false;
    for (const StockIcon& s : kStockIcons)
      if (iconName == s.name) {
        m_hIcon = LoadIconW(nullptr, MAKEINTRESOURCEW(s.id));
        // A stock name is not looked up among the resources, even when loading it failed.
        stock = true;
        break;
      }
    if (!stock) m_hIcon = LoadIconW(AfxGetResourceHandle(), iconName);
  }
  if (!m_hIcon) m_hIcon = LoadIconW(AfxGetResourceHandle(), u"IDI_ICON_NOT_FOUND");
  m_cx = cx;
  m_cy = cy;
}

CIconInfo::~CIconInfo() {
  if (m_bOwned && m_hIcon) DestroyIcon(m_hIcon);
}

void CIconInfo::Measure(CDC*, const RECT*) {
  // Only the width is tested, so 0 x 48 becomes 32 x 32 as well.
  if (m_cx == 0) m_cx = m_cy = 32;
}

int CIconInfo::Draw(CDC* dc, int x, int y) {
  if (m_hIcon) DrawIconEx(*dc, x, y, m_hIcon, m_cx, m_cy, 0, nullptr, DI_NORMAL);
  return m_cy;
}
