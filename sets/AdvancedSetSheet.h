#pragma once
// The set's Advanced sheet and its retention sheet, opened from the schedule
// page. Their pages edit the set directly; the sheets' own result is not
// used.
class CWnd;
class CReserveSet;

void ShowAdvancedSetSheet(CWnd* parent, CReserveSet* set);
// Only for sets that keep versions; nothing otherwise.
void ShowRetentionSheet(CWnd* parent, CReserveSet* set);
