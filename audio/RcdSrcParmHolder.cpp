/*
 * Converts between a RcdSrcParams record and comma-separated token text. ParseText upper-cases the
 * text, splits it and applies each token in order to a fresh copy of the defaults, so a later
 * token overrides an earlier one; one bad token leaves the held record as it was. BuildText writes
 * the full form with the groups of all three modes, and the active mode's group comes last so that
 * its mode tokens win on parsing. The short form carries only the active mode's group.
 */
#include "audio/RcdSrcParmHolder.h"

#include <cstring>
#include <string_view>

#include "shell/CmdLine.h"

namespace {

// A text of more tokens than this is refused as a whole.
constexpr int kMaxTokens = 48;

// Zero-fills first and copies at most three characters, so the four-byte buffer always ends in a
// null whatever the caller passes.
void SetSpeed(RcdSrcParams& params, std::string_view speed) {
    std::memset(params.szSpeed, 0, sizeof(params.szSpeed));
    std::memcpy(params.szSpeed, speed.data(), speed.size() < sizeof(params.szSpeed) ? speed.size() : sizeof(params.szSpeed) - 1);
}

// Needs an exact match, so "1.50" or "01" is refused although it names a listed speed.
bool IsSpeedText(std::string_view speed) {
    for (const char* pszSpeed : kSpeedTexts) {
        if (speed == pszSpeed) return true;
    }
    return false;
}

// Applies one upper-case token; false for a token that is not in the grammar.
bool ApplyToken(std::string_view token, RcdSrcParams& params) {
    if (token == "S") {
        params.bSoftware = 1;
        params.bAccelerated = 0;
        params.bInput = 0;
        params.bOutput = 0;
    } else if (token == "I") {
        params.bInput = 1;
    } else if (token == "O") {
        params.bOutput = 1;
    } else if (token == "SAM") {
        params.bSoftware = 1;
        params.bAccelerated = 1;
        params.bThisSpeed = 0;
    } else if (token.size() >= 3 && token.size() <= 5 && token.starts_with("SA")) {
        if (!IsSpeedText(token.substr(2))) return false;
        params.bSoftware = 1;
        params.bAccelerated = 1;
        params.bThisSpeed = 1;
        SetSpeed(params, token.substr(2));
    } else if (token == "B") {
        params.bSoftware = 0;
        params.bAccelerated = 0;
    } else if (token == "8K" || token == "11K" || token == "22K" || token == "44K") {
        params.nSamplesPerSec = token == "8K" ? 8000 : token == "11K" ? 11025 : token == "22K" ? 22050 : 44100;
    } else if (token == "8B" || token == "16B") {
        params.wBitsPerSample = token == "8B" ? 8 : 16;
    } else if (token == "MO" || token == "ST") {
        params.nChannels = token == "MO" ? 1 : 2;
    } else if (token == "X") {
        params.bCurrentMixer = 1;
    } else if (!token.empty() && token[0] == 'L') {
        // Any number of letters, so that a record with all ten lines builds
        // a text that parses back.
        for (BOOL& bLine : params.bLine) bLine = 0;
        for (const char ch : token.substr(1)) {
            if (ch < 'A' || ch >= 'A' + kMixerLineCount) return false;
            params.bLine[ch - 'A'] = 1;
        }
        // L switches the current mixer off, so an X must follow the L token for the mixer's own
        // selection to be kept.
        params.bCurrentMixer = 0;
    } else if (token == "C") {
        params.bConvert = 1;
    } else {
        return false;
    }
    return true;
}

// Each limit lies halfway between two neighbouring rates, for example (11025+22050)/2 = 16537.5,
// so any rate maps to the nearest of the four. A rate of 16000 gives "11K".
const char* RateToken(DWORD nSamplesPerSec) {
    if (nSamplesPerSec <= 9512) return "8K";
    if (nSamplesPerSec <= 16537) return "11K";
    if (nSamplesPerSec <= 33075) return "22K";
    return "44K";
}

}  // namespace

CRcdSrcParmHolder::CRcdSrcParmHolder() {
    SetDefaults(m_params);
    BuildText();
}

void CRcdSrcParmHolder::SetDefaults(RcdSrcParams& params) {
    params = RcdSrcParams{};
    params.bSoftware = 1;
    params.bAccelerated = 0;
    params.bInput = 1;
    params.bOutput = 1;
    params.bThisSpeed = 0;
    // Kept even though bThisSpeed is 0, because the full form always writes a speed text ahead of
    // SaM.
    SetSpeed(params, "4");
    params.bConvert = 0;
    params.nSamplesPerSec = 22050;
    params.wBitsPerSample = 8;
    params.nChannels = 1;
    params.bCurrentMixer = 1;
}

bool CRcdSrcParmHolder::ParseText(const std::string& text) {
    std::string upper = text;
    for (char& ch : upper) {
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    }
    // A count above kMaxTokens is refused before items is read, so the loop never reads past the
    // array.
    TokenItem items[kMaxTokens];
    const int nItems = SplitTokens(upper.c_str(), ',', 0, kNoLengthLimit, kMaxTokens, items);
    if (nItems > kMaxTokens) return false;
    RcdSrcParams params;
    SetDefaults(params);
    for (int i = 0; i < nItems; ++i) {
        // ApplyToken refuses an empty token, so an empty token refuses the whole text.
        if (!ApplyToken(std::string_view(items[i].pStart, static_cast<std::size_t>(items[i].nLength)), params)) return false;
    }
    m_params = params;
    BuildText();
    return true;
}

void CRcdSrcParmHolder::SetParams(const RcdSrcParams& params) {
    m_params = params;
    BuildText();
}

void CRcdSrcParmHolder::BuildText() {
    const RcdSrcParams& p = m_params;
    std::string source = "S";
    if (p.bInput) source += ",I";
    if (p.bOutput) source += ",O";

    // strnlen keeps the read within the four bytes when a record passed to SetParams has no null
    // in szSpeed.
    const std::string speed = std::string("Sa") + std::string(p.szSpeed, ::strnlen(p.szSpeed, sizeof(p.szSpeed)));
    // Sa sets bThisSpeed to 1 and the SaM after it sets it back to 0, while the speed text
    // survives in the record.
    const std::string speedFull = p.bThisSpeed ? speed : speed + ",SaM";
    const std::string speedShort = p.bThisSpeed ? speed : "SaM";

    std::string format = RateToken(p.nSamplesPerSec);
    format += p.wBitsPerSample == 16 ? ",16b" : ",8b";
    format += p.nChannels == 2 ? ",St" : ",Mo";

    std::string lines = "L";
    for (int i = 0; i < kMixerLineCount; ++i) {
        if (p.bLine[i]) lines += static_cast<char>('A' + i);
    }
    std::string boardFull = "B," + format + "," + lines;
    if (p.bCurrentMixer) boardFull += ",X";
    // The short form carries either X or the line list, never both.
    const std::string boardShort = "B," + format + "," + (p.bCurrentMixer ? std::string("X") : lines);

    switch (ModeOf(p)) {
        case RcdMode::SoundBoard:
            m_strFull = source + "," + speedFull + "," + boardFull;
            m_strShort = boardShort;
            break;
        case RcdMode::Software:
            // Accelerated at 1.5 gives the full form "B,22K,8b,Mo,L,X,S,I,O,Sa1.5" and the short
            // form "Sa1.5".
            m_strFull = boardFull + "," + speedFull + "," + source;
            m_strShort = source;
            break;
        case RcdMode::Accelerated:
            m_strFull = boardFull + "," + source + "," + speedFull;
            m_strShort = speedShort;
            break;
    }
    if (p.bConvert) {
        m_strFull += ",C";
        // The sound-board short form takes no C, because its format is already in it and
        // ConversionTarget converts sound-board recordings anyway.
        if (ModeOf(p) != RcdMode::SoundBoard) m_strShort += ",C," + format;
    }
}
