#pragma once
// CProtocolBrunch: the parse state of the log section being read into a
// CLogViewTreeCtrl. It knows the section's tree item, the block nodes made
// in that section so far, and the line stores of the bulk blocks (whose
// lines stay out of the tree until the user opens the node).
#include <memory>
#include <vector>

#include "engine/base/BigBlockStringArray.h"
#include "platform/ui/TreeCtrl.h"
#include "util/KString.h"
#include "util/KStringArray.h"

class CProtocolBrunch {
 public:
  // The blocks whose lines can be very many.
  static constexpr int kBulkBlockCount = 4;
  static const TCHAR* const kBulkBlocks[kBulkBlockCount];
  // Lines of a bulk store come in blocks of this many characters.
  static constexpr int kStoreBlockSize = 60000;
  // The text number of a successful result.
  static constexpr int kSuccessResult = 2906;

  using CStoreList = std::vector<std::unique_ptr<CBigBlockStringArray>>;

  explicit CProtocolBrunch(CTreeCtrl* tree) : m_pTree(tree) {}

  // Ends the current section (its children are sorted by text, one level)
  // and makes `item` (or none) the current one.
  void SetSectionItem(HTREEITEM item);
  HTREEITEM GetSectionItem() const { return m_hSection; }
  // Adds one entry of the current section; the line stores made go to
  // `stores`, which owns them.
  void AddLogLine(const KString& block, const KString& text, CStoreList& stores);

  // The title of a block node: the block's name in the language file, or
  // "<Unknown> (<name>)".
  static KString GetBlockTitle(const KString& block);
  // The last blank-separated word of a result text read as a number (0 when
  // it is none).
  static int GetResultNumber(const KString& text);
  static int GetBulkIndex(const KString& block);

 private:
  HTREEITEM FindOrAddBlock(const KString& block);

  CTreeCtrl* m_pTree;
  HTREEITEM m_hSection = nullptr;
  KStringArray m_BlockNames;
  std::vector<HTREEITEM> m_BlockNodes;
  CBigBlockStringArray* m_pStores[kBulkBlockCount] = {};
};
