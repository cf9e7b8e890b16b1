/*
 * Puts the address of RunRepairWizard into the shared window roads.
 */
#include "recovery/RecoveryWindowRoads.h"

#include "gui/WindowRoads.h"
#include "recovery/RepairWizardSheet.h"

void RegisterRecoveryWindowRoads() { GetWindowRoads().RunRepairWizard = &RunRepairWizard; }
