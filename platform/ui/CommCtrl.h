/*
 * Defines the vocabulary that common controls and their parent windows share: window class names,
 * styles, message numbers, notification codes and the records whose addresses travel in LPARAM.
 * Commands and queries go to a control as messages, often with a record whose mask says which
 * members count. News comes back as a notification whose record starts with an NMHDR, so a handler
 * reads the code there first and then casts to the full record. Numbers are unique only within one
 * control class: 0x401 is TBM_GETRANGEMIN, PBM_SETRANGE or TTM_ACTIVATE, depending on the window
 * that receives it. Member order and values form a binary contract between sender and receiver and
 * must change on both sides together.
 */
#pragma once
// The common controls: list and tree views, tabs, sliders, spin buttons,
// progress bars, animations, date pickers, image lists and property sheets.
// Messages, notification codes and records keep their Windows values.

#include "platform/ui/WinGdi.h"

// Generic notifications.
constexpr UINT NM_OUTOFMEMORY = static_cast<UINT>(-1), NM_CLICK = static_cast<UINT>(-2),
               NM_DBLCLK = static_cast<UINT>(-3), NM_RETURN = static_cast<UINT>(-4),
               NM_RCLICK = static_cast<UINT>(-5), NM_RDBLCLK = static_cast<UINT>(-6),
               NM_SETFOCUS = static_cast<UINT>(-7), NM_KILLFOCUS = static_cast<UINT>(-8),
               NM_CUSTOMDRAW = static_cast<UINT>(-12), NM_HOVER = static_cast<UINT>(-13);

// The u prefix makes these names 16-bit strings whatever the width of wchar_t, which is 32 bits on
// many systems other than Windows. A window is created by this exact text, so a changed letter
// names another class.
#define WC_LISTVIEWW u"SysListView32"
#define WC_TREEVIEWW u"SysTreeView32"
#define WC_TABCONTROLW u"SysTabControl32"
#define TRACKBAR_CLASSW u"msctls_trackbar32"
#define UPDOWN_CLASSW u"msctls_updown32"
#define PROGRESS_CLASSW u"msctls_progress32"
#define ANIMATE_CLASSW u"SysAnimate32"
#define DATETIMEPICK_CLASSW u"SysDateTimePick32"
#define STATUSCLASSNAMEW u"msctls_statusbar32"
// Unlike the names above, this one is not a class of the Windows common controls.
#define WC_HTMLVIEWW u"OvHtmlView"

// ---- List view ----
constexpr UINT LVM_GETBKCOLOR = 0x1000, LVM_SETBKCOLOR = 0x1001, LVM_GETIMAGELIST = 0x1002,
               LVM_SETIMAGELIST = 0x1003, LVM_GETITEMCOUNT = 0x1004, LVM_DELETEITEM = 0x1008,
               LVM_DELETEALLITEMS = 0x1009, LVM_GETNEXTITEM = 0x100C, LVM_GETITEMRECT = 0x100E,
               LVM_HITTEST = 0x1012, LVM_ENSUREVISIBLE = 0x1013, LVM_SCROLL = 0x1014, LVM_REDRAWITEMS = 0x1015,
               LVM_DELETECOLUMN = 0x101C, LVM_GETCOLUMNWIDTH = 0x101D, LVM_SETCOLUMNWIDTH = 0x101E,
               LVM_GETTEXTCOLOR = 0x1023, LVM_SETTEXTCOLOR = 0x1024, LVM_SETTEXTBKCOLOR = 0x1026,
               LVM_GETTOPINDEX = 0x1027, LVM_GETCOUNTPERPAGE = 0x1028, LVM_UPDATE = 0x102A,
               LVM_SETITEMSTATE = 0x102B, LVM_GETITEMSTATE = 0x102C, LVM_SETITEMCOUNT = 0x102F,
               LVM_SORTITEMS = 0x1030, LVM_GETSELECTEDCOUNT = 0x1032, LVM_SETEXTENDEDLISTVIEWSTYLE = 0x1036,
               LVM_GETEXTENDEDLISTVIEWSTYLE = 0x1037, LVM_GETSUBITEMRECT = 0x1038, LVM_SUBITEMHITTEST = 0x1039,
               LVM_GETSELECTIONMARK = 0x1042, LVM_SETSELECTIONMARK = 0x1043, LVM_GETITEMW = 0x104B,
               LVM_SETITEMW = 0x104C, LVM_INSERTITEMW = 0x104D, LVM_SORTITEMSEX = 0x1051, LVM_FINDITEMW = 0x1053,
               LVM_GETCOLUMNW = 0x105F, LVM_SETCOLUMNW = 0x1060, LVM_INSERTCOLUMNW = 0x1061,
               LVM_GETITEMTEXTW = 0x1073, LVM_SETITEMTEXTW = 0x1074;
// Notification codes are negative numbers stored as UINT: -100 becomes 0xFFFFFF9C. Compare them
// with another UINT for equality; a test such as "code < 0" can't succeed on the unsigned value.
constexpr UINT LVN_ITEMCHANGING = static_cast<UINT>(-100), LVN_ITEMCHANGED = static_cast<UINT>(-101),
               LVN_INSERTITEM = static_cast<UINT>(-102), LVN_DELETEITEM = static_cast<UINT>(-103),
               LVN_DELETEALLITEMS = static_cast<UINT>(-104), LVN_COLUMNCLICK = static_cast<UINT>(-108),
               LVN_BEGINDRAG = static_cast<UINT>(-109), LVN_BEGINRDRAG = static_cast<UINT>(-111),
               LVN_ITEMACTIVATE = static_cast<UINT>(-114), LVN_KEYDOWN = static_cast<UINT>(-155),
               LVN_GETINFOTIPW = static_cast<UINT>(-158),
               LVN_BEGINLABELEDITW = static_cast<UINT>(-175), LVN_ENDLABELEDITW = static_cast<UINT>(-176),
               LVN_GETDISPINFOW = static_cast<UINT>(-177), LVN_SETDISPINFOW = static_cast<UINT>(-178);
// The low two bits hold the view as a number, not as separate flags. LVS_LIST (3) contains the
// bits of both LVS_REPORT (1) and LVS_SMALLICON (2), so test (style & LVS_TYPEMASK) == LVS_REPORT
// rather than style & LVS_REPORT.
constexpr DWORD LVS_ICON = 0x0, LVS_REPORT = 0x1, LVS_SMALLICON = 0x2, LVS_LIST = 0x3, LVS_TYPEMASK = 0x3,
                LVS_SINGLESEL = 0x4, LVS_SHOWSELALWAYS = 0x8, LVS_SORTASCENDING = 0x10, LVS_SORTDESCENDING = 0x20,
                LVS_SHAREIMAGELISTS = 0x40, LVS_NOLABELWRAP = 0x80, LVS_AUTOARRANGE = 0x100,
                LVS_EDITLABELS = 0x200, LVS_OWNERDRAWFIXED = 0x400, LVS_OWNERDATA = 0x1000, LVS_NOSCROLL = 0x2000,
                LVS_NOCOLUMNHEADER = 0x4000, LVS_NOSORTHEADER = 0x8000;
// These travel by LVM_SETEXTENDEDLISTVIEWSTYLE and are kept apart from the window style, because
// the bits overlap: 0x20 is LVS_EX_FULLROWSELECT here but LVS_SORTDESCENDING above.
constexpr DWORD LVS_EX_GRIDLINES = 0x1, LVS_EX_SUBITEMIMAGES = 0x2, LVS_EX_CHECKBOXES = 0x4,
                LVS_EX_TRACKSELECT = 0x8, LVS_EX_HEADERDRAGDROP = 0x10, LVS_EX_FULLROWSELECT = 0x20,
                LVS_EX_INFOTIP = 0x400, LVS_EX_LABELTIP = 0x4000, LVS_EX_DOUBLEBUFFER = 0x10000;
constexpr UINT LVIF_TEXT = 0x1, LVIF_IMAGE = 0x2, LVIF_PARAM = 0x4, LVIF_STATE = 0x8, LVIF_INDENT = 0x10,
               LVIF_NORECOMPUTE = 0x800;
// The single bits are flags, while the two masks enclose four-bit numbers: an overlay index in
// bits 8 to 11 and a state image index in bits 12 to 15. Shift the masked value down before using
// it as an index.
constexpr UINT LVIS_FOCUSED = 0x1, LVIS_SELECTED = 0x2, LVIS_CUT = 0x4, LVIS_DROPHILITED = 0x8,
               LVIS_OVERLAYMASK = 0xF00, LVIS_STATEIMAGEMASK = 0xF000;
// The low bits ask for a state and the higher ones for a direction, so they combine: LVNI_SELECTED
// | LVNI_BELOW is 0x202. LVNI_ALL is zero and can't be tested as a bit.
constexpr UINT LVNI_ALL = 0x0, LVNI_FOCUSED = 0x1, LVNI_SELECTED = 0x2, LVNI_ABOVE = 0x100, LVNI_BELOW = 0x200;
constexpr int LVSIL_NORMAL = 0, LVSIL_SMALL = 1, LVSIL_STATE = 2;
constexpr UINT LVCF_FMT = 0x1, LVCF_WIDTH = 0x2, LVCF_TEXT = 0x4, LVCF_SUBITEM = 0x8, LVCF_IMAGE = 0x10,
               LVCF_ORDER = 0x20;
constexpr int LVCFMT_LEFT = 0x0, LVCFMT_RIGHT = 0x1, LVCFMT_CENTER = 0x2, LVCFMT_JUSTIFYMASK = 0x3;
constexpr int LVIR_BOUNDS = 0, LVIR_ICON = 1, LVIR_LABEL = 2, LVIR_SELECTBOUNDS = 3;
// LVHT_ONITEM is the union of icon, label and state icon (0x2 | 0x4 | 0x8). LVHT_ABOVE shares 0x8
// with LVHT_ONITEMSTATEICON, so the flags alone can't tell these two apart; look at the item index
// as well.
constexpr UINT LVHT_NOWHERE = 0x1, LVHT_ONITEMICON = 0x2, LVHT_ONITEMLABEL = 0x4, LVHT_ONITEMSTATEICON = 0x8,
               LVHT_ONITEM = 0xE, LVHT_ABOVE = 0x8, LVHT_BELOW = 0x10, LVHT_TORIGHT = 0x20, LVHT_TOLEFT = 0x40;
constexpr UINT LVFI_PARAM = 0x1, LVFI_STRING = 0x2, LVFI_PARTIAL = 0x8, LVFI_WRAP = 0x20;
// Negative values stand in for a pixel width in LVM_SETCOLUMNWIDTH, so a computed width must not
// slip below zero by accident.
constexpr int LVSCW_AUTOSIZE = -1, LVSCW_AUTOSIZE_USEHEADER = -2;
// A marker with all bits set in place of a text pointer: the control asks the parent for the text
// through LVN_GETDISPINFOW when it needs it. Compare against it before reading pszText, since it
// points at no string.
#define LPSTR_TEXTCALLBACKW (reinterpret_cast<LPWSTR>(static_cast<LONG_PTR>(-1)))
#define LPSTR_TEXTCALLBACK LPSTR_TEXTCALLBACKW
constexpr int I_IMAGECALLBACK = -1, I_IMAGENONE = -2, I_CHILDRENCALLBACK = -1;
// Moves an index into the bits of LVIS_STATEIMAGEMASK: 1 gives 0x1000, 2 gives 0x2000. Four bits
// leave room for 15 at most; 16 would give 0x10000, outside the mask.
#define INDEXTOSTATEIMAGEMASK(i) (static_cast<UINT>(i) << 12)

// One record serves for setting, reading and callbacks. Members whose LVIF bit is missing from
// mask are not part of the request, so zero the record first and then set the bits for what is
// filled in or wanted.
struct LVITEMW {
  UINT mask;
  int iItem;
  int iSubItem;
  UINT state;
  // Selects which bits of state apply. With stateMask LVIS_SELECTED and state 0 a row loses its
  // selection but keeps its focus; with a stateMask of 0 nothing changes.
  UINT stateMask;
  LPWSTR pszText;
  // When text is read, this is the capacity of pszText in characters, including the terminating
  // zero, not in bytes. It has no part in setting text, which ends at its zero.
  int cchTextMax;
  int iImage;
  LPARAM lParam;
  int iIndent;
};
typedef LVITEMW LVITEM;
// Works by mask like LVITEMW but with the LVCF bits, whose numbers differ: 0x1 is the text in LVIF
// and the format in LVCF.
struct LVCOLUMNW {
  UINT mask;
  int fmt;
  int cx;
  LPWSTR pszText;
  int cchTextMax;
  int iSubItem;
  int iImage;
  int iOrder;
};
typedef LVCOLUMNW LVCOLUMN;
// A state change is found by comparing the two states: the row has just been selected if uNewState
// has LVIS_SELECTED and uOldState has not. Check uChanged for LVIF_STATE first, because other
// kinds of change arrive with the same code.
struct NMLISTVIEW {
  NMHDR hdr;
  int iItem;
  int iSubItem;
  UINT uNewState;
  UINT uOldState;
  UINT uChanged;
  POINT ptAction;
  LPARAM lParam;
};
typedef NMLISTVIEW* LPNMLISTVIEW;
// Repeats the members of NMLISTVIEW in the same order and adds uKeyFlags at the end. Keep the
// common part in step, so that code reading either record finds the same offsets.
struct NMITEMACTIVATE {
  NMHDR hdr;
  int iItem;
  int iSubItem;
  UINT uNewState;
  UINT uOldState;
  UINT uChanged;
  POINT ptAction;
  LPARAM lParam;
  UINT uKeyFlags;
};
typedef NMITEMACTIVATE* LPNMITEMACTIVATE;
// For LVN_GETDISPINFOW, item.mask names what the control wants and the parent fills in those
// members. Text can be copied into pszText within cchTextMax, or pszText can be pointed at a
// string that outlives the call.
struct NMLVDISPINFOW {
  NMHDR hdr;
  LVITEMW item;
};
typedef NMLVDISPINFOW NMLVDISPINFO;
struct NMLVKEYDOWN {
  NMHDR hdr;
  WORD wVKey;
  UINT flags;
};
// LVN_GETINFOTIPW (lists with LVS_EX_INFOTIP): the parent writes the row's
// tip into pszText (cchTextMax characters with the terminating zero), which
// comes empty; a tip left empty shows none.
struct NMLVGETINFOTIPW {
  NMHDR hdr;
  DWORD dwFlags;
  LPWSTR pszText;
  int cchTextMax;
  int iItem;
  int iSubItem;
  LPARAM lParam;
};
typedef NMLVGETINFOTIPW NMLVGETINFOTIP;
// The caller fills in pt, in client coordinates, and the control writes the rest. iSubItem is
// meaningful after LVM_SUBITEMHITTEST, not after plain LVM_HITTEST.
struct LVHITTESTINFO {
  POINT pt;
  UINT flags;
  int iItem;
  int iSubItem;
};
struct LVFINDINFOW {
  UINT flags;
  LPCWSTR psz;
  LPARAM lParam;
  POINT pt;
  UINT vkDirection;
};
typedef LVFINDINFOW LVFINDINFO;
// Under LVM_SORTITEMS the first two arguments are the lParam values of the two rows; under
// LVM_SORTITEMSEX they are row indexes. The third is the caller's own value. A negative result
// puts the first row ahead, so a comparer written for one message misreads its arguments under the
// other.
typedef int(CALLBACK* PFNLVCOMPARE)(LPARAM, LPARAM, LPARAM);

// ---- Tree view ----
constexpr UINT TVM_DELETEITEM = 0x1101, TVM_EXPAND = 0x1102, TVM_GETITEMRECT = 0x1104, TVM_GETCOUNT = 0x1105,
               TVM_GETINDENT = 0x1106, TVM_SETINDENT = 0x1107, TVM_GETIMAGELIST = 0x1108,
               TVM_SETIMAGELIST = 0x1109, TVM_GETNEXTITEM = 0x110A, TVM_SELECTITEM = 0x110B,
               TVM_GETVISIBLECOUNT = 0x1110, TVM_HITTEST = 0x1111, TVM_SORTCHILDREN = 0x1113,
               TVM_ENSUREVISIBLE = 0x1114, TVM_SORTCHILDRENCB = 0x1115, TVM_SETITEMHEIGHT = 0x111B,
               TVM_GETITEMHEIGHT = 0x111C, TVM_SETBKCOLOR = 0x111D, TVM_SETTEXTCOLOR = 0x111E,
               TVM_GETBKCOLOR = 0x111F, TVM_GETITEMSTATE = 0x1127, TVM_INSERTITEMW = 0x1132,
               TVM_GETITEMW = 0x113E, TVM_SETITEMW = 0x113F, TVM_EDITLABELW = 0x1141;
constexpr UINT TVN_KEYDOWN = static_cast<UINT>(-412), TVN_SELCHANGINGW = static_cast<UINT>(-450),
               TVN_SELCHANGEDW = static_cast<UINT>(-451), TVN_GETDISPINFOW = static_cast<UINT>(-452),
               TVN_SETDISPINFOW = static_cast<UINT>(-453), TVN_ITEMEXPANDINGW = static_cast<UINT>(-454),
               TVN_ITEMEXPANDEDW = static_cast<UINT>(-455), TVN_BEGINDRAGW = static_cast<UINT>(-456),
               TVN_BEGINRDRAGW = static_cast<UINT>(-457), TVN_DELETEITEMW = static_cast<UINT>(-458),
               TVN_BEGINLABELEDITW = static_cast<UINT>(-459), TVN_ENDLABELEDITW = static_cast<UINT>(-460);
// The names without a suffix are aliases of the W codes, so either spelling matches the same
// notification; using both as cases of one switch would be a duplicate label.
constexpr UINT TVN_SELCHANGING = TVN_SELCHANGINGW, TVN_SELCHANGED = TVN_SELCHANGEDW,
               TVN_GETDISPINFO = TVN_GETDISPINFOW, TVN_ITEMEXPANDING = TVN_ITEMEXPANDINGW,
               TVN_ITEMEXPANDED = TVN_ITEMEXPANDEDW, TVN_DELETEITEM = TVN_DELETEITEMW,
               LVN_GETDISPINFO = LVN_GETDISPINFOW, LVN_GETINFOTIP = LVN_GETINFOTIPW;
constexpr DWORD TVS_HASBUTTONS = 0x1, TVS_HASLINES = 0x2, TVS_LINESATROOT = 0x4, TVS_EDITLABELS = 0x8,
                TVS_DISABLEDRAGDROP = 0x10, TVS_SHOWSELALWAYS = 0x20, TVS_NOTOOLTIPS = 0x80, TVS_CHECKBOXES = 0x100,
                TVS_TRACKSELECT = 0x200, TVS_SINGLEEXPAND = 0x400, TVS_INFOTIP = 0x800, TVS_FULLROWSELECT = 0x1000,
                TVS_NOSCROLL = 0x2000, TVS_NOHSCROLL = 0x8000;
constexpr UINT TVIF_TEXT = 0x1, TVIF_IMAGE = 0x2, TVIF_PARAM = 0x4, TVIF_STATE = 0x8, TVIF_HANDLE = 0x10,
               TVIF_SELECTEDIMAGE = 0x20, TVIF_CHILDREN = 0x40;
// TVIS_USERMASK and TVIS_STATEIMAGEMASK are the same four bits, so an application can't keep flags
// of its own there while it also uses state images.
constexpr UINT TVIS_SELECTED = 0x2, TVIS_CUT = 0x4, TVIS_DROPHILITED = 0x8, TVIS_BOLD = 0x10,
               TVIS_EXPANDED = 0x20, TVIS_EXPANDEDONCE = 0x40, TVIS_OVERLAYMASK = 0xF00,
               TVIS_STATEIMAGEMASK = 0xF000, TVIS_USERMASK = 0xF000;
// These are markers, not items. The negative int is widened with its sign, so TVI_ROOT ends in
// FFFF0000 and TVI_FIRST in FFFF0001, with any higher bits set. TVI_ROOT serves as a parent, the
// other three as hInsertAfter; don't follow them as pointers.
#define TVI_ROOT (reinterpret_cast<HTREEITEM>(static_cast<ULONG_PTR>(-0x10000)))
#define TVI_FIRST (reinterpret_cast<HTREEITEM>(static_cast<ULONG_PTR>(-0x0FFFF)))
#define TVI_LAST (reinterpret_cast<HTREEITEM>(static_cast<ULONG_PTR>(-0x0FFFE)))
#define TVI_SORT (reinterpret_cast<HTREEITEM>(static_cast<ULONG_PTR>(-0x0FFFD)))
// TVE_TOGGLE (3) contains the bits of both other actions, so compare the action for equality
// instead of testing TVE_EXPAND as a bit. TVE_COLLAPSERESET goes together with TVE_COLLAPSE,
// giving 0x8001.
constexpr UINT TVE_COLLAPSE = 0x1, TVE_EXPAND = 0x2, TVE_TOGGLE = 0x3, TVE_COLLAPSERESET = 0x8000;
constexpr UINT TVGN_ROOT = 0x0, TVGN_NEXT = 0x1, TVGN_PREVIOUS = 0x2, TVGN_PARENT = 0x3, TVGN_CHILD = 0x4,
               TVGN_FIRSTVISIBLE = 0x5, TVGN_NEXTVISIBLE = 0x6, TVGN_PREVIOUSVISIBLE = 0x7, TVGN_DROPHILITE = 0x8,
               TVGN_CARET = 0x9, TVGN_LASTVISIBLE = 0xA;
constexpr int TVSIL_NORMAL = 0, TVSIL_STATE = 2;
// TVHT_ONITEM is icon, label and state icon together (0x2 | 0x4 | 0x40). The indent, the button
// and the space to the right are left out, so a click there can still report an hItem without
// being on the item.
constexpr UINT TVHT_NOWHERE = 0x1, TVHT_ONITEMICON = 0x2, TVHT_ONITEMLABEL = 0x4, TVHT_ONITEMINDENT = 0x8,
               TVHT_ONITEMBUTTON = 0x10, TVHT_ONITEMRIGHT = 0x20, TVHT_ONITEMSTATEICON = 0x40,
               TVHT_ONITEM = 0x46, TVHT_ABOVE = 0x100, TVHT_BELOW = 0x200, TVHT_TORIGHT = 0x400,
               TVHT_TOLEFT = 0x800;
constexpr UINT TVC_UNKNOWN = 0x0, TVC_BYMOUSE = 0x1, TVC_BYKEYBOARD = 0x2;

// The counterpart of LVITEMW with TVIF bits: an item is named by handle instead of by row number,
// and state again changes only under stateMask.
struct TVITEMW {
  UINT mask;
  HTREEITEM hItem;
  UINT state;
  UINT stateMask;
  LPWSTR pszText;
  int cchTextMax;
  int iImage;
  int iSelectedImage;
  // Says whether the item has children, so that a parent can show an expand button before it has
  // inserted any. I_CHILDRENCALLBACK (-1) defers the answer to TVN_GETDISPINFOW.
  int cChildren;
  LPARAM lParam;
};
typedef TVITEMW TVITEM;
struct TVINSERTSTRUCTW {
  HTREEITEM hParent;
  HTREEITEM hInsertAfter;
  TVITEMW item;
};
typedef TVINSERTSTRUCTW TVINSERTSTRUCT;
// The meaning of action depends on the code: a TVC value for selection changes, a TVE value for
// expansion. On a selection change itemOld and itemNew describe the item left and the item
// entered, and either handle can be null when there is none.
struct NMTREEVIEWW {
  NMHDR hdr;
  UINT action;
  TVITEMW itemOld;
  TVITEMW itemNew;
  POINT ptDrag;
};
typedef NMTREEVIEWW NMTREEVIEW;
typedef NMTREEVIEWW* LPNMTREEVIEW;
struct NMTVDISPINFOW {
  NMHDR hdr;
  TVITEMW item;
};
typedef NMTVDISPINFOW NMTVDISPINFO;
// TVN_GETINFOTIPW (trees with TVS_INFOTIP): the parent writes the item's tip
// into pszText (cchTextMax characters with the terminating zero).
constexpr UINT TVN_GETINFOTIPW = static_cast<UINT>(-414), TVN_GETINFOTIP = TVN_GETINFOTIPW;
// Not laid out like NMLVGETINFOTIPW: there is no dwFlags before pszText, and the item is a handle.
// Choose the record by the sender's class before casting.
struct NMTVGETINFOTIPW {
  NMHDR hdr;
  LPWSTR pszText;
  int cchTextMax;
  HTREEITEM hItem;
  LPARAM lParam;
};
typedef NMTVGETINFOTIPW NMTVGETINFOTIP;
struct NMTVKEYDOWN {
  NMHDR hdr;
  WORD wVKey;
  UINT flags;
};
struct TVHITTESTINFO {
  POINT pt;
  UINT flags;
  HTREEITEM hItem;
};
typedef int(CALLBACK* PFNTVCOMPARE)(LPARAM, LPARAM, LPARAM);
// The lParam here reaches lpfnCompare as its third argument; the first two are the lParam values
// of the items compared. Only the direct children of hParent are sorted, so a whole tree needs one
// call for each parent.
struct TVSORTCB {
  HTREEITEM hParent;
  PFNTVCOMPARE lpfnCompare;
  LPARAM lParam;
};

// ---- Tab control ----
constexpr UINT TCM_GETIMAGELIST = 0x1302, TCM_SETIMAGELIST = 0x1303, TCM_GETITEMCOUNT = 0x1304,
               TCM_DELETEITEM = 0x1308, TCM_DELETEALLITEMS = 0x1309, TCM_GETITEMRECT = 0x130A,
               TCM_GETCURSEL = 0x130B, TCM_SETCURSEL = 0x130C, TCM_HITTEST = 0x130D, TCM_ADJUSTRECT = 0x1328,
               TCM_GETROWCOUNT = 0x132C, TCM_GETCURFOCUS = 0x132F, TCM_SETCURFOCUS = 0x1330,
               TCM_GETITEMW = 0x133C, TCM_SETITEMW = 0x133D, TCM_INSERTITEMW = 0x133E;
constexpr UINT TCN_KEYDOWN = static_cast<UINT>(-550), TCN_SELCHANGE = static_cast<UINT>(-551),
               TCN_SELCHANGING = static_cast<UINT>(-552);
// The bits differ from those of the list and tree: TCIF_PARAM is 0x8, while LVIF_PARAM and
// TVIF_PARAM are 0x4.
constexpr UINT TCIF_TEXT = 0x1, TCIF_IMAGE = 0x2, TCIF_PARAM = 0x8, TCIF_STATE = 0x10;
constexpr DWORD TCS_BOTTOM = 0x2, TCS_BUTTONS = 0x100, TCS_MULTILINE = 0x200, TCS_FIXEDWIDTH = 0x400;
// CTabCtrl::InsertItem with a text sets TCIF_TEXT alone, so the zeros in iImage and lParam are not
// taken as values. To give a tab a picture or data, pass a record of your own with those bits
// added.
struct TCITEMW {
  UINT mask;
  DWORD dwState;
  DWORD dwStateMask;
  LPWSTR pszText;
  int cchTextMax;
  int iImage;
  LPARAM lParam;
};
typedef TCITEMW TCITEM;

// ---- Slider ----
constexpr UINT TBM_GETPOS = 0x400, TBM_GETRANGEMIN = 0x401, TBM_GETRANGEMAX = 0x402, TBM_SETTIC = 0x404,
               TBM_SETPOS = 0x405, TBM_SETRANGE = 0x406, TBM_SETRANGEMIN = 0x407, TBM_SETRANGEMAX = 0x408,
               TBM_CLEARTICS = 0x409, TBM_SETTICFREQ = 0x414, TBM_SETPAGESIZE = 0x415, TBM_GETPAGESIZE = 0x416,
               TBM_SETLINESIZE = 0x417, TBM_GETLINESIZE = 0x418;
// TBS_HORZ and TBS_BOTTOM are zero and merely name the defaults: style & TBS_HORZ is 0 for any
// style. A horizontal slider is recognised by the absence of TBS_VERT.
constexpr DWORD TBS_AUTOTICKS = 0x1, TBS_VERT = 0x2, TBS_HORZ = 0x0, TBS_TOP = 0x4, TBS_BOTTOM = 0x0,
                TBS_BOTH = 0x8, TBS_NOTICKS = 0x10;
// These come in the low word of WM_HSCROLL or WM_VSCROLL, not as notification codes, and match the
// SB_ scroll codes number for number. The high word holds a position just for the two thumb codes;
// for the others ask with TBM_GETPOS.
constexpr UINT TB_LINEUP = 0, TB_LINEDOWN = 1, TB_PAGEUP = 2, TB_PAGEDOWN = 3, TB_THUMBPOSITION = 4,
               TB_THUMBTRACK = 5, TB_TOP = 6, TB_BOTTOM = 7, TB_ENDTRACK = 8;

// ---- Spin button ----
constexpr UINT UDM_SETRANGE = 0x465, UDM_GETRANGE = 0x466, UDM_SETPOS = 0x467, UDM_GETPOS = 0x468,
               UDM_SETBUDDY = 0x469, UDM_GETBUDDY = 0x46A, UDM_SETRANGE32 = 0x46F, UDM_GETRANGE32 = 0x470,
               UDM_SETPOS32 = 0x471, UDM_GETPOS32 = 0x472;
constexpr DWORD UDS_WRAP = 0x1, UDS_SETBUDDYINT = 0x2, UDS_ALIGNRIGHT = 0x4, UDS_ALIGNLEFT = 0x8,
                UDS_AUTOBUDDY = 0x10, UDS_ARROWKEYS = 0x20, UDS_HORZ = 0x40, UDS_NOTHOUSANDS = 0x80;
constexpr UINT UDN_DELTAPOS = static_cast<UINT>(-722);
// Sent before the position changes: iPos is the present value and iDelta the proposed step. The
// parent may alter iDelta, or return nonzero to refuse the step.
struct NMUPDOWN {
  NMHDR hdr;
  int iPos;
  int iDelta;
};

// ---- Progress bar ----
constexpr UINT PBM_SETRANGE = 0x401, PBM_SETPOS = 0x402, PBM_DELTAPOS = 0x403, PBM_SETSTEP = 0x404,
               PBM_STEPIT = 0x405, PBM_SETRANGE32 = 0x406, PBM_GETRANGE = 0x407, PBM_GETPOS = 0x408,
               PBM_SETBARCOLOR = 0x409, PBM_SETMARQUEE = 0x40A, PBM_SETBKCOLOR = 0x2001;
constexpr DWORD PBS_SMOOTH = 0x1, PBS_VERTICAL = 0x4, PBS_MARQUEE = 0x8;
// Holds both limits as full ints, whereas PBM_SETRANGE packs them into 16 bits each; larger limits
// need PBM_SETRANGE32.
struct PBRANGE {
  int iLow;
  int iHigh;
};

// ---- Animation ----
constexpr UINT ACM_PLAY = 0x465, ACM_STOP = 0x466, ACM_OPENW = 0x467, ACM_ISPLAYING = 0x468;
constexpr DWORD ACS_CENTER = 0x1, ACS_TRANSPARENT = 0x2, ACS_AUTOPLAY = 0x4, ACS_TIMER = 0x8;
// Small positive codes, because an animation reports through WM_COMMAND with the code in the high
// word of wParam, and not through an NMHDR.
constexpr UINT ACN_START = 1, ACN_STOP = 2;

// ---- Date and time picker ----
constexpr UINT DTM_GETSYSTEMTIME = 0x1001, DTM_SETSYSTEMTIME = 0x1002, DTM_GETRANGE = 0x1003,
               DTM_SETRANGE = 0x1004, DTM_SETFORMATW = 0x1032;
// DTS_TIMEFORMAT (0x9) includes the DTS_UPDOWN bit, so a style & DTS_UPDOWN test also succeeds for
// a time field. DTS_SHORTDATEFORMAT is zero, the format left when no other is chosen.
constexpr DWORD DTS_UPDOWN = 0x1, DTS_SHOWNONE = 0x2, DTS_SHORTDATEFORMAT = 0x0, DTS_LONGDATEFORMAT = 0x4,
                DTS_TIMEFORMAT = 0x9;
// CDateTimeCtrl::GetTime returns a DWORD, so cast GDT_ERROR to DWORD before comparing.
// CDateTimeCtrl::SetTime picks between the other two: a null time sends GDT_NONE.
constexpr LRESULT GDT_ERROR = -1, GDT_VALID = 0, GDT_NONE = 1;
// Say which entries of a pair of SYSTEMTIMEs count, the lower limit first and the upper second;
// both bits together make 0x3.
constexpr DWORD GDTR_MIN = 0x1, GDTR_MAX = 0x2;
constexpr UINT DTN_DATETIMECHANGE = static_cast<UINT>(-759);
// Read st only when dwFlags is GDT_VALID; with GDT_NONE there is no date to read.
struct NMDATETIMECHANGE {
  NMHDR nmhdr;
  DWORD dwFlags;
  SYSTEMTIME st;
};

// ---- Image lists ----
constexpr UINT ILC_COLOR = 0x0, ILC_MASK = 0x1, ILC_COLOR4 = 0x4, ILC_COLOR8 = 0x8, ILC_COLOR16 = 0x10,
               ILC_COLOR24 = 0x18, ILC_COLOR32 = 0x20;
// Several names share a value: 0x2 is both ILD_BLEND25 and ILD_FOCUS, and 0x4 has three names.
// They can't stand as separate cases of one switch.
constexpr UINT ILD_NORMAL = 0x0, ILD_TRANSPARENT = 0x1, ILD_BLEND25 = 0x2, ILD_FOCUS = 0x2, ILD_BLEND50 = 0x4,
               ILD_SELECTED = 0x4, ILD_BLEND = 0x4, ILD_MASK = 0x10;
// States of ImageList_DrawIndirect: ILS_SATURATE draws the picture greyed,
// as a disabled command's picture.
constexpr DWORD ILS_NORMAL = 0x0, ILS_SATURATE = 0x4;
struct IMAGELISTDRAWPARAMS {
  // Must be set to the size of this record before the call, by which the receiver recognises its
  // layout.
  DWORD cbSize;
  HIMAGELIST himl;
  int i;
  HDC hdcDst;
  int x;
  int y;
  int cx;
  int cy;
  int xBitmap;
  int yBitmap;
  COLORREF rgbBk;
  COLORREF rgbFg;
  UINT fStyle;
  DWORD dwRop;
  DWORD fState;
  DWORD Frame;
  COLORREF crEffect;
};
struct IMAGEINFO {
  HBITMAP hbmImage;
  HBITMAP hbmMask;
  int Unused1;
  int Unused2;
  // The place of the one image inside hbmImage, a bitmap that can hold many images of the list
  // side by side.
  RECT rcImage;
};

// ---- Property sheets ----
constexpr DWORD PSH_DEFAULT = 0x0, PSH_PROPTITLE = 0x1, PSH_USEHICON = 0x2, PSH_PROPSHEETPAGE = 0x8,
                PSH_WIZARDHASFINISH = 0x10, PSH_WIZARD = 0x20, PSH_USEPSTARTPAGE = 0x40, PSH_NOAPPLYNOW = 0x80,
                PSH_USECALLBACK = 0x100, PSH_HASHELP = 0x200, PSH_MODELESS = 0x400, PSH_WATERMARK = 0x8000,
                PSH_HEADER = 0x80000, PSH_WIZARD97 = 0x1000000;
// Flags of one page, not of the sheet, and the numbers clash: 0x20 is PSP_HASHELP here but
// PSH_WIZARD above. Keep the two sets in their own records.
constexpr DWORD PSP_DEFAULT = 0x0, PSP_USETITLE = 0x8, PSP_HASHELP = 0x20, PSP_HIDEHEADER = 0x800;
constexpr DWORD PSWIZB_BACK = 0x1, PSWIZB_NEXT = 0x2, PSWIZB_FINISH = 0x4, PSWIZB_DISABLEDFINISH = 0x8;
// Button numbers for PSM_PRESSBUTTON, not the PSWIZB bits of PSM_SETWIZBUTTONS: 2 means Finish
// here but Next there.
constexpr int PSBTN_BACK = 0, PSBTN_NEXT = 1, PSBTN_FINISH = 2, PSBTN_OK = 3, PSBTN_APPLYNOW = 4,
              PSBTN_CANCEL = 5, PSBTN_HELP = 6;
constexpr UINT PSN_SETACTIVE = static_cast<UINT>(-200), PSN_KILLACTIVE = static_cast<UINT>(-201),
               PSN_APPLY = static_cast<UINT>(-202), PSN_RESET = static_cast<UINT>(-203),
               PSN_HELP = static_cast<UINT>(-205), PSN_WIZBACK = static_cast<UINT>(-206),
               PSN_WIZNEXT = static_cast<UINT>(-207), PSN_WIZFINISH = static_cast<UINT>(-208),
               PSN_QUERYCANCEL = static_cast<UINT>(-209);
constexpr UINT PSM_SETCURSEL = 0x465, PSM_REMOVEPAGE = 0x466, PSM_ADDPAGE = 0x467, PSM_CHANGED = 0x468,
               PSM_UNCHANGED = 0x46D, PSM_SETWIZBUTTONS = 0x470, PSM_PRESSBUTTON = 0x471,
               PSM_GETTABCONTROL = 0x474, PSM_GETCURRENTPAGEHWND = 0x476, PSM_SETTITLEW = 0x478,
               PSM_SETFINISHTEXTW = 0x479;
constexpr UINT ID_APPLY_NOW = 0x3021, ID_WIZBACK = 0x3023, ID_WIZNEXT = 0x3024, ID_WIZFINISH = 0x3025;

// ---- Custom draw ----
constexpr DWORD CDDS_PREPAINT = 0x1, CDDS_POSTPAINT = 0x2, CDDS_ITEM = 0x10000,
                CDDS_ITEMPREPAINT = CDDS_ITEM | CDDS_PREPAINT, CDDS_ITEMPOSTPAINT = CDDS_ITEM | CDDS_POSTPAINT,
                CDDS_SUBITEM = 0x20000;
// The item and subitem requests are the same bit, 0x20, and the stage being answered tells them
// apart: returned at CDDS_PREPAINT it asks for calls per item, at CDDS_ITEMPREPAINT for calls per
// subitem. Returning CDRF_DODEFAULT at the first stage therefore means the later ones don't
// arrive.
constexpr LRESULT CDRF_DODEFAULT = 0x0, CDRF_NEWFONT = 0x2, CDRF_SKIPDEFAULT = 0x4, CDRF_NOTIFYPOSTPAINT = 0x10,
                  CDRF_NOTIFYITEMDRAW = 0x20, CDRF_NOTIFYSUBITEMDRAW = 0x20;
// Not the item state bits of the controls: selected is 0x1 here but 0x2 in LVIS and TVIS, and
// CDIS_DISABLED has the value of LVIS_CUT.
constexpr UINT CDIS_SELECTED = 0x1, CDIS_DISABLED = 0x4, CDIS_FOCUS = 0x10;
struct NMCUSTOMDRAW {
  NMHDR hdr;
  DWORD dwDrawStage;
  HDC hdc;
  RECT rc;
  DWORD_PTR dwItemSpec;
  UINT uItemState;
  LPARAM lItemlParam;
};
typedef NMCUSTOMDRAW* LPNMCUSTOMDRAW;
// Extends NMCUSTOMDRAW by placing it first, so one address serves as NMHDR, NMCUSTOMDRAW and this
// record. The handler writes the two colours before it returns; iSubItem has a meaning in stages
// that carry CDDS_SUBITEM.
struct NMLVCUSTOMDRAW {
  NMCUSTOMDRAW nmcd;
  COLORREF clrText;
  COLORREF clrTextBk;
  int iSubItem;
};
typedef NMLVCUSTOMDRAW* LPNMLVCUSTOMDRAW;
struct NMTVCUSTOMDRAW {
  NMCUSTOMDRAW nmcd;
  COLORREF clrText;
  COLORREF clrTextBk;
  int iLevel;
};
// Answers to a page notification such as PSN_APPLY. A dialog procedure passes them on through
// DWLP_MSGRESULT, since its own return value only says whether the message was handled.
constexpr LRESULT PSNRET_NOERROR = 0, PSNRET_INVALID = 1, PSNRET_INVALID_NOCHANGEPAGE = 2;

// ---- Tooltips ----
#define TOOLTIPS_CLASSW u"tooltips_class32"
constexpr DWORD TTS_ALWAYSTIP = 0x1, TTS_NOPREFIX = 0x2, TTS_NOANIMATE = 0x10, TTS_NOFADE = 0x20,
                TTS_BALLOON = 0x40;
constexpr UINT TTF_IDISHWND = 0x1, TTF_CENTERTIP = 0x2, TTF_SUBCLASS = 0x10, TTF_TRANSPARENT = 0x100;
// TTDT_AUTOMATIC derives the other three delays from one value, so send it before setting any of
// them singly, or it overwrites them.
constexpr DWORD TTDT_AUTOMATIC = 0, TTDT_RESHOW = 1, TTDT_AUTOPOP = 2, TTDT_INITIAL = 3;
constexpr UINT TTM_ACTIVATE = 0x401, TTM_SETDELAYTIME = 0x403, TTM_RELAYEVENT = 0x407, TTM_GETTOOLCOUNT = 0x40D,
               TTM_GETDELAYTIME = 0x415, TTM_SETMAXTIPWIDTH = 0x418, TTM_GETMAXTIPWIDTH = 0x419, TTM_POP = 0x41C,
               TTM_ADDTOOLW = 0x432, TTM_DELTOOLW = 0x433, TTM_GETTOOLINFOW = 0x435, TTM_GETTEXTW = 0x438,
               TTM_UPDATETIPTEXTW = 0x439, TTM_GETCURRENTTOOLW = 0x43B;
// The pair hwnd and uId identifies a tool, so later messages must repeat the same pair and the
// same TTF_IDISHWND choice to reach the tool that was added. cbSize has to be filled in
// beforehand.
struct TOOLINFOW {
  UINT cbSize;
  UINT uFlags;
  HWND hwnd;
  UINT_PTR uId;  // with TTF_IDISHWND the tool's window
  RECT rect;     // otherwise the tool's area in hwnd's client coordinates
  HINSTANCE hinst;
  LPWSTR lpszText;
  LPARAM lParam;
  void* lpReserved;
};
typedef TOOLINFOW* LPTOOLINFOW;
typedef TOOLINFOW TOOLINFO;
// A bar asks its owner for the tip of a command: idFrom is the command,
// the answer goes to lpszText (often pointing at szText).
constexpr UINT TTN_NEEDTEXTW = static_cast<UINT>(-530);
constexpr UINT TTN_NEEDTEXT = TTN_NEEDTEXTW;
struct NMTTDISPINFOW {
  NMHDR hdr;
  LPWSTR lpszText;
  // Room for 79 characters and the terminating zero. For a longer tip point lpszText at a buffer
  // that stays alive after the handler returns, not at a local array.
  WCHAR szText[80];
  HINSTANCE hinst;
  UINT uFlags;
  LPARAM lParam;
};
constexpr UINT TTM_ADDTOOL = TTM_ADDTOOLW, TTM_DELTOOL = TTM_DELTOOLW, TTM_GETTOOLINFO = TTM_GETTOOLINFOW,
               TTM_UPDATETIPTEXT = TTM_UPDATETIPTEXTW, TTM_GETCURRENTTOOL = TTM_GETCURRENTTOOLW;
