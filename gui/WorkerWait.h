#pragma once
// The wait of a window for its worker thread when the window goes first
// (its owner closes, the program ends).
//
// On the GUI thread the window layer's messages are delivered meanwhile:
// a worker that calls into windows as it ends (a text it sets, a question
// it asks, which returns at once once the program is ending) gets its
// answer and ends, where a plain wait would wait for a thread that waits
// for it. Never call it from inside a window the worker waits for: that
// window's loop returns only after this wait does. Elsewhere a plain wait.

#include "platform/win32/WinTypes.h"

void WaitForWorkerThread(HANDLE thread);
