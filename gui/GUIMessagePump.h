#pragma once
// The window layer's pump behind ProcessAllGUIMessage (util), which cannot
// reach the window layer itself: a program that shows windows installs it
// before its first wait that must keep them alive (the splash's).

// Delivers every pending message of the window layer; when `watch` comes
// up (only WM_QUIT can: the layer queues no other message), it is taken
// without delivering and returned; 0 when the queue ran empty.
unsigned PumpGUIMessages(unsigned watch);

// Makes PumpGUIMessages the pump of ProcessAllGUIMessage.
void InstallGUIMessagePump();
