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
    // True when sound comes without pause while it is read (a generated
    // source, a recorder of a source that runs on): a read that gives
    // nothing for twice the block time means the source stalled. A sink's
    // pipe is quiet while nobody plays.
    virtual bool StreamsSteadily() const { return !IsLive(); }
    // The next stream starts from the beginning.
    virtual void Restart() {}
    // Sound that the writer has already handed over and that no Fill has
    // taken yet (a pipe's content): it is that much older than its reading.
    virtual DWORD Buffered() const { return 0; }
    // Up to nCount bytes (a multiple of the block align) into pBuf, waiting
    // at most nTimeoutMs for a live source: the count, 0 when nothing came,
    // or -1 when the source has ended or was interrupted.
    virtual long Fill(BYTE* pBuf, DWORD nCount, int nTimeoutMs) = 0;
    // Any thread: a waiting Fill returns.
    virtual void Interrupt() {}
    // For the accelerated modes: whether runs of digital silence that the
    // writer inserted (a server that ran out of a player's sound) are left
    // out. Only a live source inserts any.
    virtual void SetDropSilence(bool) {}
    // For a source that keeps time itself and can run faster: the speed
    // factor of the stream (1 real time, 0 as fast as it can).
    virtual void SetPace(double) {}
};

// Leaves runs of at least kMinFrames all-zero frames out of a stream. A
// server whose sink is read faster than its players write renders silence
// in whole chunks (1,024 frames or more) between their pieces; shorter runs
// are kept as the sound they are. A run still too short to judge is held
// back (it is all zeros, so a count is enough) and given out in front of
// the next sounding frame.
class CSilenceGate {
public:
    static constexpr DWORD kMinFrames = 512;

    void Reset(DWORD nAlign) {
        m_nAlign = nAlign ? nAlign : 1;
        m_nRun = 0;
    }
    // Bytes that a later Filter may give out in front of its input.
    DWORD HeldBytes() const { return m_nRun < kMinFrames ? m_nRun * m_nAlign : 0; }
    // Filters the nIn bytes (whole frames) at pIn into pOut, which may lie
    // up to HeldBytes() before pIn in the same buffer; the bytes given out.
    DWORD Filter(BYTE* pOut, const BYTE* pIn, DWORD nIn);

private:
    DWORD m_nAlign = 4;
    DWORD m_nRun = 0;  // zero frames seen since the last sounding one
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
    // A writer that renders nChunk bytes at a time keeps the next chunk
    // back while the pipe (nCapacity bytes) has no room for it: Buffered
    // counts that chunk too.
    void SetWriterChunk(DWORD nChunk, DWORD nCapacity) {
        m_nWriterChunk = nChunk;
        m_nCapacity = nCapacity;
    }
    bool OpenFifo(const std::string& path, std::string& errorText) { return m_reader.OpenFifo(path, errorText); }
    void Attach(int fd) { m_reader.Attach(fd); }
    const WAVEFORMATEX& Format() const override { return m_wf; }
    bool IsLive() const override { return true; }
    bool PacesItself() const override { return m_bPacesItself; }
    // A recorder's pipe carries its source's sound without pause.
    bool StreamsSteadily() const override { return m_bPacesItself; }
    long Fill(BYTE* pBuf, DWORD nCount, int nTimeoutMs) override;
    void Interrupt() override { m_reader.Interrupt(); }
    void SetDropSilence(bool bDrop) override;
    DWORD Buffered() const override;

private:
    // Whole frames as they come, up to nCount, waiting at most nTimeoutMs.
    long FillRaw(BYTE* pBuf, DWORD nCount, int nTimeoutMs);

    WAVEFORMATEX m_wf;
    bool m_bPacesItself;
    bool m_bDropSilence = false;
    CSilenceGate m_gate;
    DWORD m_nWriterChunk = 0;
    DWORD m_nCapacity = 0;
    platform::CPipeReader m_reader;
    BYTE m_carry[16] = {};  // the start of a frame that has not arrived whole
    DWORD m_nCarry = 0;
};

// The format of every generated and server stream: 44,100 Hz, 16-bit, stereo.
WAVEFORMATEX StandardDriverFormat();
// The bytes of about a tenth of a second: nAvgBytesPerSec / 10, rounded up
// to 8 and then to the block align.
DWORD DriverBlockBytes(const WAVEFORMATEX& wf);
