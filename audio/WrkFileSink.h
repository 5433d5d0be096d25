// The channel's sink in the program: the work file's WriteEvent.
#pragma once

#include "audio/DriverChannel.h"
#include "storage/WrkFile.h"

class CWrkFileSink final : public IDriverBlockSink {
public:
    explicit CWrkFileSink(WrkFile& file) : m_file(file) {}
    // Main thread, like WriteEvent.
    bool WriteEvent(const CBH* pCbh) override { return m_file.WriteEvent(pCbh) != FALSE; }

private:
    WrkFile& m_file;
};
