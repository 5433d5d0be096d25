/*
 * Maps string ids to fixed English texts through a linear scan of a constant table, returning an
 * empty string for an id it does not hold. Many texts are printf formats that callers fill with
 * StrPrintf, so the order and type of each %s, %i and %lu must match the arguments passed.
 * ReportSystemError, for instance, fills IDS_UNEXPECTED_ERROR with an int and two strings. A text
 * that changes its placeholders must change with every caller that formats it.
 */
#include "shell/StringTable.h"

namespace {

// Each text is a literal with static storage; LoadString copies it into a new std::string, so
// callers never hold a pointer into the table.
struct StringRow {
    UINT nId;
    const char* pszText;
};

// The rows are matched by scanning, so their order carries no meaning, but when an id appears
// twice only its first row is ever found.
constexpr StringRow kStrings[] = {
    {IDS_UNEXPECTED_ERROR, "Unexpected error %i in the \"%s\" function (%s)"},
    {IDS_UNEXPECTED_MM_ERROR, "Unexpected multimedia error %i in the \"%s\" function (%s), %s after system load"},
    {IDS_DRIVER_OLD_VERSION, "The previous version of the driver is still in memory. Please reboot."},
    {IDS_DRIVER_TWICE, "More than one driver for this program is installed. The extra one must be uninstalled."},
    {IDS_DRIVER_NOT_INSTALLED,
     "Driver for this program isn't installed. You must install the driver before running this program."},
    {IDS_NO_REAL_WAVEOUT, "There is no real waveout audio driver on your computer."},
    {IDS_DRIVER_NOT_WORKING, "Driver isn't working properly."},
    {IDS_WAVEOUT_BUSY, "Audio driver is busy - another application is playing audio."},
    {IDS_NO_AUDIO_DRIVER, "No audio device driver is present."},
    {IDS_FORMAT_UNSUPPORTED, "This waveform-audio format is unsupported by your audio driver."},
    {IDS_TMP_FOLDER_INVALID,
     "Folder for the temporary files is invalid. Unable to create file \"%s\" - system error %lu (%s)"},
    {IDS_TRACE_FILE_FAILED, "Unable to create debugging trace file \"%s\" - system error %lu (%s)"},
    {IDS_WAVEIN_BUSY, "Audio driver is busy - another application is recording audio."},
    {IDS_INVALID_REG_KEY_FORMAT, "Invalid registry value format (key \"%s\")."},
    {IDS_TRACE_NAME_TOO_LONG, "Filename \"%s\" is too long"},
    {IDS_TRACE_SHORT_NAME,
     "Debugging trace file must have a short filename. The long filename is replaced with a short one."},
    {IDS_SET_PREFERRED_DEVICES,
     "Before recording you must set \"%s\" as a Playback Preferred device and \"%s\" as a Recording Preferred "
     "device."},
    {IDS_INVALID_REG_VALUE, "Invalid registry value format: key \"%s%s\", value \"%s\""},
    {IDS_INTERNAL_ERROR, "Internal error: %s"},
    {IDS_OVERWRITE_RECORD, "Are you sure you want to overwrite the previous record?"},
    {IDS_TOO_LARGE_FOR_WAVE,
     "The recording exceeds 4 gigabytes and cannot be saved in wave format. Break your recording into smaller "
     "pieces."},
    {IDS_NO_TEMP_NAME, "Unable to create temporary file \"%s\" - system error %lu (%s)"},
    {IDS_FORMAT_WARNING_FILE,
     "You have chosen to save your recording with parameters different from the original. This operation can "
     "take a long time and can potentially decrease the sound quality."},
    {IDS_FORMAT_WARNING_WORKFILE,
     "You choose to save your recording with parameters different from the original. This operation can take a "
     "long time and can potentially decrease sound quality. Your original recording will still be available "
     "until you open a new one."},
    {IDS_LARGER_THAN_2GB,
     "Many programs, such as Sound Playersand Sound Editors, have problems working with .wav files larger than "
     "2GB. Unless you are certain the programs you intend to use can correctly handle such large files, you "
     "should break your recording into smaller pieces.\n\n Do you want to save a file which is bigger than 2GB?"},
    {IDS_INVALID_WAVE_FILE, "The file \"%s\" isn't a valid wave format."},
    {IDS_UNSUPPORTED_WAVE_FORMAT, "The file \"%s\" has an unsupported wave format (Only PCM is supported)."},
};

}  // namespace

// A plain linear search, which is cheap at a few dozen rows and needs no sorting when rows are
// added.
std::string LoadString(UINT nId) {
    for (const StringRow& row : kStrings) {
        if (row.nId == nId) return row.pszText;
    }
    // An unknown id gives an empty text; used as a format, StrPrintf turns it into an empty
    // message instead of reading stray arguments.
    return {};
}
