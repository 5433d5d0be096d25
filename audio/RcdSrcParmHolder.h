// One set of recording parameters with its two text forms: the full form,
// stored in the setting "RcdSrcParm" and in schedule jobs, and the short
// form, which schedule jobs show and run from. The application holds one for
// its current parameters and every schedule job one of its own; the dialog
// that edits them builds on this class. Display-free. Main thread only.
#pragma once

#include <string>

#include "audio/RcdSrcParams.h"

class CRcdSrcParmHolder {
public:
    // The defaults and their texts: full "B,22K,8b,Mo,L,X,Sa4,SaM,S,I,O",
    // short "S,I,O".
    CRcdSrcParmHolder();

    static void SetDefaults(RcdSrcParams& params);

    // Parses a full or a short form, without regard to case; on success
    // replaces the record and rebuilds both forms, on failure changes
    // nothing. Fields that no token mentions take their defaults.
    bool ParseText(const std::string& text);
    // Rebuilds both forms from the record.
    void BuildText();

    const RcdSrcParams& Params() const { return m_params; }
    // Replaces the record and rebuilds both forms.
    void SetParams(const RcdSrcParams& params);
    const std::string& FullText() const { return m_strFull; }
    const std::string& ShortText() const { return m_strShort; }

private:
    RcdSrcParams m_params;
    std::string m_strFull;   // at most 44 characters
    std::string m_strShort;  // at most 44 characters
};
