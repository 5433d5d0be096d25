// A PCM WAVE file seen as a stream of sound bytes: once ReadHeader has
// found the "data" chunk, positions, lengths and reads refer to its bytes,
// and a read can hand them out in another PCM format and normalized. The
// application holds one for the file the user opened; WrkFile derives from
// it and replaces the data access. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/base/WaveFormat.h"
#include "storage/CFile64.h"
#include "storage/Normalization.h"
#include "storage/SampleConverter.h"

class CFileWave : public CFile64 {
public:
    // ReadHeader results.
    enum : int { WAVE_OK = 0, WAVE_INVALID = 1, WAVE_NOT_PCM = 2 };

    CFileWave();
    ~CFileWave() override = default;

    const char* GetRuntimeClass() const override { return "CFileWave"; }

    // 0 valid, 1 not a valid WAVE file, 2 not PCM. Sets data offset, data
    // size and source format on 0. Raises only the platform's read errors.
    int ReadHeader();

    // Data-relative: moves the sound position only; origin 0, 1 or 2 (from
    // GetDataLength()); "Seek64-3" for another origin, "Seek64-4" for a
    // target outside 0 ... length.
    ULONGLONG Seek64(LONGLONG lOffset, UINT nOrigin) override;
    // The normalizing read.
    UINT Read(void* pBuf, UINT nCount) override;
    // CFile64::Close, then the normalization is reset.
    void Close() override;

    virtual void TakeOverWave(CFileWave& other);
    // Uses the other file's handle and path without owning them.
    virtual void AttachHandle(CFile& file);
    // Forgets the handle without closing it.
    virtual void DetachHandle();
    // Reads the other file's sound through its handle without owning it:
    // the same data chunk, formats, conversion and normalization, with a
    // position and scratch of its own, from the start. Made on the other
    // file's thread; afterwards each may read on its own thread while
    // neither changes its settings or closes the handle. Only for a plain
    // WAVE file: a derived one (the work file) is "ShareSound-1".
    void ShareSound(const CFileWave& other);
    // Whether ShareSound can take this file: a derived file's reads do not
    // come from its handle alone.
    BOOL CanShareSound() const;
    // Whether MakeSoundReader can be had: threads may then read the sound in
    // pieces, each through a reader of its own.
    virtual BOOL CanReadInPieces() const;
    // A reader of this file's sound for another thread, with the same
    // formats, conversion and normalization and a position of its own; it
    // must not outlive this file. Made on this file's thread; afterwards
    // each may read on its own thread while neither changes its settings.
    // Only where CanReadInPieces.
    virtual std::unique_ptr<CFileWave> MakeSoundReader();
    virtual void GetSrcFormat(WAVEFORMATEX* pFormat) const;
    virtual void SetDstFormat(const WAVEFORMATEX& format);
    // The format that reads hand out.
    virtual void GetFormat(WAVEFORMATEX* pFormat) const;
    virtual void SetDataRelative(BOOL bDataRelative);
    virtual void SetConvert(BOOL bConvert);
    virtual UINT ReadWithoutNormalization(void* pBuf, UINT nCount);
    // The real length when the format is unchanged, else the size of a
    // written copy (sound bytes + 44).
    virtual ULONGLONG GetFileSize();
    // Sound bytes in the format handed out; 0 when closed.
    virtual ULONGLONG GetDataLength();

    BOOL IsSameFormat() const;

    void ResetNormalization();
    // Sets the normalization wanted: percent of full scale, on or off.
    void SetNormalization(BOOL bNormalize, int nPercent);
    BOOL GetNormalize() const { return m_bNormalize; }
    int GetPercent() const { return m_nPercent; }
    // Measures the lowest and highest sample of the whole sound (unless
    // already scanned) and derives the factors.
    void ScanForNormalization();
    BOOL IsNormalizationReady() const { return m_bFactorsReady && m_bScanned; }
    NormFactors GetNormFactors() const { return m_factors; }
    std::int16_t GetScanMinimum() const { return m_nMinimum; }
    std::int16_t GetScanMaximum() const { return m_nMaximum; }
    // New sound makes the next scan run again.
    void ClearScanned() { m_bScanned = FALSE; }
    // Takes a scan of this file's sound made elsewhere (ScanWaveSound) as
    // its own: the next ScanForNormalization only derives the factors.
    void SetScanResult(std::int16_t nMinimum, std::int16_t nMaximum) {
        m_nMinimum = nMinimum;
        m_nMaximum = nMaximum;
        m_bScanned = TRUE;
    }
    // The same for 8-bit sound, from its lowest and highest byte.
    void SetScanResult8(BYTE nLowest, BYTE nHighest) {
        SetScanResult(static_cast<std::int16_t>((nLowest - 128) * 256), static_cast<std::int16_t>((nHighest - 128) * 256));
    }

    BOOL IsModified();
    void SetModified(BOOL bModified);

    DWORD GetDataOffset() const { return m_dwDataOffset; }
    DWORD GetDataSize() const { return m_dwDataSize; }
    ULONGLONG GetSoundPosition() const { return m_nPosition; }

    // Larger than the 10,240 bytes of old: a scan of a long sound is then a
    // few thousand reads instead of a hundred thousand; the result is the same.
    static constexpr UINT kScanPiece = 256u << 10;

protected:
    // The position that lOffset from nOrigin names within a sound of
    // nLength bytes, now at nPosition; "Seek64-3" for another origin,
    // "Seek64-4" for a position outside the sound.
    ULONGLONG ResolveSeek(LONGLONG lOffset, UINT nOrigin, ULONGLONG nPosition, ULONGLONG nLength) const;
    // Scales n bytes just read at sound position nPos, when asked and ready.
    void NormalizeRead(BYTE* pBuf, UINT n, ULONGLONG nPos);
    int CurrentNormalization() const { return m_bNormalize ? m_nPercent : 0; }
    // Takes the other file's formats, conversion and normalization, and
    // starts from the beginning of the sound.
    void CopySoundSettings(const CFileWave& other);

    DWORD m_dwDataOffset = 0;
    DWORD m_dwDataSize = 0;
    ULONGLONG m_nPosition = 0;
    BOOL m_bModified = FALSE;
    BOOL m_bDataRelative = TRUE;
    BOOL m_bConvert = FALSE;
    WAVEFORMATEX m_wfSrc{};
    WAVEFORMATEX m_wfDst{};
    BOOL m_bNormalize = FALSE;
    int m_nPercent = 100;
    int m_nSavedNormalization = 0;
    std::int16_t m_nMinimum = 32767;
    std::int16_t m_nMaximum = -32768;
    NormFactors m_factors;
    BOOL m_bFactorsReady = FALSE;
    BOOL m_bScanned = FALSE;

private:
    UINT ReadConverted(BYTE* pBuf, UINT nCount);

    CSampleConverter m_converter;
    std::vector<BYTE> m_source;   // source bytes of a converting read
    std::vector<BYTE> m_partial;  // whole target frames around a read inside a frame
};
