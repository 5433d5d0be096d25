// Where the driver's sound comes from: a generated tone, a WAVE file played
// in a loop, or a pipe that something else fills (the sound server's sink,
// a recorder). Generated sources give sound whenever asked and are paced by
// the driver; a pipe gives what arrives.
//
// Thread rules: one source thread uses a source; Interrupt from any thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/base/WaveFormat.h"
#include "platform/base/WinTypes.h"
#include "platform/files/Pipe.h"

class ISoundSource {
public:
    virtual ~ISoundSource() = default;
    virtual const WAVEFORMATEX& Format() const = 0;
    // True when sound arrives by itself (a pipe): it must be read even when
    // nobody records, so that its writer is not held up.
    virtual bool IsLive() const = 0;
    // True when the writer keeps time itself (a recorder): the driver reads
    // as it comes instead of pacing the reads.
    virtual bool PacesItself() const { return false; }
    // The next stream starts from the beginning.
    virtual void Restart() {}
    // Up to nCount bytes (a multiple of the block align) into pBuf, waiting
    // at most nTimeoutMs for a live source: the count, 0 when nothing came,
    // or -1 when the source has ended or was interrupted.
    virtual long Fill(BYTE* pBuf, DWORD nCount, int nTimeoutMs) = 0;
    // Any thread: a waiting Fill returns.
    virtual void Interrupt() {}
};

// 16-bit stereo sine at a quarter of full scale, 44,100 Hz.
class CToneSource final : public ISoundSource {
public:
    explicit CToneSource(double dHz);
    const WAVEFORMATEX& Format() const override { return m_wf; }
    bool IsLive() const override { return false; }
    void Restart() override { m_nFrame = 0; }
    long Fill(BYTE* pBuf, DWORD nCount, int nTimeoutMs) override;

private:
    WAVEFORMATEX m_wf{};
    double m_dHz;
    unsigned long long m_nFrame = 0;
};

// The sound bytes of a PCM WAVE file, held in memory and played in a loop.
class CFileLoopSource final : public ISoundSource {
public:
    // Largest sound a file may hold for the loop.
    static constexpr ULONGLONG kMaxBytes = 256ull * 1024 * 1024;

    // False with a sentence in errorText for a file that cannot be used.
    bool Load(const std::string& path, std::string& errorText);
    const WAVEFORMATEX& Format() const override { return m_wf; }
    bool IsLive() const override { return false; }
    void Restart() override { m_nPos = 0; }
    long Fill(BYTE* pBuf, DWORD nCount, int nTimeoutMs) override;

private:
    WAVEFORMATEX m_wf{};
    std::vector<BYTE> m_data;
    std::size_t m_nPos = 0;
};

// A pipe of raw sound in a known format: the server's sink writes into a
// named pipe, a recorder into its standard output. Partial frames wait for
// the rest.
class CPipeSource final : public ISoundSource {
public:
    CPipeSource(const WAVEFORMATEX& wf, bool bPacesItself) : m_wf(wf), m_bPacesItself(bPacesItself) {}
    bool OpenFifo(const std::string& path, std::string& errorText) { return m_reader.OpenFifo(path, errorText); }
    void Attach(int fd) { m_reader.Attach(fd); }
    const WAVEFORMATEX& Format() const override { return m_wf; }
    bool IsLive() const override { return true; }
    bool PacesItself() const override { return m_bPacesItself; }
    long Fill(BYTE* pBuf, DWORD nCount, int nTimeoutMs) override;
    void Interrupt() override { m_reader.Interrupt(); }

private:
    WAVEFORMATEX m_wf;
    bool m_bPacesItself;
    platform::CPipeReader m_reader;
    BYTE m_carry[16] = {};  // the start of a frame that has not arrived whole
    DWORD m_nCarry = 0;
};

// The format of every generated and server stream: 44,100 Hz, 16-bit, stereo.
WAVEFORMATEX StandardDriverFormat();
// The bytes of about a tenth of a second: nAvgBytesPerSec / 10, rounded up
// to 8 and then to the block align.
DWORD DriverBlockBytes(const WAVEFORMATEX& wf);
