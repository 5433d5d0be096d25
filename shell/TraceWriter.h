// The debugging trace: a small buffered text writer that the driver and the
// program both append to the trace file in force (RMPFileName under the
// local machine's product key). Text waits in a 2,000-character buffer and
// goes to the end of the file on Flush, each line feed written as CR LF; a
// flush that would pass 2,000 bytes ends in "...\r\n". The file is created
// with the user's normal permissions (0666 less the umask), never opened
// to every account.
//
// Thread rules: one thread per writer; a flush never nests.
#pragma once

#include <string>

#include "platform/base/WinTypes.h"

class CTraceWriter {
public:
    static constexpr std::size_t kMaxText = 2000;

    // The file the text goes to; empty means that nothing is written (and
    // nothing is kept).
    void SetFile(const std::string& path) { m_file = path; }
    const std::string& File() const { return m_file; }

    void Text(const std::string& text);
    // The label, then the value in upper-case hexadecimal without leading
    // zeros; -256 to -1 (read as signed) as "-" and the negated value.
    void Hex(const std::string& label, DWORD dwValue);
    // The label, then a tick count as minutes (mod 60), seconds and
    // milliseconds: "02.03.456".
    void Tick(const std::string& label, DWORD dwTick);
    void Tick(const std::string& label);  // the system's tick count
    // Appends the text to the file and clears it; a file that cannot be
    // opened keeps the text for the next flush.
    void Flush();

    // For the tests and the driver's one-line entries: what Flush would write.
    static std::string Encode(const std::string& text);
    static std::string HexText(DWORD dwValue);
    static std::string TickText(DWORD dwTick);

private:
    std::string m_file;
    std::string m_text;
    bool m_bBusy = false;
};

// Removes path when it exists and is 0 bytes long, and only when
// bCreatedByUs: a file the user already had is never removed, even empty.
void DeleteIfEmpty(const std::string& path, bool bCreatedByUs);

// The check that a trace file name gets before it is accepted: the file is
// created when missing (normal permissions) or opened for writing, and the
// check remembers whether it made the file, so that DeleteIfEmpty later
// removes only a file it made. A name that passed before passes again; the
// file of an earlier name is removed when the check made it and it is
// still empty.
struct TraceFileCheck {
    std::string testFile;  // the name that passed last
    bool bCreated = false;  // the check made that file
};
// False with the message in errorText ("Unable to create debugging trace
// file ...") when the file can be neither created nor opened.
bool CheckTraceFile(const std::string& name, TraceFileCheck& state, std::string& errorText);
