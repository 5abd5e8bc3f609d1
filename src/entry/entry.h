// The part of the process entry that is the same for every component.
#ifndef FCHBA_ENTRY_ENTRY_H_
#define FCHBA_ENTRY_ENTRY_H_

class CBaseCmp;

// Reads the command line into `component`, runs it and returns the exit
// status of the process.
int RunComponent(CBaseCmp* component, int argc, char** argv);

#endif  // FCHBA_ENTRY_ENTRY_H_
