/*
 * Reads a PCM WAVE file's header to find its "data" chunk, then serves that chunk as a stream of
 * sound bytes, optionally converted to another PCM format and normalized. ReadHeader walks the
 * chunks through a buffered reader and stores the data offset, data size and source format. When
 * data-relative, Seek64 and the reads keep their own sound position in m_nPosition and read at
 * explicit file offsets; otherwise they pass through to the plain file. Read calls
 * ReadWithoutNormalization, which reads directly or through ReadConverted, and then scales the
 * bytes, but only after ScanForNormalization has made the factors ready. ShareSound and
 * MakeSoundReader give a second object the same handle with a position of its own.
 */
#include "storage/CFileWave.h"

#include <algorithm>
#include <cstring>

#include "platform/base/Clock.h"
#include "shell/MyException.h"
#include "storage/ScanProgress.h"
#include "storage/WaveHeader.h"

namespace {

// Little-endian: the bytes 10 00 00 00 give 16.
DWORD GetDword(const BYTE* p) {
    return static_cast<DWORD>(p[0]) | static_cast<DWORD>(p[1]) << 8 | static_cast<DWORD>(p[2]) << 16 |
           static_cast<DWORD>(p[3]) << 24;
}

WORD GetWord(const BYTE* p) { return static_cast<WORD>(p[0] | p[1] << 8); }

// The 16 bytes of a "fmt " chunk as a zeroed 20-byte record.
WAVEFORMATEX ParseFormat(const BYTE* p) {
    WAVEFORMATEX wf{};
    wf.wFormatTag = GetWord(p);
    wf.nChannels = GetWord(p + 2);
    wf.nSamplesPerSec = GetDword(p + 4);
    wf.nAvgBytesPerSec = GetDword(p + 8);
    wf.nBlockAlign = GetWord(p + 12);
    wf.wBitsPerSample = GetWord(p + 14);
    return wf;
}

// The checks run in this order, so a "data" chunk with no "fmt " chunk before it (wf still zeroed)
// gives WAVE_INVALID rather than WAVE_NOT_PCM. Only 8- or 16-bit samples pass. For example, stereo
// 16-bit at 44100 Hz needs a block align of 4 and a byte rate of 176400.
int ValidateFormat(const WAVEFORMATEX& wf) {
    if (wf.wFormatTag == 0) return CFileWave::WAVE_INVALID;
    if (wf.wFormatTag != WAVE_FORMAT_PCM) return CFileWave::WAVE_NOT_PCM;
    if (wf.nChannels == 0 || wf.nChannels > 32) return CFileWave::WAVE_INVALID;
    if (wf.nSamplesPerSec == 0) return CFileWave::WAVE_INVALID;
    if (wf.wBitsPerSample == 0 || wf.wBitsPerSample > 16 || wf.wBitsPerSample % 8 != 0) return CFileWave::WAVE_INVALID;
    // In 64 bits: a product that wraps to the stored byte rate is no match.
    if (static_cast<ULONGLONG>(wf.nBlockAlign) * wf.nSamplesPerSec != wf.nAvgBytesPerSec) return CFileWave::WAVE_INVALID;
    if (wf.nBlockAlign != wf.nChannels * ((wf.wBitsPerSample + 7) / 8)) return CFileWave::WAVE_INVALID;
    if (wf.cbSize != 0) return CFileWave::WAVE_INVALID;
    return CFileWave::WAVE_OK;
}

// Shows the wait cursor for a scope and puts the data-relative flag back,
// also when a read error leaves the scan early.
class CScanScope {
public:
    CScanScope(CFileWave& file, BOOL bOldRelative) : m_file(file), m_bOldRelative(bOldRelative) {
        if (IScanProgress* p = GetScanProgress()) p->ShowWaitCursor(TRUE);
    }
    ~CScanScope() {
        m_file.SetDataRelative(m_bOldRelative);
        if (IScanProgress* p = GetScanProgress()) p->ShowWaitCursor(FALSE);
    }
    CScanScope(const CScanScope&) = delete;
    CScanScope& operator=(const CScanScope&) = delete;

private:
    CFileWave& m_file;
    BOOL m_bOldRelative;
};

// Reads the header through one buffer: a file of many small chunks costs a
// read per buffer instead of a seek and a read per chunk. Positioned reads
// leave the file's position alone.
class CHeaderReader {
public:
    explicit CHeaderReader(const CFile64& file) : m_file(file) {}

    // False when fewer than n bytes lie at nPos.
    bool Get(ULONGLONG nPos, BYTE* pDst, UINT n) {
        // Refills only when the requested range is not wholly inside the buffer. The fill starts
        // at 0, so the first request always reads.
        if (nPos < m_nBufPos || nPos + n > m_nBufPos + m_nFill) {
            if (m_buf.empty()) m_buf.resize(kSize);
            m_nBufPos = nPos;
            // Reads a full buffer starting at nPos. Near the end of the file the fill is shorter,
            // and a fill below n means the bytes are not there.
            m_nFill = m_file.ReadAt(m_buf.data(), kSize, nPos);
            if (m_nFill < n) return false;
        }
        std::memcpy(pDst, m_buf.data() + (nPos - m_nBufPos), n);
        return true;
    }

private:
    static constexpr UINT kSize = 64u << 10;
    const CFile64& m_file;
    std::vector<BYTE> m_buf;
    ULONGLONG m_nBufPos = 0;
    UINT m_nFill = 0;
};

// A plain file's reader through the file's own handle, which it lets go
// of, never closes.
class CSharedWaveReader final : public CFileWave {
public:
    CSharedWaveReader() = default;
    // Forgets the shared handle before the base classes are destroyed, so the file this reader
    // came from keeps using it.
    ~CSharedWaveReader() override { DetachHandle(); }
    CSharedWaveReader(const CSharedWaveReader&) = delete;
    CSharedWaveReader& operator=(const CSharedWaveReader&) = delete;
};

}  // namespace

CFileWave::CFileWave() { ResetNormalization(); }

int CFileWave::ReadHeader() {
    const ULONGLONG nLength = CFile64::GetLength64();
    // Offsets and sizes are kept as DWORDs, so a file of 4 GB or more is refused. Twelve bytes is
    // the RIFF header alone.
    if ((nLength >> 32) != 0 || nLength < 12) return WAVE_INVALID;
    CHeaderReader reader(*this);
    BYTE riff[12];
    if (!reader.Get(0, riff, 12)) return WAVE_INVALID;
    if (std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0) return WAVE_INVALID;
    // In 64 bits, so that a RIFF size near 4 GB (as streaming writers leave
    // it) is clipped to the file instead of wrapping below the header.
    const ULONGLONG nEnd = std::min<ULONGLONG>(nLength, static_cast<ULONGLONG>(GetDword(riff + 4)) + 8);
    // A RIFF size below 4 leaves no room for any chunk after the header.
    if (nEnd <= 12) return WAVE_INVALID;
    ULONGLONG nRemaining = nEnd - 12;
    ULONGLONG nPos = 12;
    WAVEFORMATEX wf{};
    // Each chunk needs its 8-byte id and size header inside the RIFF end.
    while (nRemaining >= 8) {
        BYTE chunk[8];
        if (!reader.Get(nPos, chunk, 8)) return WAVE_INVALID;
        nPos += 8;
        nRemaining -= 8;
        const DWORD dwSize = GetDword(chunk + 4);
        // A zero-sized chunk is refused, including an empty "data" chunk. So is a chunk running
        // past the clipped RIFF end. Because of this, the data chunk found always lies within the
        // file's length at the time of reading.
        if (dwSize == 0 || dwSize > nRemaining) return WAVE_INVALID;
        nRemaining -= dwSize;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            BYTE fmt[16] = {};
            // At most 16 bytes are read. A shorter "fmt " chunk leaves the rest zero, which
            // ValidateFormat then refuses. A later "fmt " chunk replaces an earlier one.
            if (!reader.Get(nPos, fmt, std::min<DWORD>(dwSize, 16))) return WAVE_INVALID;
            wf = ParseFormat(fmt);
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            const int nResult = ValidateFormat(wf);
            if (nResult != WAVE_OK) return nResult;
            m_wfSrc = wf;
            // The length check above keeps nPos below 4 GB, so the cast keeps its value.
            m_dwDataOffset = static_cast<DWORD>(nPos);
            m_dwDataSize = dwSize;
            return WAVE_OK;
        }
        nPos += dwSize;
        // RIFF pads an odd-sized chunk with one byte. A 3-byte chunk at 20 puts the next header at
        // 24, but only when that pad lies inside the RIFF end.
        if ((dwSize & 1) != 0 && nRemaining >= 1) {
            ++nPos;
            --nRemaining;
        }
    }
    return WAVE_INVALID;
}

ULONGLONG CFileWave::Seek64(LONGLONG lOffset, UINT nOrigin) {
    // In plain-file mode, positions are file offsets, handled by the base class.
    if (!m_bDataRelative) return CFile64::Seek64(lOffset, nOrigin);
    // Only the sound position moves; the handle's own position is left alone, which is why
    // data-relative reads go through ReadAt.
    m_nPosition = ResolveSeek(lOffset, nOrigin, m_nPosition, GetDataLength());
    return m_nPosition;
}

ULONGLONG CFileWave::ResolveSeek(LONGLONG lOffset, UINT nOrigin, ULONGLONG nPosition, ULONGLONG nLength) const {
    LONGLONG nBase = 0;
    switch (nOrigin) {
        case begin:
            nBase = 0;
            break;
        case current:
            nBase = static_cast<LONGLONG>(nPosition);
            break;
        case end:
            nBase = static_cast<LONGLONG>(nLength);
            break;
        default:
            ThrowInternalError(GetRuntimeClass(), "Seek64-3");
    }
    // From current at 100 with offset -40 the target is 60. From end with offset 0 the target
    // equals nLength, which is allowed.
    const LONGLONG nTarget = nBase + lOffset;
    if (nTarget < 0 || static_cast<ULONGLONG>(nTarget) > nLength) ThrowInternalError(GetRuntimeClass(), "Seek64-4");
    return static_cast<ULONGLONG>(nTarget);
}

UINT CFileWave::ReadWithoutNormalization(void* pBuf, UINT nCount) {
    // A plain read starts at the handle's position and is not clipped to the data chunk.
    if (!m_bDataRelative) return CFile::Read(pBuf, nCount);
    // Conversion happens only when it is switched on and the two formats actually differ.
    if (m_bConvert && !SameFormat(m_wfDst, m_wfSrc)) return ReadConverted(static_cast<BYTE*>(pBuf), nCount);
    // Never past the data chunk: what follows it is not sound.
    if (m_nPosition >= m_dwDataSize) return 0;
    const UINT n = static_cast<UINT>(std::min<ULONGLONG>(nCount, m_dwDataSize - m_nPosition));
    // At an explicit offset: one call instead of two, and readers that
    // share the handle (ShareSound) do not move each other's position.
    const UINT nRead = ReadAt(pBuf, n, static_cast<ULONGLONG>(m_dwDataOffset) + m_nPosition);
    m_nPosition += n;
    return nRead;
}

UINT CFileWave::ReadConverted(BYTE* pBuf, UINT nCount) {
    m_converter.SetFormats(m_wfSrc, m_wfDst);
    // The end of the sound, counted in target-format bytes.
    const ULONGLONG nLength = Conv(m_dwDataSize, m_wfSrc, m_wfDst);
    if (m_nPosition >= nLength) return 0;
    const UINT n = static_cast<UINT>(std::min<ULONGLONG>(nCount, nLength - m_nPosition));
    // The converter works in whole target frames; a read that starts or ends
    // inside a frame converts the frames around it and hands out its part.
    const ULONGLONG nAlign = m_wfDst.nBlockAlign;
    // Example with an align of 4, position 6 and n of 5: nFirst is 4 and nEnd is (6+5+3)/4*4 = 12.
    // Frames 4 to 12 are converted and 5 bytes are copied from offset 2.
    const ULONGLONG nFirst = m_nPosition / nAlign * nAlign;
    const ULONGLONG nEnd = (m_nPosition + n + nAlign - 1) / nAlign * nAlign;
    const LONGLONG s = m_converter.SrcFirst(nFirst);
    const LONGLONG e = m_converter.SrcEnd(nEnd);
    // 8-bit PCM is unsigned with its midpoint at 0x80; 16-bit is signed with silence at 0.
    const BYTE silence = m_wfSrc.wBitsPerSample == 8 ? 0x80 : 0;
    const auto nSource = static_cast<std::size_t>(e - s);
    if (m_source.size() < nSource) m_source.resize(nSource);
    BYTE* pSource = m_source.data();
    // Silence stands for what lies outside the sound, and for what a file
    // shorter than its header says does not hold.
    const LONGLONG nReadFirst = std::clamp<LONGLONG>(0, s, e);
    const LONGLONG nReadEnd = std::clamp<LONGLONG>(m_dwDataSize, nReadFirst, e);
    UINT nGot = 0;
    if (nReadEnd > nReadFirst) {
        nGot = ReadAt(pSource + (nReadFirst - s), static_cast<UINT>(nReadEnd - nReadFirst),
                      static_cast<ULONGLONG>(m_dwDataOffset) + static_cast<ULONGLONG>(nReadFirst));
    }
    std::memset(pSource, silence, static_cast<std::size_t>(nReadFirst - s));
    const auto nFilled = static_cast<std::size_t>(nReadFirst - s) + nGot;
    // Also fills whatever a short ReadAt left unread.
    std::memset(pSource + nFilled, silence, nSource - nFilled);
    // When the read covers whole frames exactly, the result goes straight into the caller's
    // buffer; otherwise it goes through m_partial.
    if (nFirst == m_nPosition && nEnd == m_nPosition + n) {
        m_converter.Convert(pSource, pBuf);
    } else {
        m_partial.resize(m_converter.TargetBytes());
        m_converter.Convert(pSource, m_partial.data());
        std::memcpy(pBuf, m_partial.data() + (m_nPosition - nFirst), n);
    }
    m_nPosition += n;
    return n;
}

UINT CFileWave::Read(void* pBuf, UINT nCount) {
    // Through the virtual seek: a derived file (the work file) keeps its
    // own read position.
    const ULONGLONG nPos = Seek64(0, current);
    const UINT n = ReadWithoutNormalization(pBuf, nCount);
    // Nothing to scale when normalization is off, the factors are not ready, or nothing was read.
    if (!m_bNormalize || !m_bFactorsReady || n == 0) return n;
    auto* p = static_cast<BYTE*>(pBuf);
    if (m_bDataRelative) {
        NormalizeRead(p, n, nPos);
        return n;
    }
    // A plain file read: only the part inside the data chunk is sound.
    const ULONGLONG nDataEnd = static_cast<ULONGLONG>(m_dwDataOffset) + m_dwDataSize;
    // Example: data at 44 with size 1000 and a plain read of 100 bytes at 0. Bytes 44 to 99 are
    // scaled, as sound bytes 0 to 55.
    const ULONGLONG nFrom = std::max<ULONGLONG>(nPos, m_dwDataOffset);
    const ULONGLONG nTo = std::min<ULONGLONG>(nPos + n, nDataEnd);
    if (nTo > nFrom) NormalizeRead(p + (nFrom - nPos), static_cast<UINT>(nTo - nFrom), nFrom - m_dwDataOffset);
    return n;
}

void CFileWave::NormalizeRead(BYTE* pBuf, UINT n, ULONGLONG nPos) {
    WAVEFORMATEX wf{};
    GetFormat(&wf);
    // Goes by the format handed out, not the source format. Other depths are left as read.
    if (wf.wBitsPerSample == 16) {
        NormalizeSamples16(pBuf, n, nPos, m_factors);
    } else if (wf.wBitsPerSample == 8) {
        NormalizeSamples8(pBuf, n, m_factors);
    }
}

void CFileWave::Close() {
    // The normalization is reset whether the close succeeds or raises; the close's exception is
    // raised again.
    try {
        CFile64::Close();
    } catch (...) {
        ResetNormalization();
        throw;
    }
    ResetNormalization();
}

// Takes the data chunk and source format but not the destination format or conversion flag. It
// restarts at sound position 0, and needs a new scan.
void CFileWave::TakeOverWave(CFileWave& other) {
    CFile64::TakeOver(other);
    m_dwDataOffset = other.m_dwDataOffset;
    m_dwDataSize = other.m_dwDataSize;
    m_wfSrc = other.m_wfSrc;
    m_nPosition = 0;
    ResetNormalization();
}

void CFileWave::AttachHandle(CFile& file) {
    // Closes this object's own file first, then uses the other's handle without owning it; the
    // other file stays the one that closes it.
    Close();
    m_hFile = file.m_hFile;
    m_strFileName = file.GetFilePath();
    m_bCloseOnDelete = FALSE;
}

// An exact class-name match: any class that overrides GetRuntimeClass fails. CSharedWaveReader
// does not override it, so a reader can itself be shared.
BOOL CFileWave::CanShareSound() const { return std::strcmp(GetRuntimeClass(), "CFileWave") == 0; }

void CFileWave::ShareSound(const CFileWave& other) {
    // The check comes before Close, so a refusal leaves this file as it was.
    if (!other.CanShareSound()) ThrowInternalError(GetRuntimeClass(), "ShareSound-1");
    Close();
    m_hFile = other.m_hFile;
    m_strFileName = other.m_strFileName;
    m_bCloseOnDelete = FALSE;
    m_dwDataOffset = other.m_dwDataOffset;
    m_dwDataSize = other.m_dwDataSize;
    CopySoundSettings(other);
}

void CFileWave::CopySoundSettings(const CFileWave& other) {
    m_wfSrc = other.m_wfSrc;
    m_wfDst = other.m_wfDst;
    m_bConvert = other.m_bConvert;
    // Data-relative whatever the other file's mode, starting at the beginning of the sound.
    m_bDataRelative = TRUE;
    m_nPosition = 0;
    m_bNormalize = other.m_bNormalize;
    m_nPercent = other.m_nPercent;
    m_nSavedNormalization = other.m_nSavedNormalization;
    m_nMinimum = other.m_nMinimum;
    m_nMaximum = other.m_nMaximum;
    m_factors = other.m_factors;
    m_bFactorsReady = other.m_bFactorsReady;
    m_bScanned = other.m_bScanned;
}

BOOL CFileWave::CanReadInPieces() const { return CanShareSound(); }

std::unique_ptr<CFileWave> CFileWave::MakeSoundReader() {
    if (!CanReadInPieces()) ThrowInternalError(GetRuntimeClass(), "MakeSoundReader-1");
    auto reader = std::make_unique<CSharedWaveReader>();
    reader->ShareSound(*this);
    return reader;
}

// No Close here, so the normalization settings stay as they are.
void CFileWave::DetachHandle() {
    m_hFile = HFILE_INVALID;
    m_bCloseOnDelete = FALSE;
    m_strFileName.clear();
}

void CFileWave::GetSrcFormat(WAVEFORMATEX* pFormat) const { *pFormat = m_wfSrc; }

void CFileWave::SetDstFormat(const WAVEFORMATEX& format) { m_wfDst = format; }

void CFileWave::GetFormat(WAVEFORMATEX* pFormat) const {
    // m_bConvert alone decides, even when the destination format equals the source.
    if (m_bConvert) {
        *pFormat = m_wfDst;
    } else {
        GetSrcFormat(pFormat);
    }
}

void CFileWave::SetDataRelative(BOOL bDataRelative) { m_bDataRelative = bDataRelative; }

void CFileWave::SetConvert(BOOL bConvert) { m_bConvert = bConvert; }

BOOL CFileWave::IsSameFormat() const {
    WAVEFORMATEX src{};
    WAVEFORMATEX out{};
    GetSrcFormat(&src);
    GetFormat(&out);
    return SameFormat(src, out);
}

ULONGLONG CFileWave::GetDataLength() {
    if (!IsOpen()) return 0;
    if (!m_bConvert) return m_dwDataSize;
    return Conv(m_dwDataSize, m_wfSrc, m_wfDst);
}

ULONGLONG CFileWave::GetFileSize() {
    // With an unchanged format, this is the real length including any extra chunks; otherwise it
    // is the standard header plus the converted sound.
    if (IsOpen() && IsSameFormat()) return CFile64::GetLength64();
    return GetDataLength() + kWaveHeaderSize;
}

void CFileWave::ResetNormalization() {
    m_nPercent = 100;
    m_bNormalize = FALSE;
    // Zero equals CurrentNormalization when normalization is off, so a reset file does not count
    // as modified through normalization.
    m_nSavedNormalization = 0;
    m_bFactorsReady = FALSE;
    m_bScanned = FALSE;
}

void CFileWave::SetNormalization(BOOL bNormalize, int nPercent) {
    m_bNormalize = bNormalize;
    m_nPercent = nPercent;
}

void CFileWave::ScanForNormalization() {
    // Cleared first, so an early return or a raised read error leaves reads unscaled.
    m_bFactorsReady = FALSE;
    WAVEFORMATEX wf{};
    GetFormat(&wf);
    const bool b16 = wf.wBitsPerSample == 16;
    if (!b16 && wf.wBitsPerSample != 8) return;
    if (!m_bScanned) {
        // The scope puts back the data-relative flag and the cursor, also when a read raises.
        CScanScope scope(*this, m_bDataRelative);
        m_bDataRelative = TRUE;
        ULONGLONG nRest = GetDataLength();
        // Whole 16-bit samples only: 1001 bytes scan as 1000.
        if (b16) nRest &= ~1ull;
        Seek64(0, begin);
        // Started inverted, so the first sample sets both bounds.
        std::int16_t nMin16 = 32767;
        std::int16_t nMax16 = -32768;
        BYTE nMin8 = 255;
        BYTE nMax8 = 0;
        IScanProgress* pProgress = GetScanProgress();
        if (pProgress != nullptr) pProgress->SetRemainingBytes(nRest);
        DWORD dwLastShown = GetTickCount();
        std::vector<BYTE> piece(kScanPiece);
        while (nRest > 0) {
            const UINT nWant = static_cast<UINT>(std::min<ULONGLONG>(nRest, kScanPiece));
            // Raw bytes: scaling by the old factors would distort the bounds.
            const UINT nGot = ReadWithoutNormalization(piece.data(), nWant);
            if (nGot == 0) break;  // a file shorter than its header says
            if (b16) {
                TrackMinMax16(piece.data(), nGot, &nMin16, &nMax16);
            } else {
                TrackMinMax8(piece.data(), nGot, &nMin8, &nMax8);
            }
            nRest -= std::min<ULONGLONG>(nGot, nRest);
            // Progress is shown at most every 200 ms. The unsigned subtraction still works when
            // the tick count wraps.
            if (pProgress != nullptr && GetTickCount() - dwLastShown >= 200) {
                pProgress->SetRemainingBytes(nRest);
                dwLastShown = GetTickCount();
            }
        }
        if (pProgress != nullptr) pProgress->SetRemainingBytes(0);
        if (b16) {
            SetScanResult(nMin16, nMax16);
        } else {
            SetScanResult8(nMin8, nMax8);
        }
        Seek64(0, begin);
    }
    // Runs also when the scan was skipped, using bounds taken over through SetScanResult.
    m_bFactorsReady = ComputeNormFactors(m_nMinimum, m_nMaximum, m_nPercent, &m_factors);
}

BOOL CFileWave::IsModified() {
    // An empty sound is never modified. A normalization that differs from the saved one counts as
    // a change.
    return GetDataLength() > 0 && (m_bModified || CurrentNormalization() != m_nSavedNormalization);
}

void CFileWave::SetModified(BOOL bModified) {
    // The observer hears only of a real change in IsModified's answer. Clearing the flag records
    // the current normalization as saved.
    const BOOL bWas = IsModified();
    m_bModified = bModified;
    if (!bModified) m_nSavedNormalization = CurrentNormalization();
    if (IsModified() != bWas) {
        if (IModifiedObserver* p = GetModifiedObserver()) p->OnSoundModifiedChanged();
    }
}
