// Any bytes as a WAVE file: ReadHeader must answer without crashing,
// hanging or reading outside its buffers, and a file it accepts must read
// back, plainly, converted and normalized, within its data.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/base/Exception.h"
#include "storage/CFileWave.h"

namespace {

std::string FuzzPath() {
    static const std::string path =
        (std::filesystem::temp_directory_path() / ("vx_fuzz_" + std::to_string(std::random_device{}()) + ".wav")).string();
    return path;
}

void ReadSome(CFileWave& wave) {
    std::vector<BYTE> buf(4099);
    for (int i = 0; i < 4; ++i) {
        if (wave.Read(buf.data(), static_cast<UINT>(buf.size())) == 0) break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize) {
    const std::string path = FuzzPath();
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(pData), static_cast<std::streamsize>(nSize));
    }
    try {
        CFileWave wave;
        if (!wave.Open(path, CFile::modeRead)) return 0;
        if (wave.ReadHeader() != CFileWave::WAVE_OK) return 0;
        WAVEFORMATEX src{};
        wave.GetSrcFormat(&src);
        if (wave.GetDataLength() > (1u << 20)) return 0;  // keep each run short
        ReadSome(wave);
        // Converted to a format that differs in every respect, and normalized.
        wave.SetDstFormat(MakePcmFormat(src.nSamplesPerSec > 22050 ? 8000 : 44100, src.wBitsPerSample == 8 ? 16 : 8,
                                        src.nChannels == 1 ? 2 : 1));
        wave.SetConvert(TRUE);
        if (wave.GetDataLength() > (1u << 20)) return 0;
        wave.Seek64(0, CFile::begin);
        ReadSome(wave);
        wave.SetNormalization(TRUE, 100);
        wave.ScanForNormalization();
        wave.Seek64(1, CFile::begin);
        ReadSome(wave);
    } catch (const CException&) {
        // A read error of the file system is a proper answer too.
    }
    return 0;
}
