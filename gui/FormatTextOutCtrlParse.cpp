// The parse: markup text to layers, columns and items. There is no document
// tree: a closing tag pops whatever state was pushed last, as the markup of
// our texts has always been read.

#include <algorithm>
#include <string>

#include "gui/AlignInfo.h"
#include "gui/AnimationInfo.h"
#include "gui/FormatTextOutCtrl.h"
#include "gui/Globals.h"
#include "gui/HLineInfo.h"
#include "gui/HTMLTag.h"
#include "gui/IconInfo.h"
#include "gui/ImageInfo.h"
#include "gui/InputInfo.h"
#include "gui/PieChartInfo.h"
#include "gui/WordInfo.h"
#include "platform/ui/CommCtrl.h"
#include "platform/ui/WinApi.h"
#include "util/CaseTables.h"

namespace {

// Layers beyond this many are not added: their content joins the last one.
constexpr int kMaxLayers = 1000;
// Font size steps are kept within this range (the font itself is capped too).
constexpr int kMaxSizeStep = 200;

bool Is(const KString& name, const TCHAR* what) { return CompareStringsNoCase(name, what) == 0; }

// The parameter is 64 bits wide so that callers can add or subtract before the range check without
// overflowing an int. A step of 498 comes back as 200.
int ClampStep(long long step) { return static_cast<int>(std::clamp<long long>(step, -kMaxSizeStep, kMaxSizeStep)); }

}  // namespace

// The count is passed by hand and must equal the length of the list: a larger one would read past
// its end. Case is ignored.
BOOL CFormatTextOutCtrl::IsOneOf(const TCHAR* name, const TCHAR* const* list, int count) {
  for (int i = 0; i < count; ++i)
    if (CompareStringsNoCase(name, list[i]) == 0) return TRUE;
  return FALSE;
}

// The stack gets its own copy, so the caller is free to change its font right after the call.
void CFormatTextOutCtrl::PushFont(const CFontInfo& font) { m_fontStack.Add(new CFontInfo(font)); }

void CFormatTextOutCtrl::PopFont(CFontInfo& font) {
  if (m_fontStack.IsEmpty()) {
    // A closing tag with nothing pushed before it falls back to the default font, so stray closing
    // tags do no harm beyond that.
    ResetFont(font);
    return;
  }
  INT_PTR top = m_fontStack.GetUpperBound();
  font.Copy(*m_fontStack[top]);
  m_fontStack.RemoveAt(top, TRUE);
}

void CFormatTextOutCtrl::ResetFont(CFontInfo& font) const {
  font.m_strFace = KString(static_cast<const WCHAR*>(g_strDefaultFontFace));
  font.m_crColor = m_crText;
  // The size is a step relative to the base size, not a height: 0 is normal, SMALL takes one off
  // and BIG adds one.
  font.m_nSize = 0;
  font.m_bBold = font.m_bItalic = font.m_bUnderline = font.m_bStrikeOut = 0;
}

// Saves only the pointer, which may be null. The tags that open a table, row or placed layer push
// even when a limit stops them from creating one, so that the matching closing tag has its own
// entry to pop.
void CFormatTextOutCtrl::PushTable() { m_tableStack.push_back(m_pCurrentTable); }

void CFormatTextOutCtrl::PopTable() {
  // With nothing saved the current table stays as it is, so text after a surplus closing tag still
  // has a place to go.
  if (m_tableStack.empty()) return;
  m_pCurrentTable = m_tableStack.back();
  m_tableStack.pop_back();
}

// Starts a layer in the control's background colour and makes it current. The default column is
// what lets words be added at once, without any TABLE or TD.
void CFormatTextOutCtrl::AddFlowLayer() {
  // At the limit m_pCurrentTable is left alone, so the caller's table goes on receiving the text.
  if (m_layers.GetSize() >= kMaxLayers) return;
  auto* layer = new CTable(this, GetBackgroundColor());
  m_pCurrentTable = layer;
  layer->AddDefaultColumn();
  m_layers.Add(layer);
}

void CFormatTextOutCtrl::ClearModel() {
  // Records borrow the windows of items: they go first.
  m_controls.RemoveAll(TRUE);
  // The current table and the saved ones point into the layers, so these pointers are dropped
  // before the layers are removed.
  m_pCurrentTable = nullptr;
  m_tableStack.clear();
  m_layers.RemoveAll(TRUE);
  m_fontStack.RemoveAll(TRUE);
}

// Adds a line break only when the column already holds something, so a column never opens with an
// empty line through this method. Breaks are not merged: "</P><P>" between two texts gives two of
// them.
void CFormatTextOutCtrl::AddBreak(const CFontInfo& font) {
  CColumn* column = m_pCurrentTable ? m_pCurrentTable->GetCurrentColumn() : nullptr;
  if (column && column->m_items.GetSize() > 0) column->AddItem(new CWordInfo(this, kLineBreak, u"", font, u""));
}

// Alignment travels as an item among the words and applies from its place onwards. The column's
// own m_nAlign is not set here, which is why the end of CENTER and ProcessImage can read it to
// return to the former alignment.
void CFormatTextOutCtrl::AddAlign(int align) {
  CColumn* column = m_pCurrentTable ? m_pCurrentTable->GetCurrentColumn() : nullptr;
  if (column) column->AddItem(new CAlignInfo(this, align));
}

void CFormatTextOutCtrl::AddWord(const KString& text, const CFontInfo& font, const KString& link) {
  CColumn* column = m_pCurrentTable ? m_pCurrentTable->GetCurrentColumn() : nullptr;
  if (!column) return;
  const TCHAR* start = text;
  if (column->m_items.GetSize() == 0) {
    // A column starts with its first visible character.
    while (*start == ' ') ++start;
    // A word made only of spaces leaves the column empty, so the next word has its leading spaces
    // removed as well.
    if (!*start) return;
  }
  column->AddItem(new CWordInfo(this, kContent, start, font, link));
}

// Rebuilds the whole model in one pass over the text. The font, link and list counter live here
// and go to ProcessTag by reference, so what one tag changes holds for the words and tags after
// it. Null text is read as empty and leaves a single flow layer.
BOOL CFormatTextOutCtrl::ParseHTML(LPCTSTR text) {
  ClearModel();
  ClearImageCache();
  CFontInfo font;
  ResetFont(font);
  // 1 means words are shown, 2 that the text is inside COMMENT. Only words are held back by it:
  // tags inside a comment still go through ProcessTag.
  m_nCommentState = 1;
  m_crLink = GetSysColor(COLOR_HOTLIGHT);  // the palette's link colour: blue on a light desktop
  SetBackgroundBitmap(nullptr);
  KString link;
  int listCounter = 0;
  // This must come before the loop: BODY colours layer 0, and AddWord drops text when there is no
  // current column.
  AddFlowLayer();

  const std::u16string s(text ? text : u"");
  const size_t n = s.size();
  size_t i = 0;
  while (i < n) {
    const char16_t c = s[i];
    // Line ends and tabs between words vanish here. A line end that directly follows a word is
    // handled below, where it becomes a space.
    if (c == u'\n' || c == u'\r' || c == u'\t') {
      ++i;
      continue;
    }
    if (c == u'<') {
      // The first ">" ends the tag, even one inside a quoted attribute value.
      size_t close = s.find(u'>', i + 1);
      if (close == std::u16string::npos) break;  // an unclosed tag ends the document
      CHTMLTag tag(s.data() + i + 1, static_cast<int>(close - i - 1));
      ProcessTag(tag, font, listCounter, link);
      i = close + 1;
      continue;
    }
    // A word keeps the space or ">" that ends it, while "<" is left for the next round: "a b<B>"
    // gives "a ", "b" and then the tag. A lone space becomes a word of its own, so each pass moves
    // forward by at least one character.
    size_t j = i;
    while (j < n && s[j] != u' ' && s[j] != u'<' && s[j] != u'>' && s[j] != u'\r' && s[j] != u'\n') ++j;
    std::u16string word = s.substr(i, j - i);
    if (j < n) {
      // For "a\r\nb" the "\r" turns the word into "a " and the "\n" is then skipped at the top of
      // the loop, so a two-character line end gives one space.
      if (s[j] == u'\r' || s[j] == u'\n') {
        word += u' ';
        ++j;
      } else if (s[j] != u'<') {
        word += s[j];
        ++j;
      }
    }
    i = j;
    if (m_nCommentState == 1) AddWord(KString(word.c_str()), font, link);
  }
  return TRUE;
}

// Applies one tag to the model and to the caller's running state. The first matching branch wins,
// and an unknown name changes nothing.
BOOL CFormatTextOutCtrl::ProcessTag(const CHTMLTag& tag, CFontInfo& font, int& listCounter, KString& link) {
  static const TCHAR* const kItalic[] = {u"I", u"DFN", u"EM", u"CITE", u"ADDRESS"};
  static const TCHAR* const kFixed[] = {u"CODE", u"KBD", u"LISTING", u"PRE", u"SAMP", u"TT", u"VAR", u"XMP", u"DIR"};
  static const TCHAR* const kPops[] = {u"/B",    u"/U",   u"/S",   u"/I",   u"/DFN",     u"/EM",    u"/CITE",
                                       u"/ADDRESS", u"/CODE", u"/KBD", u"/LISTING", u"/PRE", u"/SAMP", u"/TT",
                                       u"/VAR",  u"/XMP", u"/DIR", u"/SMALL", u"/BIG"};
  static const TCHAR* const kBreaks[] = {u"/P", u"BR", u"/LI", u"/OL"};
  const KString& name = tag.GetName();
  // Fetched before any branch moves m_pCurrentTable, so TABLE still adds the new table to the
  // column around it.
  CColumn* column = m_pCurrentTable ? m_pCurrentTable->GetCurrentColumn() : nullptr;

  if (Is(name, u"BODY")) {
    COLORREF color;
    if (tag.GetColorAttribute(u"BGCOLOR", &color) && m_layers.GetSize() > 0) m_layers[0]->SetBkColor(color);
    tag.GetColorAttribute(u"LINK", &m_crLink);
    tag.GetColorAttribute(u"TEXT", &font.m_crColor);
    KString background = tag.GetAttribute(u"BACKGROUND");
    if (!background.IsEmpty()) {
      COLORREF key = 0;
      BOOL transparent = tag.GetColorAttribute(u"TRANSPARENT", &key);
      SetBackgroundBitmap(background, transparent, key);
    }
    auto margin = [&](const TCHAR* side) { return std::clamp(tag.GetMargin(side), -100000, 100000); };
    // The rectangle holds four separate margins, not two corners, so its width and height mean
    // nothing.
    m_rcMargins = CRect(margin(u"LEFT"), margin(u"TOP"), margin(u"RIGHT"), margin(u"BOTTOM"));
  } else if (Is(name, u"P")) {
    AddBreak(font);
    AddAlign(tag.GetAlign());
  } else if (IsOneOf(name, kBreaks, 4)) {
    AddBreak(font);
  } else if (Is(name, u"CENTER")) {
    AddBreak(font);
    AddAlign(kAlignCenter);
  } else if (Is(name, u"/CENTER")) {
    if (column) {
      AddBreak(font);
      AddAlign(column->m_nAlign);
    }
  } else if (Is(name, u"OL")) {
    // The counter's sign selects the kind of list: 0 and above numbers the items, -1 gives dashes.
    // There is one counter for all lists, so an inner list takes it over from the outer one.
    listCounter = 0;
    AddBreak(font);
  } else if (Is(name, u"UL")) {
    listCounter = -1;
    AddBreak(font);
  } else if (Is(name, u"LI")) {
    KString bullet(u"- ");
    // The first LI after OL raises 0 to 1 and shows "1. ". The count stops at the largest int
    // instead of overflowing. LI adds no break itself; that comes from the list's opening tag and
    // from "/LI".
    if (listCounter >= 0) {
      if (listCounter < 0x7FFFFFFF) ++listCounter;
      bullet.Format(u"%d. ", listCounter);
    }
    AddWord(bullet, font, link);
  } else if (Is(name, u"B")) {
    PushFont(font);
    font.m_bBold = 1;
  } else if (Is(name, u"U")) {
    PushFont(font);
    font.m_bUnderline = 1;
  } else if (Is(name, u"S")) {
    PushFont(font);
    font.m_bStrikeOut = 1;
  } else if (IsOneOf(name, kItalic, 5)) {
    PushFont(font);
    font.m_bItalic = 1;
  } else if (IsOneOf(name, kFixed, 9)) {
    PushFont(font);
    font.m_strFace = u"Courier New";
  } else if (Is(name, u"SMALL")) {
    PushFont(font);
    font.m_nSize = ClampStep(static_cast<long long>(font.m_nSize) - 1);
  } else if (Is(name, u"BIG")) {
    PushFont(font);
    font.m_nSize = ClampStep(static_cast<long long>(font.m_nSize) + 1);
  } else if (IsOneOf(name, kPops, 19)) {
    // For "<B><I>x</B>" the pop returns to the font saved by I, so the text that follows is bold
    // and no longer italic.
    PopFont(font);
  } else if (name.GetLength() == 2 && name[0] == 'H' && name[1] >= '0' && name[1] <= '9') {
    // Indexed by the heading's digit: H1 is 6 steps up, H6 one step down. The step replaces the
    // current one instead of adding to it. Digits without a real heading use 0 but still push, as
    // their closing tags pop.
    static const int kHeadingSteps[10] = {0, 6, 4, 2, 1, 0, -1, 0, 0, 0};
    PushFont(font);
    font.m_bBold = 1;
    font.m_nSize = kHeadingSteps[name[1] - '0'];
  } else if (name.GetLength() == 3 && name[0] == '/' && name[1] == 'H' && name[2] >= '0' && name[2] <= '9') {
    PopFont(font);
  } else if (Is(name, u"FONT") || Is(name, u"BASEFONT")) {
    // BASEFONT has no closing tag here, so it changes the running font without saving it.
    if (Is(name, u"FONT")) PushFont(font);
    tag.GetColorAttribute(u"COLOR", &font.m_crColor);
    KString face = tag.GetAttribute(u"FACE");
    if (!face.IsEmpty()) font.m_strFace = face;
    KString size = tag.GetAttribute(u"SIZE");
    // SIZE=2 is the normal size, step 0, and SIZE=5 gives step 3.
    if (!size.IsEmpty()) font.m_nSize = ClampStep(static_cast<long long>(CHTMLTag::Decimal(size)) - 2);
  } else if (Is(name, u"/FONT")) {
    PopFont(font);
  } else if (Is(name, u"A")) {
    KString href = tag.GetAttribute(u"HREF");
    // An anchor without HREF pushes nothing. The closing tag tells the two apart by whether link
    // is empty, and pops only if it is not.
    if (!href.IsEmpty()) {
      link = href;
      PushFont(font);
      font.m_crColor = m_crLink;
      font.m_bUnderline = 1;
    }
  } else if (Is(name, u"/A")) {
    if (!link.IsEmpty()) {
      PopFont(font);
      link.Empty();
    }
  } else if (Is(name, u"COMMENT")) {
    m_nCommentState = 2;
  } else if (Is(name, u"/COMMENT")) {
    m_nCommentState = 1;
  } else if (Is(name, u"HR")) {
    if (column) {
      // Added directly and not through AddBreak, so a rule gets its break even in an empty column.
      column->AddItem(new CWordInfo(this, kLineBreak, u"", font, u""));
      int size = std::clamp(CHTMLTag::Decimal(tag.GetAttribute(u"SIZE")), 0, CHTMLTag::kMaxSize);
      COLORREF color = GetSysColor(COLOR_WINDOWTEXT);
      tag.GetColorAttribute(u"COLOR", &color);
      column->AddItem(new CHLineInfo(this, size ? size : 2, color));
    }
  } else if (Is(name, u"IMG")) {
    ProcessImage(tag, font, link);
  } else if (Is(name, u"INPUT")) {
    if (column) column->AddItem(new CInputInfo(this, tag));
  } else if (Is(name, u"TABLE")) {
    PushTable();
    if (column && TableDepth() <= kMaxTableNesting) {
      auto* table = new CTable(this, tag, m_pCurrentTable);
      // AddBreak works on the current table, so the break has to go in before m_pCurrentTable
      // moves to the new one.
      AddBreak(font);
      column->AddItem(table);
      m_pCurrentTable = table;
    }
  } else if (Is(name, u"/TABLE") || Is(name, u"/TR")) {
    PopTable();
  } else if (Is(name, u"TR")) {
    PushTable();
    if (m_pCurrentTable && TableDepth() <= kMaxTableNesting) {
      // A row is itself a CTable whose columns are the cells.
      auto* row = new CTable(this, tag, m_pCurrentTable);
      m_pCurrentTable->AddRow(row);
      m_pCurrentTable = row;
      // ProcessCell adds one to this, so the first TD becomes cell 0.
      row->SetLastCell(-1);
    }
  } else if (Is(name, u"TD")) {
    ProcessCell(tag, font);
  } else if (Is(name, u"/TD")) {
    PopFont(font);
  } else if (Is(name, u"LAYER") || Is(name, u"DIV")) {
    int left = CHTMLTag::Decimal(tag.GetAttribute(u"LEFT"));
    int top = CHTMLTag::Decimal(tag.GetAttribute(u"TOP"));
    // Only a layer with both offsets nonzero is placed. With LEFT=10 and TOP=0 the content stays
    // in the current flow.
    if (left != 0 && top != 0) {
      PushTable();
      if (TableDepth() <= kMaxTableNesting && m_layers.GetSize() < kMaxLayers) {
        auto* layer = new CTable(this, tag, m_pCurrentTable);
        m_pCurrentTable = layer;
        layer->AddDefaultColumn();
        layer->SetPosition(std::clamp(left, -100000, 100000), std::clamp(top, -100000, 100000));
        m_layers.Add(layer);
      }
    }
  } else if (Is(name, u"/LAYER") || Is(name, u"/DIV")) {
    PopTable();
    // Text after the layer goes into a new flow layer, not back into the earlier one. Only at the
    // layer limit does the table just popped remain current.
    AddFlowLayer();
  }
  return TRUE;
}

void CFormatTextOutCtrl::ProcessCell(const CHTMLTag& tag, CFontInfo& font) {
  if (m_pCurrentTable) {
    CTable* table = m_pCurrentTable;
    // Cells are numbered from the last one used in this row, and a column already there under that
    // number is used again.
    int cell = table->GetLastCell() + 1;
    if (!table->GetColumn(cell)) {
      KString width = tag.GetAttribute(u"WIDTH");
      int unit = kUnitPixels;
      const TCHAR* p = width;
      while (*p >= '0' && *p <= '9') ++p;
      // "50%" becomes width 50 in percent. Without a percent sign right after the digits the unit
      // stays pixels.
      if (*p == '%') {
        unit = kUnitPercent;
        width = width.Left(static_cast<int>(p - static_cast<const TCHAR*>(width)));
      }
      table->AddColumn(tag, std::clamp(CHTMLTag::Decimal(width), 0, 1000000), unit);
    }
    // Checked again because the column may not have been added. The content then joins the cell
    // before it.
    if (table->GetColumn(cell)) {
      table->SetCurrentColumn(cell);
      table->SetLastCell(cell);
    }
  }
  // Done even without a table, because "/TD" pops a font in every case.
  PushFont(font);
}

void CFormatTextOutCtrl::ProcessImage(const CHTMLTag& tag, const CFontInfo& font, const KString& link) {
  KString source = tag.GetAttribute(u"SRC");
  CColumn* column = m_pCurrentTable ? m_pCurrentTable->GetCurrentColumn() : nullptr;
  if (source.IsEmpty() || !column) return;
  const int columnAlign = column->m_nAlign;
  const int imageAlign = tag.GetAlign();
  // An image aligned differently from its column gets a line of its own: break and new alignment
  // before it, break and the column's alignment after it.
  const bool aligned = columnAlign != imageAlign;
  if (aligned) {
    AddBreak(font);
    AddAlign(imageAlign);
  }
  COLORREF key = 0;
  BOOL transparent = tag.GetColorAttribute(u"TRANSPARENT", &key);
  const COLORREF background = m_pCurrentTable->GetBkColor();
  KString type = tag.GetAttribute(u"TYPE");
  int cx = 0, cy = 0;
  tag.GetSize(&cx, &cy);
  if (type == u"ICON") {
    column->AddItem(new CIconInfo(this, source, cx, cy));
  } else if (type == u"AVI") {
    auto* clip = new CAnimationInfo(this, source);
    AddControlObject(tag, clip, WS_CHILD | WS_VISIBLE | ACS_CENTER | ACS_TRANSPARENT | ACS_AUTOPLAY, background);
    column->AddItem(clip);
  } else if (type == u"PIECHART") {
    column->AddItem(new CPieChartInfo(this, source, cx, cy));
  } else {
    // Any other TYPE, or none, is taken as a picture. Only this kind is given the link.
    column->AddItem(new CImageInfo(this, source, link, transparent, key, background));
  }
  if (aligned) {
    AddBreak(font);
    AddAlign(columnAlign);
  }
}
