/*
 * Keeps the one installed progress view and modified observer in file-level pointers, null until
 * installed; each getter returns the last installation.
 */
#include "storage/ScanProgress.h"

namespace {

IScanProgress* g_pScanProgress = nullptr;
IModifiedObserver* g_pModifiedObserver = nullptr;

}  // namespace

void InstallScanProgress(IScanProgress* pProgress) { g_pScanProgress = pProgress; }
IScanProgress* GetScanProgress() { return g_pScanProgress; }

void InstallModifiedObserver(IModifiedObserver* pObserver) { g_pModifiedObserver = pObserver; }
IModifiedObserver* GetModifiedObserver() { return g_pModifiedObserver; }
