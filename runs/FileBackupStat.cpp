#include "runs/FileBackupStat.h"

#include <algorithm>
#include <ctime>
#include <utility>

#include "engine/base/ProcessMessages.h"
#include "gui/LangManager.h"
#include "resources/runs.h"
#include "util/KDateUtil.h"

int64_t CFileBackupStat::SystemNow() { return static_cast<int64_t>(std::time(nullptr)); }

CFileBackupStat::CFileBackupStat() : m_pfnNow(&SystemNow) {}

void CFileBackupStat::Reset(IStatWindow* window) {
  m_pWindow.store(window);
  m_nTotalFiles = 0;
  m_nProcessedFiles = 0;
  m_nTotalBytes = 0;
  m_nProcessedBytes = 0;
  m_nStartTime = 0;
  m_nLastPaintTime = 0;
  m_nFirstByteTime = 0;
  m_nStopTime = 0;
  ForgetStep();
}

void CFileBackupStat::MeasureStep(uint64_t done, uint64_t total) {
  if (m_nStepTotal.load() == 0) {
    m_nStepBytes = GetProcessedBytes();
    m_nStepStart = m_pfnNow();
  }
  // The total goes last: a paint that sees it sees the step's start.
  m_nStepDone = done;
  m_nStepTotal = total;
}

void CFileBackupStat::ForgetStep() {
  m_nStepTotal = 0;
  m_nStepDone = 0;
  m_nStepStart = 0;
  m_nStepBytes = 0;
}

void CFileBackupStat::Start() {
  m_nStartTime = m_pfnNow();
  m_nStopTime = 0;
  m_nLastPaintTime = 0;
  Update(FALSE);
}

int64_t CFileBackupStat::GetElapsedTime(int64_t now) const {
  const int64_t start = GetStartTime();
  return start > 0 && now > start ? now - start : 0;
}

void CFileBackupStat::Stop() {
  if (IsStopped()) return;
  // A clock at 0 (none read yet) still stops: 1 is never a start time.
  const int64_t now = m_pfnNow();
  m_nStopTime = now > 0 ? now : 1;
  m_nLastPaintTime = -1;
  Update(TRUE);
}

void CFileBackupStat::SetControlText(int id, const TCHAR* text) {
  IStatWindow* window = m_pWindow.load();
  if (!window) return;
  if (CWnd* control = window->GetControl(id)) control->SetWindowText(text);
}

void CFileBackupStat::ClearWindow() {
  IStatWindow* window = m_pWindow.load();
  if (!window) return;
  for (int id : {IDC_ELAPSED_TIME, IDC_REMAINING_TIME, IDC_TOTAL_FILES, IDC_PROCESSED_FILES, IDC_TOTAL_BYTES,
                 IDC_PROCESSED_BYTES})
    SetControlText(id, _T(""));
  window->SetStatusText(_T(""));
  window->SetObjectText(_T(""));
  window->SetProgress(0, TRUE);
}

void CFileBackupStat::AddProcessedBytes(int64_t count) {
  // fetch_add tells whether the counter stood at 0 before these bytes: the
  // byte clock of the remaining-time estimate restarts with each phase.
  if (m_nProcessedBytes.fetch_add(static_cast<uint64_t>(count), std::memory_order_relaxed) == 0)
    m_nFirstByteTime.store(m_pfnNow(), std::memory_order_relaxed);
}

BOOL CFileBackupStat::ProcessMessage(int type, void* data) {
  switch (type) {
    case PM_ADD_FILE: {
      const uint64_t size = data ? *static_cast<const uint64_t*>(data) : 0;
      m_nTotalFiles.fetch_add(1, std::memory_order_relaxed);
      m_nTotalBytes.fetch_add(size, std::memory_order_relaxed);
      return TRUE;
    }
    case PM_FILE_DONE:
      m_nProcessedFiles.fetch_add(1, std::memory_order_relaxed);
      return TRUE;
    case PM_BYTES_DONE:
      // The value is a signed 32-bit count carried in the pointer itself.
      AddProcessedBytes(static_cast<int32_t>(ProcessMessageValue(data)));
      return TRUE;
    case PM_RESET_PROCESSED:
      m_nProcessedFiles = 0;
      m_nProcessedBytes = 0;
      return TRUE;
    case PM_PROCESSED_TO_TOTALS:
      m_nTotalFiles = m_nProcessedFiles.exchange(0);
      m_nTotalBytes = m_nProcessedBytes.exchange(0);
      return TRUE;
    case PM_RESET_COUNTERS:
      m_nTotalFiles = 0;
      m_nProcessedFiles = 0;
      m_nTotalBytes = 0;
      m_nProcessedBytes = 0;
      Update(TRUE);
      return TRUE;
    case PM_STATUS_STRING:
      if (IStatWindow* window = m_pWindow.load()) window->SetStatusText(data ? static_cast<const TCHAR*>(data) : _T(""));
      return TRUE;
    case PM_PROGRESS: {
      const auto* pair = static_cast<const CProgressPair*>(data);
      if (!pair || pair->Total == 0) return TRUE;
      // done x 1000 / total without overflow for any 64-bit pair.
      const uint64_t perMille =
          pair->Done >= pair->Total ? 1000 : static_cast<uint64_t>(static_cast<unsigned __int128>(pair->Done) * 1000 / pair->Total);
      if (IStatWindow* window = m_pWindow.load()) window->SetProgress(static_cast<int>(perMille), perMille >= 1000);
      return TRUE;
    }
    case PM_FILE_NAME: {
      std::lock_guard<std::mutex> guard(m_NameLock);
      m_strFileName = data ? static_cast<const TCHAR*>(data) : _T("");
      m_bFileNameChanged = true;
      return TRUE;
    }
    case PM_OBJECT_TEXT:
      if (IStatWindow* window = m_pWindow.load()) {
        KString text = g_pLangManager ? g_pLangManager->GetMessage(static_cast<int>(ProcessMessageValue(data))) : KString();
        window->SetObjectText(text);
      }
      return TRUE;
    case PM_POSITION: {
      auto* pair = static_cast<CPositionPair*>(data);
      if (!pair) return TRUE;
      AddProcessedBytes(pair->Current - pair->Previous);
      // Written back so that the engine can send the same record again.
      pair->Previous = pair->Current;
      return TRUE;
    }
    default:
      return FALSE;
  }
}

int64_t CFileBackupStat::GetRemainingTime(int64_t now) const {
  if (const uint64_t stepTotal = m_nStepTotal.load(); stepTotal && GetProcessedBytes() == m_nStepBytes.load()) {
    // The step's own pace: its bytes so far over its time so far.
    const uint64_t done = std::min(m_nStepDone.load(), stepTotal);
    const int64_t taken = now - m_nStepStart.load();
    if (done == 0 || taken <= 0) return -1;
    const double remaining = static_cast<double>(taken) * static_cast<double>(stepTotal - done) / static_cast<double>(done);
    return remaining > 9.0e15 ? -1 : static_cast<int64_t>(remaining);
  }
  const uint64_t processedFiles = GetProcessedFiles(), processedBytes = GetProcessedBytes();
  const int64_t dataTime = now - GetFirstByteTime();
  if (!(processedFiles || processedBytes) || dataTime <= 0 || processedBytes == 0) return -1;
  // A constant byte rate since the phase's first byte. Once every byte
  // announced is done the estimate is 0, and more bytes than announced
  // make it negative: none is told then.
  const double remaining = static_cast<double>(GetTotalBytes()) / static_cast<double>(processedBytes) *
                               static_cast<double>(dataTime) -
                           static_cast<double>(dataTime);
  // Beyond some hundred million years the seconds would not fit the text's
  // 64-bit count.
  if (!(remaining >= 0) || remaining > 9.0e15) return -1;
  return static_cast<int64_t>(remaining);
}

void CFileBackupStat::ForgetFileName() {
  std::lock_guard<std::mutex> guard(m_NameLock);
  m_strFileName.Empty();
  m_bFileNameChanged = false;
}

void CFileBackupStat::Update(BOOL force) {
  IStatWindow* window = m_pWindow.load();
  if (!window) return;
  {
    // The line under the counters names the file the run is at.
    KString name;
    bool changed = false;
    {
      std::lock_guard<std::mutex> guard(m_NameLock);
      std::swap(changed, m_bFileNameChanged);
      // A copy of the characters: the engine's thread writes the kept name again.
      if (changed) name = KString(static_cast<const TCHAR*>(m_strFileName));
    }
    if (changed) window->SetObjectText(name);
  }
  const bool stopped = IsStopped();
  const int64_t now = stopped ? m_nStopTime.load() : m_pfnNow();
  if (now == m_nLastPaintTime.load()) return;
  const int64_t start = GetStartTime();
  if (start > 0) SetControlText(IDC_ELAPSED_TIME, KDateUtil::GetStringTime(GetElapsedTime(now)));
  BOOL remainingShown = FALSE;
  if (window->CanShowStatistics()) {
    const uint64_t totalFiles = GetTotalFiles(), processedFiles = GetProcessedFiles();
    const uint64_t totalBytes = GetTotalBytes(), processedBytes = GetProcessedBytes();
    if (totalFiles || processedFiles || totalBytes || processedBytes || force) {
      KString number;
      SetControlText(IDC_TOTAL_FILES, number.FormatBigNumber(totalFiles));
      SetControlText(IDC_PROCESSED_FILES, number.FormatBigNumber(processedFiles));
      SetControlText(IDC_TOTAL_BYTES, KString::FormatSize(totalBytes));
      SetControlText(IDC_PROCESSED_BYTES, KString::FormatSize(processedBytes));
      const int64_t remaining = stopped ? -1 : GetRemainingTime(now);
      if (remaining >= 0) {
        SetControlText(IDC_REMAINING_TIME, KDateUtil::GetStringTime(remaining));
        remainingShown = TRUE;
      }
    }
  }
  if (!remainingShown) SetControlText(IDC_REMAINING_TIME, _T(""));
  m_nLastPaintTime = now;
}
