#pragma once
// The start modes of OVShell: every switch of its command line in one
// dispatch table, in the order start-up tests them, with the window or tool
// each one opens.
//
// Start-up (COVShellApp::InitInstance) asks the table at four points: the
// line that is exactly "/AL", the modes that need no main frame (set-up,
// tools, network client, network administration), and, once the hidden
// main frame exists, the switches that open their window over it and the
// per-set switches. The first row that applies does its work and start-up
// ends.
#include <vector>

#include "shell/CommandLine.h"
#include "util/KString.h"

class CDirInfo;
class CDirInfoDatabase;
class CDynamicMemoryBlock;
class CWnd;

// TRUE unless OVShell was started with a command line; the main frame shows
// itself on creation only while it is TRUE.
extern BOOL g_bInteractiveStart;

// What a start mode's action gets.
struct CStartContext {
  const CCommandLine* pLine = nullptr;
  KString strArgument;    // the switch's argument
  CWnd* pFrame = nullptr;  // the hidden main frame, once it exists
  // The exit code the process ends with (a silent run that failed sets it).
  int nExitCode = 0;
};

class CStartModeTable {
 public:
  enum Stage {
    STAGE_AGENTLESS,     // before the agentless computers are loaded
    STAGE_SETUP,         // set-up and maintenance switches
    STAGE_TOOLS,         // single-purpose tools, network client and console
    STAGE_FRAME,         // switches that open their window over the main frame
  };
  enum Test { WHOLE_LINE, PREFIX, ANYWHERE };
  enum Argument {
    ARG_NONE,       // nothing may follow (whole-line switches)
    ARG_ANY,        // the rest, possibly empty
    ARG_NOT_EMPTY,  // an empty rest means the row does not apply
  };
  // What an action did.
  enum Outcome {
    RUN_DONE,      // its work is done: start-up ends
    RUN_SKIPPED,   // it does not apply after all: the next rows are tried
  };
  using Action = Outcome (*)(CStartContext& context);
  // The branding condition of a row (HIDE_NETWORK_ADMIN); null = always.
  using Condition = BOOL (*)();

  struct Row {
    const TCHAR* pszSwitch;
    Test nTest;
    Argument nArgument;
    Stage nStage;
    const TCHAR* pszOpens;  // the window or tool it opens
    Action pfnRun;
    Condition pfnApplies;
  };

  // A per-set switch: its action runs once per set found by its argument.
  using SetAction = void (*)(CDirInfo* set, CStartContext& context);
  struct SetRow {
    const TCHAR* pszSwitch;
    const TCHAR* pszOpens;
    SetAction pfnRun;
  };

  // What a dispatch ended with.
  enum Result {
    NOT_FOUND,     // no row applies: start-up goes on
    DONE,          // a row did its work: start-up ends
    NO_SET,        // a per-set switch found no set: the line is not understood
  };

  CStartModeTable(std::vector<Row> rows, std::vector<SetRow> setRows)
      : m_Rows(std::move(rows)), m_SetRows(std::move(setRows)) {}
  // The program's table.
  static const CStartModeTable& GetDefault();

  // The first row of the stage that applies to the line, with its argument;
  // null when none does.
  const Row* Choose(const CCommandLine& line, Stage stage, KString* argument) const;
  // The first per-set switch (in the table's order) that occurs in the line.
  const SetRow* ChooseSetSwitch(const CCommandLine& line, KString* argument) const;

  // Runs the rows of a stage.
  Result Run(Stage stage, CStartContext& context) const;
  // Runs the per-set switch of the line on every set its argument names.
  Result RunSetSwitch(CStartContext& context) const;

  const std::vector<Row>& GetRows() const { return m_Rows; }
  const std::vector<SetRow>& GetSetRows() const { return m_SetRows; }

 private:
  BOOL Applies(const Row& row, const CCommandLine& line, KString* argument) const;
  std::vector<Row> m_Rows;
  std::vector<SetRow> m_SetRows;
};

// Sets of the database named by a set argument: "GROUP:" (any case) and a
// group name selects every set of that group (group names compared without
// regard to case), any other text the sets that answer to it as a name
// (CReserveSet::IsThisBackupSet). The found sets are appended to `found` as
// pointers, sorted by CompareSetNames; they stay owned by the caller, who
// frees them with CDirInfoDatabase::Delete. Sets that do not match are freed
// at once; the database file is never changed. The number found.
int FindSetsByNameOrGroup(const TCHAR* argument, CDirInfoDatabase& database, CDynamicMemoryBlock& found);
// The order of FindSetsByNameOrGroup: descriptions without regard to case.
int CompareSetNames(const void* a, const void* b);

// The database edition's program: "Halvex/Halvex" in the program folder.
KString GetHalvexProgramPath();

// Shows text 2286 for the whole line, with the reason added when given.
void ShowNotUnderstood(const CCommandLine& line, const TCHAR* reason);
