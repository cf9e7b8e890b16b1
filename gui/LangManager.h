#pragma once
// CLangManager: the records of the loaded language files and every request
// for a visible text (numbered messages, keyed texts of a block, dialog and
// menu translation, key names). The engine calls the active manager through
// its virtual operations, so their order below is part of the interface with
// the engine: new operations go after the last one, never between.

#include <clocale>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "gui/LangFile.h"
#include "platform/ui/WinUser.h"
#include "util/ClassLinkList2.h"
#include "util/KFormat.h"
#include "util/KString.h"
#include "util/KStringArray.h"

class CLockSemaphore;
class CToolTipCtrl;

class CLangManager {
 public:
  // A user-assigned key of a command.
  class CKeyInfo {
   public:
    CKeyInfo() = default;
    CKeyInfo(int32_t packedKey, int32_t command) : m_nKey(packedKey), m_nCommand(command) {}
    int32_t m_nKey = 0;      // bits 0-7 virtual-key code; 0x100 Shift, 0x200 Ctrl, 0x400 Alt; 0 none
    int32_t m_nCommand = 0;  // menu command identifier
  };
  static constexpr int32_t KEY_SHIFT = 0x100, KEY_CTRL = 0x200, KEY_ALT = 0x400;

  CLangManager();
  CLangManager(const CLangManager&) = delete;
  CLangManager& operator=(const CLangManager&) = delete;

  // Virtual operations, in the engine's slot order.
  virtual ~CLangManager();
  virtual void Clear();
  virtual BOOL Load(const TCHAR* fileName);
  virtual void SetLanguageName(const TCHAR* name);
  virtual KString GetLanguageName();
  virtual KString GetVersionText();
  virtual int SelectBlock(const TCHAR* blockName);
  virtual int GetCurrentBlock();
  virtual int GetMessageBlock();
  virtual KString GetText(const TCHAR* key);
  virtual CLangIdentInfo* FindKey(const TCHAR* key);
  virtual CLangIdentInfo* FindKeyInBlock(int block, const TCHAR* key);
  virtual CLangIdentInfo* FindKeyInNamedBlock(const TCHAR* blockName, const TCHAR* key);
  // Message `number` of the message block, formatted with the arguments when
  // its text holds '%'. Callable from any thread.
  virtual KString GetMessageV(int number, KFormatArgs args);
  virtual BOOL TranslateMenu(HMENU menu, const TCHAR* blockName, int first);
  virtual BOOL TranslateMenuWithAccelerators(HMENU menu, const TCHAR* blockName, int first,
                                             ClassLinkList2<CKeyInfo>* keys, HACCEL* accelerators);
  virtual BOOL TranslateDialog(HWND dialog, const TCHAR* blockName, CToolTipCtrl* toolTip);
  virtual KString AppendAcceleratorText(const TCHAR* text, int packedKey);
  virtual KString GetKeyName(int virtualKey, int modifiers);

  template <class... A>
  KString GetMessage(int number, const A&... args) {
    const KFormatArg list[] = {KFormatArg(), KFormatArg(args)...};
    return GetMessageV(number, KFormatArgs{list + 1, sizeof...(A)});
  }

  // One menu item: its text with the user's key appended; fills the next
  // accelerator entry when the item's command has a key.
  BOOL TranslateMenuItem(HMENU menu, int position, const TCHAR* text, ClassLinkList2<CKeyInfo>* keys,
                         std::vector<ACCEL>& entries);

  // Changes every record's value in place (the branding of the texts) while
  // no other thread reads a message.
  void ChangeValues(const std::function<void(KString&)>& change);

  // Why the last Load failed, for the message that reports it.
  KString GetLoadError() const { return m_strLoadError; }
  // The locale named by SET_LOCALE (0 when none or unknown); messages are
  // formatted in it, and text checks that the language governs use it.
  locale_t GetTextLocale() const { return m_locale; }
  // All records in reading order. Values may be changed in place only where
  // no other thread reads messages (else through ChangeValues); records must
  // not be removed or re-keyed.
  ClassLinkList2<CLangIdentInfo>& GetRecords() { return m_records; }
  const KStringArray& GetBlockNames() const { return m_blockNames; }

 private:
  struct KeyHash {
    size_t operator()(const std::pair<int, std::u16string>& k) const {
      return std::hash<std::u16string>()(k.second) * 31 + static_cast<size_t>(k.first);
    }
  };

  // Messages are read on any thread (GetMessageV); everything that changes
  // what they read (Clear, Load, ChangeValues) holds this lock, one for every
  // manager.
  static CLockSemaphore& MessageLock();

  BOOL LoadFile(const TCHAR* fileName, const KString& fileToRead);
  BOOL ProcessLine(const TCHAR* fileName, const KString& line);
  void AddRecord(CLangIdentInfo* record);
  void SetLocale(const KString& name);
  const std::vector<CLangIdentInfo*>* BlockRecords(int block) const;

  int32_t m_nCurrentBlock = -1;
  int32_t m_nMessageBlock = -1;
  ClassLinkList2<CLangIdentInfo> m_records{1};
  KStringArray m_blockNames;
  KString m_strLanguageName;

  // Lookup indexes over m_records: the first record of each (block, key)
  // and (block, numeric key), and each block's records in reading order.
  std::unordered_map<std::pair<int, std::u16string>, CLangIdentInfo*, KeyHash> m_byKey;
  std::unordered_map<int64_t, CLangIdentInfo*> m_byNumber;
  std::unordered_map<int, std::vector<CLangIdentInfo*>> m_byBlock;

  locale_t m_locale = nullptr;
  std::vector<KString> m_loading;  // full paths of the files being read, outermost first
  KString m_strLoadError;
};

// The active manager (created and replaced by the application).
extern CLangManager* g_pLangManager;

// The language text of `textNumber`, or empty without a language manager.
KString GetLangText(int textNumber);
// The same formatted with one text.
KString GetLangText(int textNumber, const TCHAR* argument);
// The language text of `textNumber` as a list's column heading: the text
// that labels the same value in a field, without the colon a label ends
// with.
KString GetLangColumnHeading(int textNumber);
