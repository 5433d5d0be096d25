// Whole-sound passes over a WAVE file or a finished recording on several
// threads: copying the sound as its reads hand it out (converted and
// normalized as set up on the file) into another file, and the
// normalization scan. Each worker reads pieces through its own reader
// (CFileWave::MakeSoundReader); pieces of a conversion join without seams,
// so the results are those of one pass.
#pragma once

#include <functional>

#include "platform/base/WinTypes.h"
#include "storage/CFile64.h"
#include "storage/CFileWave.h"

// wave is one whose CanReadInPieces holds. Both are called on the thread
// that owns wave, which works as one of the nWorkers (1 or more); neither
// file may be used otherwise until they return. They raise the first error
// that any worker met, once all of them have stopped.

// Writes sound bytes [nSrcPos, nSrcPos + nLength) of wave at nDestPos on in
// dest, starting the write-back of each piece as it is written so that the
// closing flush finds little left to do; does not flush. A sound that ends
// early raises ERROR_HANDLE_EOF on wave's path; dest then holds an unknown
// part of it. progress(nRest), when given, follows the pieces on the
// calling thread.
void CopyWaveSound(CFileWave& wave, const CFile64& dest, ULONGLONG nDestPos, ULONGLONG nLength, int nWorkers,
                   ULONGLONG nSrcPos = 0, const std::function<void(ULONGLONG)>& progress = {});

// For a source that is read in order (a job's save, which keeps what it
// wrote when the source fails): reads sound
// bytes [nSrcPos, nSrcPos + nLength) in order on the calling thread while a
// second thread writes them at nDestPos on in dest and starts their
// write-back; does not flush. A source that ends early ends the copy.
// Returns the bytes written, always a prefix of the sound; *pnWritten gets
// the same also when an error is raised. progress(nRest) follows each piece.
ULONGLONG CopyWaveSoundInOrder(CFileWave& wave, const CFile64& dest, ULONGLONG nDestPos, ULONGLONG nSrcPos,
                               ULONGLONG nLength, const std::function<void(ULONGLONG)>& progress,
                               ULONGLONG* pnWritten);

// ScanForNormalization with the reading spread over the workers: the same
// lowest and highest sample of what the file holds, taken as wave's scan,
// and the factors derived. Shows no progress: for tools, not the view.
void ScanWaveSound(CFileWave& wave, int nWorkers);
