#include "gui/LangManager.h"

#include "platform/ui/Dialog.h"
#include "util/LockSemaphore.h"

CLangManager* g_pLangManager = nullptr;

namespace {

int64_t NumberSlot(int block, int number) {
  return (static_cast<int64_t>(block) << 32) | static_cast<uint32_t>(number);
}

// Sets the thread's locale for a scope, when there is one to set.
class CThreadLocaleScope {
 public:
  explicit CThreadLocaleScope(locale_t locale) : m_previous(locale ? uselocale(locale) : nullptr) {}
  ~CThreadLocaleScope() {
    if (m_previous) uselocale(m_previous);
  }
  CThreadLocaleScope(const CThreadLocaleScope&) = delete;
  CThreadLocaleScope& operator=(const CThreadLocaleScope&) = delete;

 private:
  locale_t m_previous;
};

}  // namespace

namespace {

// Every translated dialog of the layer comes here as it opens, and takes its
// texts from the program's language manager of the moment.
void TranslateThroughManager(HWND dialog, LPCTSTR block, CToolTipCtrl* toolTip) {
  if (g_pLangManager) g_pLangManager->TranslateDialog(dialog, block, toolTip);
}

}  // namespace

// Worker threads and the engine's threads read messages while the GUI
// thread loads, clears or rebrands the texts.
CLockSemaphore& CLangManager::MessageLock() {
  static CLockSemaphore lock;
  return lock;
}

CLangManager::CLangManager() {
  Clear();
  ui::SetDialogTranslator(&TranslateThroughManager);
}

CLangManager::~CLangManager() { Clear(); }

void CLangManager::Clear() {
  CLockGuard<CLockSemaphore> guard(MessageLock());
  m_nCurrentBlock = -1;
  m_nMessageBlock = -1;
  m_blockNames.RemoveAll();
  m_byKey.clear();
  m_byNumber.clear();
  m_byBlock.clear();
  m_records.RemoveAll(1);
  if (m_locale) freelocale(m_locale);
  m_locale = nullptr;
}

void CLangManager::SetLanguageName(const TCHAR* name) { m_strLanguageName = name ? name : _T(""); }

KString CLangManager::GetLanguageName() { return m_strLanguageName; }

KString CLangManager::GetVersionText() {
  CLangIdentInfo* record = FindKeyInNamedBlock(_T("AboutDlg"), _T("1198"));
  if (!record) return KString(_T("???"));
  int blank = record->m_strValue.ReverseFind(' ');
  return blank < 0 ? record->m_strValue : record->m_strValue.Mid(blank + 1);
}

int CLangManager::SelectBlock(const TCHAR* blockName) {
  const TCHAR* name = blockName ? blockName : _T("");
  if (m_nCurrentBlock < 0 || m_nCurrentBlock >= m_blockNames.GetSize() || m_blockNames[m_nCurrentBlock] != name)
    m_nCurrentBlock = m_blockNames.Find(name);
  return m_nCurrentBlock;
}

int CLangManager::GetCurrentBlock() { return m_nCurrentBlock; }

int CLangManager::GetMessageBlock() { return m_nMessageBlock; }

KString CLangManager::GetText(const TCHAR* key) {
  CLangIdentInfo* record = FindKey(key);
  return record ? record->m_strValue : KString();
}

CLangIdentInfo* CLangManager::FindKey(const TCHAR* key) { return FindKeyInBlock(m_nCurrentBlock, key); }

CLangIdentInfo* CLangManager::FindKeyInBlock(int block, const TCHAR* key) {
  auto found = m_byKey.find({block, std::u16string(key ? key : _T(""))});
  return found == m_byKey.end() ? nullptr : found->second;
}

CLangIdentInfo* CLangManager::FindKeyInNamedBlock(const TCHAR* blockName, const TCHAR* key) {
  return SelectBlock(blockName) < 0 ? nullptr : FindKey(key);
}

KString CLangManager::GetMessageV(int number, KFormatArgs args) {
  CLockGuard<CLockSemaphore> guard(MessageLock());
  auto found = m_byNumber.find(NumberSlot(m_nMessageBlock, number));
  if (found == m_byNumber.end()) return KString();
  const CLangIdentInfo* record = found->second;
  if (!record->m_bHasFormat) return KString(static_cast<const TCHAR*>(record->m_strValue));
  // Formatted in the language's locale on this thread only: other threads
  // keep theirs, so number parsing elsewhere never changes with the language.
  CThreadLocaleScope scope(m_locale);
  KString text;
  text.FormatV(record->m_strValue, args);
  return text;
}

void CLangManager::ChangeValues(const std::function<void(KString&)>& change) {
  CLockGuard<CLockSemaphore> guard(MessageLock());
  for (CLangIdentInfo* record = m_records.GetFirst(); record; record = m_records.GetNext()) change(record->m_strValue);
}

void CLangManager::AddRecord(CLangIdentInfo* record) {
  m_records.InsertAfter(record);
  // try_emplace keeps the first record of a key: the earlier line wins.
  m_byKey.try_emplace({record->m_nBlock, std::u16string(record->m_strKey)}, record);
  m_byNumber.try_emplace(NumberSlot(record->m_nBlock, record->m_nNumericKey), record);
  m_byBlock[record->m_nBlock].push_back(record);
}

const std::vector<CLangIdentInfo*>* CLangManager::BlockRecords(int block) const {
  auto found = m_byBlock.find(block);
  return found == m_byBlock.end() ? nullptr : &found->second;
}

void CLangManager::SetLocale(const KString& name) {
  // Locale names are written as this platform knows them ("de_DE.UTF-8");
  // a bare "de_DE" gets the UTF-8 form, as our texts are UTF-8. An unknown
  // name leaves the locale as it was.
  std::string narrow;
  for (int i = 0; i < name.GetLength(); ++i) narrow += static_cast<char>(name[i] < 0x80 ? name[i] : '?');
  locale_t locale = newlocale(LC_ALL_MASK, narrow.c_str(), nullptr);
  if (!locale && narrow.find('.') == std::string::npos)
    locale = newlocale(LC_ALL_MASK, (narrow + ".UTF-8").c_str(), nullptr);
  if (!locale) return;
  if (m_locale) freelocale(m_locale);
  m_locale = locale;
}

KString GetLangText(int textNumber) { return g_pLangManager ? g_pLangManager->GetMessage(textNumber) : KString(); }
KString GetLangColumnHeading(int textNumber) {
  KString text = GetLangText(textNumber);
  text.TrimRight();
  if (!text.IsEmpty() && text[text.GetLength() - 1] == ':') text = text.Left(text.GetLength() - 1);
  text.TrimRight();
  return text;
}

KString GetLangText(int textNumber, const TCHAR* argument) {
  return g_pLangManager ? g_pLangManager->GetMessage(textNumber, argument ? argument : _T("")) : KString();
}
