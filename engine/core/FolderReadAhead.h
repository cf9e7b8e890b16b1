#pragma once
// CFolderReadAhead: the folders of a tree read on a few threads ahead of the
// one thread that takes them, which takes them in the depth-first order of a
// walk on one thread: a folder's listing, then, at each subfolder in it, that
// subfolder's whole subtree before the next entry.
//
// A reader (given by the owner) fills a folder's listing: its entries in the
// order the system listed them, and the subfolders the walk enters. The
// folder read next by a free thread is always the first one in that order
// that nobody reads yet, so the threads work just ahead of the taker; the
// taker reads a folder itself when no thread has taken it yet, so with no
// threads (or when they lag) the walk is the plain one-thread walk. How far
// the threads read ahead is bounded (folders and entries read but not yet
// taken), so that a wide tree is not held in memory at once.
//
// A listing is filled by one thread alone and handed to the taker under the
// lock; the reader must touch nothing it shares with the taker but what
// neither changes while the walk runs.
#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "util/FileSearcher.h"

class CFolderReadAhead {
 public:
  // One entry of a folder, in the order of its listing.
  struct CEntry {
    enum : uint8_t {
      FILE,       // a file to take: Files[Index]
      UNCHANGED,  // a file the earlier backups hold unchanged
      SCANNED,    // a file the filters leave out
      FOLDER,     // a subfolder to enter: Folders[Index]
      NOT_STORED  // a socket, FIFO or device the filters take, which no backup stores: Files[Index]
    };
    uint8_t Kind = SCANNED;
    int32_t Index = -1;
    int32_t Known = -1;  // the file's entry in the earlier backups, -1 when none
  };
  struct CFile {
    CFileSearcher::CFileInfo Info;  // m_strName: the full path
    std::string Native;             // the path as the system spells it
  };
  struct CNode;
  struct CFolder {
    KString Path;        // ending with '/'
    std::string Native;  // ending with '/'
    // Read ahead: the reader sets it for a folder the walk will read as a
    // plain folder of this tree; the walk then gives it a node.
    bool ReadAhead = false;
    CNode* Node = nullptr;
  };
  struct CListing {
    KString Path;        // as the walk was asked for it (a subfolder's ends with '/')
    std::string Native;  // ending with '/'
    bool Opened = false;
    int Error = 0;         // why it could not be opened (errno)
    bool Complete = true;  // the listing was read to its end
    bool Empty = true;     // it listed nothing but "." and ".."
    std::vector<CEntry> Entries;
    std::vector<CFile> Files;
    std::vector<CFolder> Folders;
  };
  // Fills a listing whose Path and Native are set; stops early when `stop`
  // turns true (the walk was cancelled).
  using CReader = std::function<void(CListing& listing, const std::atomic<bool>& stop)>;

  // `threads`: how many threads read folders besides the taker (0: the taker
  // reads every folder itself); they start when the first subfolder is met.
  CFolderReadAhead(unsigned threads, CReader reader);
  CFolderReadAhead(const CFolderReadAhead&) = delete;
  CFolderReadAhead& operator=(const CFolderReadAhead&) = delete;
  ~CFolderReadAhead();

  // The tree's top folder; its listing is read when it is taken.
  CNode* Start(const KString& path, const std::string& native);
  // The folder's listing, read: waits while a thread reads it (calling
  // `keepWaiting` about every 50 ms; null when it says no), or reads it
  // here when no thread took it yet. Each node is taken once.
  const CListing* Take(CNode* node, const std::function<bool()>& keepWaiting);
  // The taker is done with the folder and what lies below it.
  void Release(CNode* node);
  // No thread starts or goes on reading (the walk was cancelled).
  void Stop();

  struct CNode {
    enum : uint8_t { PENDING, READING, READ, TAKEN };
    uint8_t State = PENDING;
    bool ReadByThread = false;     // counted in what is read ahead
    bool Dropped = false;          // its folder is not entered after all
    std::vector<uint32_t> Order;   // the positions that lead to it from the top: its place in the walk
    CListing Listing;
    std::vector<std::unique_ptr<CNode>> Children;
  };

 private:
  struct COrder {
    bool operator()(const CNode* a, const CNode* b) const { return a->Order < b->Order; }
  };
  // On the taker's thread, once there are subfolders to read ahead.
  void StartThreads();
  void Work();
  // Gives the node's subfolders to read their nodes; under the lock.
  void Publish(CNode& node);
  void Read(CNode& node);
  // Forgets a node the taker will not take and what lies below it; under
  // the lock.
  void Drop(std::unique_ptr<CNode> node);

  unsigned m_nThreads;  // still to start
  CReader m_Reader;
  std::mutex m_Lock;
  std::condition_variable m_Changed;
  std::atomic<bool> m_bStop{false};
  std::unique_ptr<CNode> m_pTop;
  std::vector<std::unique_ptr<CNode>> m_Dropped;  // dropped while a thread read them
  std::set<CNode*, COrder> m_Pending;  // known, not read yet, in the walk's order
  size_t m_nAheadFolders = 0;          // read (or being read) by threads, not taken yet
  size_t m_nAheadEntries = 0;
  std::vector<std::thread> m_Threads;
};
