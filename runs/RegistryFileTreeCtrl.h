#pragma once
// CRegistryFileTreeCtrl: a saved registry file of a backup as a check tree:
// keys as folders, values as leaves, each level sorted by its text. The user
// writes the whole file back into the registry, or only the checked values.
//
// Item data: a key item carries its CRegistryFile::CKey, a value item its
// CRegistryFile::CValue; both belong to the file the control holds. An item
// is a value exactly when it shows the value icon.
#include <cstdint>

#include "engine/registry/RegistryFile.h"
#include "gui/CheckTreeCtrl.h"
#include "platform/ui/Controls.h"
#include "platform/ui/ImageList.h"

class CRegistryFileTreeCtrl : public CCheckTreeCtrl {
 public:
  // The key last opened for writing, kept so that the values of one key go
  // through one handle.
  class CKeyStorage {
   public:
    CKeyStorage() = default;
    CKeyStorage(const CKeyStorage&) = delete;
    CKeyStorage& operator=(const CKeyStorage&) = delete;
    virtual ~CKeyStorage();
    // The key `path` below `root`, made when missing; the open one again
    // when root and path are the same (the path compared exactly). Null
    // when it cannot be opened.
    HKEY GetKey(HKEY root, const TCHAR* path);

   private:
    void Close();
    HKEY m_hKey = nullptr;
    HKEY m_hRoot = nullptr;
    KString m_strPath;
  };

  // What one load reports to: the bar (may be null) and the percentage it
  // shows (-1 at the start of each phase).
  struct CProgressContext {
    CProgressCtrl* pBar = nullptr;
    int nLastPercent = -1;
  };

  CRegistryFileTreeCtrl();
  ~CRegistryFileTreeCtrl() override;

  // Reads the file and shows it, telling `status` what it does and moving
  // `progress` (either may be null). Callable from a worker: the file is
  // read there, the items are made on the GUI thread. A file that cannot
  // be read leaves the tree empty and is reported.
  void Load(const TCHAR* path, CWnd* status, CProgressCtrl* progress);
  // After a question: the whole file written into the registry.
  void ImportFile();
  // After a question: each checked value written into its key.
  void RestoreChecked();
  // Writes one value where it came from; FALSE when its place cannot be
  // told or the key cannot be opened or written.
  BOOL SaveValue(HTREEITEM item, const CRegistryFile::CValue* value, CKeyStorage& keys);

  // The progress callback of the file's load and of the tree's build:
  // moves the bar by whole percents. Always 1 (go on).
  static int RegistryLoadProgress(void* context, int reserved1, int reserved2, uint64_t total, uint64_t done);

  const KString& GetFilePath() const { return m_strFilePath; }
  CRegistryFile& GetRegistryFile() { return m_File; }
  uint64_t GetTotal() const { return m_nTotal; }
  BOOL IsValueItem(HTREEITEM item) const;

 protected:
  void CreateImageLists();
  void AddKey(CRegistryFile::CKey* key, HTREEITEM parent, CProgressContext& context, int depth);
  void StepProgress(CProgressContext& context);

 private:
  KString m_strFilePath;
  CRegistryFile m_File;
  uint64_t m_nTotal = 0;
  uint64_t m_nAdded = 0;
  CImageList m_Icons;
  CImageList m_Checks;
  int m_nKeyIcon = 0;
  int m_nValueIcon = 1;
  BOOL m_bImagesMade = FALSE;
};
