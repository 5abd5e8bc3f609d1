// The package check as a step of the run: logged, and a verdict on
// whether the run may go on.
#ifndef FCHBA_PACKAGE_VERIFY_PACKAGE_H_
#define FCHBA_PACKAGE_VERIFY_PACKAGE_H_

#include <string>

class CComponentLog;

// Checks the package in `directory` against its manifest, if it has one,
// and logs the outcome. False when the run must end (with status 7).
// Without a manifest nothing is logged.
bool VerifyPackage(CComponentLog* log, const std::string& directory = ".");

#endif  // FCHBA_PACKAGE_VERIFY_PACKAGE_H_
