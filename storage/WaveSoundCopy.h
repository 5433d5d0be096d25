// Copies the sound of a WAVE file, as its reads hand it out (converted and
// normalized as set up on it), into another file with several threads. Each
// worker reads pieces through its own view of the file (ShareSound), writes
// them at their place in the destination and starts their write-back, so
// reading, converting and writing keep every core busy and the closing flush
// of the destination finds little left to do. Pieces of a conversion join
// without seams, so the result is the same as one read of the whole sound.
#pragma once

#include "platform/WinTypes.h"
#include "storage/CFile64.h"
#include "storage/CFileWave.h"

// Called on the thread that owns wave, which works as one of the nWorkers
// (1 or more); neither file may be used otherwise until it returns. Writes
// sound bytes [0, nLength) of wave at nDestPos on in dest; does not flush.
// Raises the first error that any worker met, once all of them have
// stopped; a sound that ends early is ERROR_HANDLE_EOF on wave's path.
// dest then holds an unknown part of the sound.
void CopyWaveSound(const CFileWave& wave, const CFile64& dest, ULONGLONG nDestPos, ULONGLONG nLength, int nWorkers);
