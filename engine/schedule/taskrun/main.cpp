// ovtaskrun: runs one scheduled task for cron (see CScheduledTaskRunner).
#include "engine/schedule/ScheduledTaskRunner.h"

int main(int argc, char** argv) { return CScheduledTaskRunner::Main(argc, argv); }
