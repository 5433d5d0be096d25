/*
 * Implements the buffered trace writer. Text, Hex and Tick append to an in-memory buffer capped at
 * kMaxText, and Flush opens the file, appends the encoded buffer at its end and closes the file
 * again each time. HexText, TickText and Encode are pure helpers, so their output can be checked
 * without a file. CheckTraceFile tests a new trace file name by creating or opening the file and
 * remembers whether it made the file, so that DeleteIfEmpty can later remove an unused empty file
 * it made.
 */
#include "shell/TraceWriter.h"

#include "platform/base/Clock.h"
#include "platform/base/ErrorCodes.h"
#include "platform/files/File.h"

void CTraceWriter::Text(const std::string& text) {
    // With no file set nothing is buffered, so text appended before SetFile is lost.
    if (m_file.empty()) return;
    // Appends only the room left below kMaxText: with 1990 characters held, a 20-character text
    // adds its first 10, and once the buffer is full further text is dropped.
    m_text.append(text, 0, kMaxText - std::min(m_text.size(), kMaxText));
}

std::string CTraceWriter::HexText(DWORD dwValue) {
    static const char kDigits[] = "0123456789ABCDEF";
    const auto nSigned = static_cast<LONG>(dwValue);
    // Only -256 to -1 get a minus sign, so 0xFFFFFFFF prints as "-1" while 0x80000000 stays
    // "80000000".
    const bool bNegative = nSigned >= -256 && nSigned <= -1;
    DWORD n = bNegative ? static_cast<DWORD>(-nSigned) : dwValue;
    std::string digits;
    // The do-while emits at least one digit, so 0 gives "0".
    do {
        digits.insert(digits.begin(), kDigits[n % 16]);
        n /= 16;
    } while (n != 0);
    return bNegative ? "-" + digits : digits;
}

void CTraceWriter::Hex(const std::string& label, DWORD dwValue) { Text(label + HexText(dwValue)); }

std::string CTraceWriter::TickText(DWORD dwTick) {
    // Filled from the right: each '0' takes the count modulo 10, each '6'
    // modulo 6.
    std::string text = "60.60.000";
    // For tick 123456 this gives 456 ms, then 123 s, which is 03 seconds and minute 2:
    // "02.03.456"; whole minutes beyond 59 are dropped.
    for (std::size_t i = text.size(); i-- > 0;) {
        if (text[i] == '.') continue;
        const DWORD nBase = text[i] == '6' ? 6 : 10;
        text[i] = static_cast<char>('0' + dwTick % nBase);
        dwTick /= nBase;
    }
    return text;
}

void CTraceWriter::Tick(const std::string& label, DWORD dwTick) { Text(label + TickText(dwTick)); }

void CTraceWriter::Tick(const std::string& label) { Tick(label, GetTickCount()); }

std::string CTraceWriter::Encode(const std::string& text) {
    std::string out;
    out.reserve(text.size() + 16);
    for (const char c : text) {
        if (c == '\n') out += '\r';
        out += c;
        // A CR is inserted before each LF, which can push the 2,000-character buffer past the
        // limit, so copying stops there.
        if (out.size() >= kMaxText) break;
    }
    if (out.size() >= kMaxText) {
        out.resize(kMaxText);
        // The last five bytes become "...\r\n", so a cut flush still ends with a full line break.
        out.replace(kMaxText - 5, 5, "...\r\n");
    }
    return out;
}

void CTraceWriter::Flush() {
    // An empty buffer never opens the file, and m_bBusy turns away a Flush reached again during a
    // write.
    if (m_file.empty() || m_text.empty() || m_bBusy) return;
    m_bBusy = true;
    // OPEN_ALWAYS creates a missing file; the handle is not kept between flushes.
    const HFILE hFile = CreateFile(m_file, GENERIC_WRITE, FILE_SHARE_READ, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL);
    if (hFile != HFILE_INVALID) {
        const std::string bytes = Encode(m_text);
        // The buffer is cleared once the file has opened, even when the seek or write that follows
        // fails.
        m_text.clear();
        DWORD nWritten = 0;
        ULONGLONG nEnd = 0;
        if (SetFilePointerEx(hFile, 0, &nEnd, FILE_END))
            WriteFile(hFile, bytes.data(), static_cast<DWORD>(bytes.size()), &nWritten);
        CloseFile(hFile);
    }
    m_bBusy = false;
}

void DeleteIfEmpty(const std::string& path, bool bCreatedByUs) {
    if (!bCreatedByUs || path.empty()) return;
    const HFILE hFile = CreateFile(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, 0);
    if (hFile == HFILE_INVALID) return;
    // The size starts at 1, so a failed size query counts as not empty and the file is kept.
    ULONGLONG nSize = 1;
    const bool bEmpty = GetFileSizeEx(hFile, &nSize) && nSize == 0;
    CloseFile(hFile);
    if (bEmpty) DeleteFile(path);
}

bool CheckTraceFile(const std::string& name, TraceFileCheck& state, std::string& errorText) {
    // Checking the name that passed last again does nothing, so its bCreated flag survives.
    if (!state.testFile.empty() && name == state.testFile) return true;
    if (!state.testFile.empty()) DeleteIfEmpty(state.testFile, state.bCreated);
    // The state is reset before trying, so a failure leaves no earlier name behind.
    state = TraceFileCheck{};
    bool bCreated = true;
    // CREATE_NEW fails with ERROR_FILE_EXISTS on a file that is already there, which is how
    // bCreated learns that the file was the user's; the file is then opened instead.
    HFILE hFile = CreateFile(name, GENERIC_WRITE, 0, CREATE_NEW, FILE_ATTRIBUTE_NORMAL);
    if (hFile == HFILE_INVALID && GetLastError() == ERROR_FILE_EXISTS) {
        bCreated = false;
        hFile = CreateFile(name, GENERIC_WRITE, 0, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
    }
    if (hFile == HFILE_INVALID) {
        const DWORD dwError = GetLastError();
        errorText = "Unable to create debugging trace file \"" + name + "\" - system error " + std::to_string(dwError) +
                    " (" + FormatMessage(dwError) + ")";
        return false;
    }
    // The handle is closed at once; the check only proves that the name can be written.
    CloseFile(hFile);
    state.testFile = name;
    state.bCreated = bCreated;
    return true;
}
