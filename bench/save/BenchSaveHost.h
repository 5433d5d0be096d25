// The save host of the benchmarks: failures go to standard error; the
// large-file question is answered yes.
#pragma once

#include <cstdio>
#include <string>

#include "shell/MyException.h"
#include "storage/WaveSaver.h"

class CBenchSaveHost final : public ISaveHost {
public:
    void ReportText(const std::string& text) override { std::fprintf(stderr, "%s\n", text.c_str()); }
    void ReportFailure(const CException& e) override { ReportText(ExceptionText(e)); }
    void ReportSystemError(DWORD dwCode, const std::string& function) override {
        ReportText(function + " failed: " + std::to_string(dwCode));
    }
    bool ConfirmLargeFile(const std::string&) override { return true; }
};
