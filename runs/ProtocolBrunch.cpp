/*
 * Sorts the entries of one log section into tree nodes: a RESULT entry completes the section's
 * title, ordinary entries become child lines at once, and bulk entries go into a line store hung
 * on their block's node. SetSectionItem has to come first, because entries without a section are
 * dropped. It is also needed after the last section, since a section is sorted only by the call
 * that ends it.
 */
#include "runs/ProtocolBrunch.h"

#include "gui/LangManager.h"

const TCHAR* const CProtocolBrunch::kBulkBlocks[kBulkBlockCount] = {_T("RESTORED FILE"), _T("BACKUP FILE"),
                                                                    _T("DELETED FILE"), _T("DEBUG")};

int CProtocolBrunch::GetBulkIndex(const KString& block) {
  for (int i = 0; i < kBulkBlockCount; ++i)
    if (block == kBulkBlocks[i]) return i;
  return -1;
}

int CProtocolBrunch::GetResultNumber(const KString& text) {
  // Works from the end backwards: "Done 2906 " loses its last blank, then begin stops before the 2
  // and the word read is 2906. "12ab" gives 12.
  int end = text.GetLength();
  while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
  int begin = end;
  while (begin > 0 && text[begin - 1] != ' ' && text[begin - 1] != '\t') --begin;
  // Read as a decimal number up to the first character that is no digit;
  // a word that does not start with one is 0.
  int number = 0;
  for (int i = begin; i < end && text[i] >= '0' && text[i] <= '9'; ++i) {
    // Keeps the next step inside an int: at most 100000000 is multiplied, which gives 1000000009
    // at the highest.
    if (number > 100000000) break;
    number = number * 10 + (text[i] - '0');
  }
  return number;
}

KString CProtocolBrunch::GetBlockTitle(const KString& block) {
  static const TCHAR kNames[] = _T("LogBlockNames");
  if (g_pLangManager) {
    if (CLangIdentInfo* key = g_pLangManager->FindKeyInNamedBlock(kNames, block)) return key->m_strValue;
  }
  KString unknown = _T("Unknown");
  if (g_pLangManager) {
    if (CLangIdentInfo* key = g_pLangManager->FindKeyInNamedBlock(kNames, _T("UNKNOWN"))) unknown = key->m_strValue;
  }
  KString title;
  title.Format(_T("%s (%s)"), static_cast<const TCHAR*>(unknown), static_cast<const TCHAR*>(block));
  return title;
}

void CProtocolBrunch::SetSectionItem(HTREEITEM item) {
  if (m_hSection) m_pTree->SortChildren(m_hSection);
  m_hSection = item;
  m_BlockNames.RemoveAll();
  m_BlockNodes.clear();
  // Only the pointers are dropped. The stores live on in the caller's list, and the next section's
  // first bulk line makes a new one.
  for (auto& store : m_pStores) store = nullptr;
}

HTREEITEM CProtocolBrunch::FindOrAddBlock(const KString& block) {
  // Names and nodes are parallel lists: index i means the same block in both.
  for (int i = 0; i < m_BlockNames.GetSize(); ++i)
    if (m_BlockNames[i] == block) return m_BlockNodes[static_cast<size_t>(i)];
  HTREEITEM node = m_pTree->InsertItem(GetBlockTitle(block), 0, 0, m_hSection, TVI_LAST);
  m_BlockNames.Add(block);
  m_BlockNodes.push_back(node);
  return node;
}

void CProtocolBrunch::AddLogLine(const KString& block, const KString& text, CStoreList& stores) {
  if (!m_hSection) return;
  if (block == _T("RESULT")) {
    const int number = GetResultNumber(text);
    KString result = g_pLangManager ? g_pLangManager->GetMessage(number) : KString();
    KString title;
    title.Format(_T("%s ( %s )"), static_cast<const TCHAR*>(KString(m_pTree->GetItemText(m_hSection))),
                 static_cast<const TCHAR*>(result));
    m_pTree->SetItemText(m_hSection, title);
    m_pTree->SetItemData(m_hSection, number == kSuccessResult ? 1 : 0);
    return;
  }
  HTREEITEM node = FindOrAddBlock(block);
  const int bulk = GetBulkIndex(block);
  if (bulk < 0) {
    m_pTree->InsertItem(text, 1, 1, node, TVI_LAST);
    return;
  }
  CBigBlockStringArray*& store = m_pStores[bulk];
  if (!store) {
    // The list holds pointers to the stores, so the raw pointers kept here and in the item data
    // stay valid when it grows.
    stores.push_back(std::make_unique<CBigBlockStringArray>(kStoreBlockSize));
    store = stores.back().get();
    m_pTree->SetItemData(node, reinterpret_cast<DWORD_PTR>(store));
    // The empty child gives the node its button.
    m_pTree->InsertItem(_T(""), 1, 1, node, TVI_LAST);
  }
  store->Add(text, text.GetLength());
}
