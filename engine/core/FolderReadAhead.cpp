#include "engine/core/FolderReadAhead.h"

#include <chrono>
#include <system_error>
#include <utility>

namespace {

// How far the threads may read ahead of the taker: enough folders to keep
// them busy past a few slow ones, few enough entries that a wide tree is
// not held at once (a regular run keeps little of an unchanged file).
constexpr size_t kAheadFolders = 64;
constexpr size_t kAheadEntries = size_t(1) << 18;

}  // namespace

CFolderReadAhead::CFolderReadAhead(unsigned threads, CReader reader) : m_nThreads(threads), m_Reader(std::move(reader)) {}

void CFolderReadAhead::StartThreads() {
  for (unsigned i = 0; i < m_nThreads; ++i) {
    try {
      m_Threads.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
      break;  // the taker reads what the others would have
    }
  }
  m_nThreads = 0;
}

CFolderReadAhead::~CFolderReadAhead() {
  Stop();
  for (std::thread& thread : m_Threads) thread.join();
}

void CFolderReadAhead::Stop() {
  {
    std::lock_guard<std::mutex> hold(m_Lock);
    m_bStop.store(true, std::memory_order_relaxed);
  }
  m_Changed.notify_all();
}

CFolderReadAhead::CNode* CFolderReadAhead::Start(const KString& path, const std::string& native) {
  std::lock_guard<std::mutex> hold(m_Lock);
  m_pTop = std::make_unique<CNode>();
  m_pTop->Listing.Path = path;
  m_pTop->Listing.Native = native;
  // Not offered to the threads: the taker wants it at once.
  return m_pTop.get();
}

void CFolderReadAhead::Read(CNode& node) { m_Reader(node.Listing, m_bStop); }

void CFolderReadAhead::Publish(CNode& node) {
  CListing& listing = node.Listing;
  node.Children.reserve(listing.Folders.size());
  for (size_t i = 0; i < listing.Folders.size(); ++i) {
    CFolder& folder = listing.Folders[i];
    if (!folder.ReadAhead) continue;
    auto child = std::make_unique<CNode>();
    child->Order = node.Order;
    child->Order.push_back(static_cast<uint32_t>(i));
    child->Listing.Path = folder.Path;
    child->Listing.Native = folder.Native;
    folder.Node = child.get();
    m_Pending.insert(child.get());
    node.Children.push_back(std::move(child));
  }
  node.State = CNode::READ;
}

void CFolderReadAhead::Work() {
  std::unique_lock<std::mutex> hold(m_Lock);
  for (;;) {
    if (m_bStop.load(std::memory_order_relaxed)) return;
    if (m_Pending.empty() || m_nAheadFolders >= kAheadFolders || m_nAheadEntries >= kAheadEntries) {
      m_Changed.wait(hold);
      continue;
    }
    CNode* node = *m_Pending.begin();
    m_Pending.erase(m_Pending.begin());
    node->State = CNode::READING;
    node->ReadByThread = true;
    ++m_nAheadFolders;
    hold.unlock();
    Read(*node);
    hold.lock();
    if (node->Dropped) {
      --m_nAheadFolders;
      node->State = CNode::READ;
      node->ReadByThread = false;
    } else {
      Publish(*node);
      m_nAheadEntries += node->Listing.Entries.size();
    }
    hold.unlock();
    m_Changed.notify_all();
    hold.lock();
  }
}

const CFolderReadAhead::CListing* CFolderReadAhead::Take(CNode* node, const std::function<bool()>& keepWaiting) {
  std::unique_lock<std::mutex> hold(m_Lock);
  if (node->State == CNode::PENDING) {
    m_Pending.erase(node);
    node->State = CNode::READING;
    hold.unlock();
    Read(*node);
    hold.lock();
    Publish(*node);
    node->State = CNode::TAKEN;
    hold.unlock();
    // A walk of folders without subfolders (a run of a few changed paths)
    // starts no threads.
    if (m_nThreads && node->Children.size()) StartThreads();
    m_Changed.notify_all();  // its subfolders wait to be read
    return &node->Listing;
  }
  while (node->State == CNode::READING) {
    if (m_Changed.wait_for(hold, std::chrono::milliseconds(50)) != std::cv_status::timeout) continue;
    hold.unlock();
    const bool wait = keepWaiting();
    hold.lock();
    if (!wait) return nullptr;
  }
  if (node->ReadByThread) {
    --m_nAheadFolders;
    m_nAheadEntries -= node->Listing.Entries.size();
  }
  node->State = CNode::TAKEN;
  hold.unlock();
  m_Changed.notify_all();  // room to read further ahead
  return &node->Listing;
}

void CFolderReadAhead::Drop(std::unique_ptr<CNode> node) {
  switch (node->State) {
    case CNode::PENDING:
      m_Pending.erase(node.get());
      break;
    case CNode::READING:
      // Its thread finds it dropped and offers nothing below it.
      node->Dropped = true;
      m_Dropped.push_back(std::move(node));
      return;
    case CNode::READ:
      if (node->ReadByThread) {
        --m_nAheadFolders;
        m_nAheadEntries -= node->Listing.Entries.size();
      }
      for (std::unique_ptr<CNode>& child : node->Children) Drop(std::move(child));
      break;
    default:
      break;
  }
}

void CFolderReadAhead::Release(CNode* node) {
  {
    std::lock_guard<std::mutex> hold(m_Lock);
    // A subfolder the taker did not enter goes with what was read of it.
    for (std::unique_ptr<CNode>& child : node->Children)
      if (child->State != CNode::TAKEN) Drop(std::move(child));
    node->Children.clear();
    CListing& listing = node->Listing;
    std::vector<CFolderReadAhead::CEntry>().swap(listing.Entries);
    std::vector<CFolderReadAhead::CFile>().swap(listing.Files);
    std::vector<CFolderReadAhead::CFolder>().swap(listing.Folders);
  }
  m_Changed.notify_all();
}
