// The save chooser with its format part: "Format:", the output format's
// name, "Attributes:" with its details and "&Change...", which shows the
// armed warning once and then the PCM format chooser. Driven by
// CSaveFormatExtension; the chosen format goes into the answer.
#pragma once

#include "app/HostServices.h"

class wxWindow;

bool ChooseSaveFileWithFormat(wxWindow* pParent, const FileChooserRequest& request, SaveChoice* pChoice);
