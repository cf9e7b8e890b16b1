// The ESE backup client interface over the simulated server. Memory handed
// to the caller comes from calloc and goes back through the interface's
// free functions.

#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "exchange/ESEBackupTypes.h"
#include "exchange/esebcli2/SimulatedExchange.h"
#include "platform/win32/CodePage.h"

namespace {

// The one server behind all exports. It starts without a root; the calls that list nodes or start
// a backup or restore set it, and the calls that take a context rely on what those set up.
CSimulatedExchange g_exchange{fs::path()};

constexpr ESE_RESULT kInvalid = ESE_HR_FROM_WIN32(ERROR_INVALID_PARAMETER);
constexpr ESE_RESULT kNoMemory = ESE_HR_FROM_WIN32(ERROR_NOT_ENOUGH_MEMORY);
constexpr ESE_RESULT kNotImplemented = static_cast<ESE_RESULT>(0x80004001);

void UseConfiguredRoot() { g_exchange.SetRoot(CSimulatedExchange::ConfiguredRoot()); }

// A null text becomes an empty string, so optional arguments can be passed on without a check.
std::string Narrow(const WCHAR* text) { return text ? Utf16ToUtf8(std::u16string_view(text)) : std::string(); }

// Reads entries up to the first empty one; null gives an empty list. For "a", "bc" and the closing
// terminator the pointer moves by 2, then by 3, and stops there.
std::vector<fs::path> SplitMultiString(const WCHAR* text) {
  std::vector<fs::path> entries;
  while (text && *text) {
    std::u16string_view entry(text);
    entries.emplace_back(Utf16ToUtf8(entry));
    text += entry.size() + 1;
  }
  return entries;
}

// The extra zeroed unit is the terminator, so only the characters are copied. Returns null when
// memory runs out, which the callers check where they build nodes and instances.
WCHAR* CopyText(const std::u16string& text) {
  auto* copy = static_cast<WCHAR*>(calloc(text.size() + 1, sizeof(WCHAR)));
  if (copy) memcpy(copy, text.data(), text.size() * sizeof(WCHAR));
  return copy;
}

// Every entry with its terminator, then one more terminator.
WCHAR* MakeMultiString(const std::vector<std::u16string>& entries) {
  std::u16string all;
  for (const std::u16string& entry : entries) {
    all += entry;
    all += u'\0';
  }
  all += u'\0';
  // "AB" and "C" make 6 units with terminators, and 7 are allocated. An empty list still yields a
  // valid block of zeros, so null means only that memory ran out.
  auto* copy = static_cast<WCHAR*>(calloc(all.size() + 1, sizeof(WCHAR)));
  if (copy) memcpy(copy, all.data(), all.size() * sizeof(WCHAR));
  return copy;
}

WCHAR* MakeMultiString(const std::vector<fs::path>& paths) {
  std::vector<std::u16string> entries;
  for (const fs::path& path : paths) entries.push_back(Utf8ToUtf16(path.string()));
  return MakeMultiString(entries);
}

// Recurses into children but loops over siblings, so the stack depth follows the levels of the
// tree and not the number of servers. The sibling link is read before its node is freed.
void FreeTree(ESE_NODE* node) {
  while (node) {
    ESE_NODE* next = node->pNextSibling;
    FreeTree(node->pChildren);
    free(node->wszName);
    free(node);
    node = next;
  }
}

// Returns a complete node or null, never one without a name. The links are zero from calloc, and
// the list building and FreeTree depend on that.
ESE_NODE* NewNode(const std::string& name, uint32_t flags) {
  auto* node = static_cast<ESE_NODE*>(calloc(1, sizeof(ESE_NODE)));
  if (!node) return nullptr;
  node->wszName = CopyText(Utf8ToUtf16(name));
  node->fFlags = flags;
  if (!node->wszName) {
    free(node);
    return nullptr;
  }
  return node;
}

// Also works on an array filled only in part: calloc left the rest zero, free accepts null, and a
// missing database array ends the inner loop at once. `count` must be the number of instances the
// array was made for.
void FreeInstances(DWORD count, ESE_INSTANCE* instances) {
  if (!instances) return;
  for (DWORD i = 0; i < count; ++i) {
    free(instances[i].wszInstanceName);
    for (DWORD d = 0; instances[i].rgDatabase && d < instances[i].cDatabase; ++d) {
      free(instances[i].rgDatabase[d].wszDatabaseDisplayName);
      free(instances[i].rgDatabase[d].wszDatabaseStreams);
    }
    free(instances[i].rgDatabase);
  }
  free(instances);
}

std::string ComputerName(const WCHAR* computer) {
  std::string name = Narrow(computer);
  if (!name.empty()) return name;
  char host[256] = {};
  // One byte less than the buffer is offered, so the last zero stays as terminator even for a name
  // that fills the rest.
  gethostname(host, sizeof host - 1);
  return host;
}

}  // namespace

// Declared from the interface's one list, so that a definition below that
// differs from it fails to compile.
#define ESE_CLIENT_DECLARE(Result, Name, Params, Args) ESE_EXPORT Result Name Params;
ESE_FUNCTIONS(ESE_CLIENT_DECLARE)
#undef ESE_CLIENT_DECLARE

ESE_EXPORT ESE_RESULT HrESEBackupRestoreGetNodes(WCHAR* computer, ESE_NODE** tree) {
  if (!tree) return kInvalid;
  *tree = nullptr;
  UseConfiguredRoot();
  if (g_exchange.Root().empty()) return ESE_HR_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  // The computer is the root, with flags 0; the servers become its children, with flags 1.
  ESE_NODE* root = NewNode(ComputerName(computer), 0);
  if (!root) return kNoMemory;
  // Points at the slot that takes the next node: first the root's child link, then the sibling
  // link of the node just added. Servers keep their order without a search for the end of the
  // list.
  ESE_NODE** link = &root->pChildren;
  for (const std::string& server : g_exchange.Servers()) {
    *link = NewNode(server, 1);
    if (!*link) {
      // The nodes linked so far all hang from the root, so one call frees them. The caller's
      // pointer is still null, because it is set only once the tree is complete.
      FreeTree(root);
      return kNoMemory;
    }
    link = &(*link)->pNextSibling;
  }
  *tree = root;
  return 0;
}

ESE_EXPORT void ESEBackupRestoreFreeNodes(ESE_NODE* tree) { FreeTree(tree); }

ESE_EXPORT ESE_RESULT HrESEBackupPrepare(WCHAR* server, WCHAR*, DWORD* count, ESE_INSTANCE** instances,
                                         HCCX* context) {
  // The outputs are checked before any work. `count` and `instances` are written only at the very
  // end, so a failed call leaves them untouched.
  if (!count || !instances || !context) return kInvalid;
  UseConfiguredRoot();
  std::vector<CSimulatedExchange::CInstance> found;
  if (!g_exchange.Instances(Narrow(server), found)) return ESE_HR_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  // One element more than needed, so that a server without instances does not ask for zero bytes,
  // for which calloc may return null and look like a lack of memory. The database array below does
  // the same.
  auto* array = static_cast<ESE_INSTANCE*>(calloc(found.size() + 1, sizeof(ESE_INSTANCE)));
  if (!array) return kNoMemory;
  for (size_t i = 0; i < found.size(); ++i) {
    ESE_INSTANCE& instance = array[i];
    instance.hInstanceId = found[i].id;
    instance.wszInstanceName = CopyText(Utf8ToUtf16(found[i].name));
    instance.cDatabase = static_cast<uint32_t>(found[i].databases.size());
    instance.rgDatabase = static_cast<ESE_DATABASE*>(calloc(instance.cDatabase + 1, sizeof(ESE_DATABASE)));
    // Collects the allocation results of this instance. The inner loop stops at the first failure,
    // and the check after it cleans up in one place.
    bool ok = instance.wszInstanceName && instance.rgDatabase;
    for (size_t d = 0; ok && d < found[i].databases.size(); ++d) {
      const CSimulatedExchange::CDatabase& source = found[i].databases[d];
      ESE_DATABASE& database = instance.rgDatabase[d];
      // The display name is a multi-string too, with a single entry, so it ends in two terminators
      // where the instance name ends in one.
      database.wszDatabaseDisplayName = MakeMultiString(std::vector<std::u16string>{Utf8ToUtf16(source.name)});
      database.wszDatabaseStreams = MakeMultiString(source.streams);
      database.guidDatabase = source.guid;
      ok = database.wszDatabaseDisplayName && database.wszDatabaseStreams;
    }
    if (!ok) {
      // The full count is right even when only the first instances are filled, since the others
      // are still zero.
      FreeInstances(static_cast<DWORD>(found.size()), array);
      return kNoMemory;
    }
  }
  // The context is opened last, after every allocation has succeeded. A lack of memory therefore
  // leaves no context behind that the caller would have to end.
  ESE_RESULT rc = g_exchange.Prepare(Narrow(server), context);
  if (rc) {
    FreeInstances(static_cast<DWORD>(found.size()), array);
    return rc;
  }
  *count = static_cast<DWORD>(found.size());
  *instances = array;
  return 0;
}

ESE_EXPORT ESE_RESULT HrESEBackupEnd(HCCX context) { return g_exchange.EndBackup(context); }
// Takes the count and array from HrESEBackupPrepare. The names and streams inside were allocated
// one by one, so ESEBackupFree on the array alone would not release them.
ESE_EXPORT void ESEBackupFreeInstanceInfo(DWORD count, ESE_INSTANCE* instances) { FreeInstances(count, instances); }
ESE_EXPORT void ESEBackupFree(void* buffer) { free(buffer); }

// Shared by the two list calls below; `truncatable` tells the server which list is wanted. A
// server error is returned before `files` is written, and the caller frees the list with
// ESEBackupFree.
static ESE_RESULT FileList(HCCX context, bool truncatable, WCHAR** files) {
  if (!files) return kInvalid;
  std::vector<fs::path> list;
  ESE_RESULT rc = g_exchange.BackupFiles(context, truncatable, list);
  if (rc) return rc;
  *files = MakeMultiString(list);
  return *files ? 0 : kNoMemory;
}

ESE_EXPORT ESE_RESULT HrESEBackupGetLogAndPatchFiles(HCCX context, WCHAR** files) {
  return FileList(context, false, files);
}
ESE_EXPORT ESE_RESULT HrESEBackupGetTruncateLogFiles(HCCX context, WCHAR** files) {
  return FileList(context, true, files);
}
ESE_EXPORT ESE_RESULT HrESEBackupTruncateLogs(HCCX context) { return g_exchange.TruncateLogs(context); }
ESE_EXPORT ESE_RESULT HrESEBackupGetDependencyInfo(WCHAR*, WCHAR**, DWORD*, void**) { return kNotImplemented; }
ESE_EXPORT ESE_RESULT HrESEBackupSetup(HCCX context, uint64_t instanceId, DWORD type) {
  return g_exchange.Setup(context, instanceId, type);
}
ESE_EXPORT ESE_RESULT HrESEBackupInstanceEnd(HCCX context, DWORD flags) {
  return g_exchange.InstanceEnd(context, flags);
}

ESE_EXPORT ESE_RESULT HrESEBackupOpenFile(HCCX context, WCHAR* name, DWORD, DWORD sections, void** files,
                                          LARGE_INTEGER* sizes) {
  // Only the first element of `files` and `sizes` is filled, however many sections are asked for.
  // With 3 sections, elements 1 and 2 keep what the caller had in them.
  if (!name || !files || !sizes || sections == 0) return kInvalid;
  int64_t size = 0;
  ESE_RESULT rc = g_exchange.OpenBackupFile(context, fs::path(Narrow(name)), &files[0], &size);
  if (rc == 0) sizes[0].QuadPart = size;
  return rc;
}

ESE_EXPORT ESE_RESULT HrESEBackupReadFile(HCCX context, void* file, void* buffer, DWORD size, DWORD* read) {
  // A null buffer is accepted only for a read of zero bytes; the count of bytes read must always
  // have a place to go.
  if (!read || (!buffer && size)) return kInvalid;
  return g_exchange.ReadBackupFile(context, file, buffer, size, read);
}

ESE_EXPORT ESE_RESULT HrESEBackupCloseFile(HCCX context, void* file) { return g_exchange.CloseBackupFile(context, file); }

// Sets the root anew before opening, as a backup does. Null server, instance or log path texts
// arrive at the server as empty strings.
ESE_EXPORT ESE_RESULT HrESERestoreOpen(WCHAR* server, WCHAR*, WCHAR* instance, WCHAR* logPath, HCCX* context) {
  if (!context) return kInvalid;
  UseConfiguredRoot();
  return g_exchange.RestoreOpen(Narrow(server), Narrow(instance), fs::path(Narrow(logPath)), context);
}

// Unlike HrESERestoreOpen, this takes no instance name: the server and the log path are what it
// has to find the restore by.
ESE_EXPORT ESE_RESULT HrESERestoreReopen(WCHAR* server, WCHAR*, WCHAR* logPath, HCCX* context) {
  if (!context) return kInvalid;
  UseConfiguredRoot();
  return g_exchange.RestoreReopen(Narrow(server), fs::path(Narrow(logPath)), context);
}

// Of the three texts only the target instance is passed on; the other two and the flags have no
// effect.
ESE_EXPORT ESE_RESULT HrESERestoreComplete(HCCX context, WCHAR*, WCHAR*, WCHAR* targetInstance, DWORD) {
  return g_exchange.RestoreComplete(context, Narrow(targetInstance));
}

ESE_EXPORT ESE_RESULT HrESERestoreClose(HCCX context, DWORD) { return g_exchange.RestoreClose(context); }
ESE_EXPORT void ESERestoreFree(void* buffer) { free(buffer); }
ESE_EXPORT ESE_RESULT HrESERestoreSaveEnvironment(HCCX context) { return g_exchange.SaveEnvironment(context); }

ESE_EXPORT ESE_RESULT HrESERestoreAddDatabase(HCCX context, WCHAR* name, GUID guid, WCHAR* sources,
                                              WCHAR** destinations) {
  if (!name || !destinations) return kInvalid;
  std::vector<fs::path> result;
  // The null argument means that the caller names no destinations. The paths come back in `result`
  // and are handed out as a multi-string, to be freed with ESERestoreFree.
  ESE_RESULT rc = g_exchange.AddDatabase(context, Narrow(name), guid, SplitMultiString(sources), nullptr, result);
  if (rc) return rc;
  *destinations = MakeMultiString(result);
  return *destinations ? 0 : kNoMemory;
}

ESE_EXPORT ESE_RESULT HrESERestoreAddDatabaseNS(HCCX context, WCHAR* name, GUID guid, WCHAR* sources,
                                                WCHAR* destinations) {
  if (!name) return kInvalid;
  // Here the caller supplies the destinations, so `result` is only a place for the server's answer
  // and is dropped. A null list is passed on as an empty one.
  std::vector<fs::path> wanted = SplitMultiString(destinations), result;
  return g_exchange.AddDatabase(context, Narrow(name), guid, SplitMultiString(sources), &wanted, result);
}

ESE_EXPORT ESE_RESULT HrESERestoreOpenFile(HCCX context, WCHAR* name, DWORD count, void** files) {
  // Like the backup side, this opens one file into the first element, whatever `count` above zero
  // says.
  if (!name || !files || count == 0) return kInvalid;
  return g_exchange.RestoreOpenFile(context, fs::path(Narrow(name)), &files[0]);
}

ESE_EXPORT ESE_RESULT HrESERestoreWriteFile(HCCX context, void* file, void* buffer, DWORD size) {
  if (!buffer && size) return kInvalid;
  return g_exchange.RestoreWriteFile(context, file, buffer, size);
}

ESE_EXPORT ESE_RESULT HrESERestoreCloseFile(HCCX context, void* file) {
  return g_exchange.RestoreCloseFile(context, file);
}

ESE_EXPORT ESE_RESULT HrESEBackupRestoreGetRegistered(WCHAR*, WCHAR*, DWORD, DWORD* count,
                                                      ESE_REGISTERED** registered) {
  // The search arguments are ignored: the answer is one fixed entry, whatever computer or name is
  // asked for.
  if (!count || !registered) return kInvalid;
  auto* entry = static_cast<ESE_REGISTERED*>(calloc(1, sizeof(ESE_REGISTERED)));
  if (!entry) return kNoMemory;
  entry->wszDisplayName = CopyText(u"Microsoft Information Store");
  entry->wszEndpointAnnotation = CopyText(u"Microsoft Information Store");
  *count = 1;
  *registered = entry;
  return 0;
}

ESE_EXPORT void ESEBackupRestoreFreeRegisteredInfo(DWORD count, ESE_REGISTERED* registered) {
  // Each entry owns two texts, which go before the array. A null array skips the loop, and the
  // final free then does nothing.
  for (DWORD i = 0; registered && i < count; ++i) {
    free(registered[i].wszDisplayName);
    free(registered[i].wszEndpointAnnotation);
  }
  free(registered);
}

ESE_EXPORT ESE_RESULT HrESERestoreGetEnvironment(HCCX, void**) { return kNotImplemented; }
ESE_EXPORT ESE_RESULT HrESERestoreLoadEnvironment(WCHAR*, WCHAR*, void**) { return kNotImplemented; }
// The two calls above hand out no environment, so there is nothing to free and success is the
// answer.
ESE_EXPORT ESE_RESULT ESERestoreFreeEnvironment(void*) { return 0; }
