/*
 * Maps the program's command and control numbers to toolkit ids and back. Controls from 1000 to
 * 1999 keep their numbers, e.g. 1005 stays 1005. Each command in the table becomes 0x6000 plus its
 * index, so the first, ID_SETTINGS, is 0x6000, and ID_FILE_MRU_FIRST + 2 is 0x6000 + 36.
 */
#include "gui/WxIds.h"

#include "app/CommandIds.h"

#include <iterator>

namespace {

// Above the toolkit's own ids, below 0x7fff.
constexpr int kFirstWxId = 0x6000;
constexpr UINT kFirstControl = 1000;
constexpr UINT kLastControl = 1999;

constexpr UINT kCommands[] = {
    ID_SETTINGS,         ID_TO_START,          ID_PLAY,           ID_STOP,
    ID_PAUSE,            ID_RECORD,            ID_RCD_SRC_PARAMS, ID_SCHEDULER,
    ID_VIEW_LOG,         ID_INTERRUPT,         ID_SAVE_SELECTION, ID_SHOW_SELECTION,
    ID_SYSTEM_SETTINGS,  ID_LEFT,              ID_RIGHT,          ID_GO_LEFT_MARK,
    ID_SET_LEFT_MARK,    ID_GO_RIGHT_MARK,     ID_SET_RIGHT_MARK, ID_UNDO_MARKS,
    ID_REDO_MARKS,       ID_LEFT_MARK_EARLIER, ID_LEFT_MARK_LATER, ID_RIGHT_MARK_EARLIER,
    ID_RIGHT_MARK_LATER, ID_AUTO_STOP,         ID_NORMALIZE,      ID_FILE_NEW,
    ID_FILE_OPEN,        ID_FILE_SAVE,         ID_FILE_SAVE_AS,   ID_APP_ABOUT,
    ID_APP_EXIT,         ID_HELP_FINDER,       ID_FILE_MRU_FIRST, ID_FILE_MRU_FIRST + 1,
    ID_FILE_MRU_FIRST + 2, ID_FILE_MRU_FIRST + 3, ID_FILE_MRU_FIRST + 4,
};

}  // namespace

int WxIdOf(UINT nId) {
    if (nId >= kFirstControl && nId <= kLastControl) return static_cast<int>(nId);
    // Table order matters, because moving an entry changes its toolkit id; a number found nowhere
    // gives -1.
    for (std::size_t i = 0; i < std::size(kCommands); ++i) {
        if (kCommands[i] == nId) return kFirstWxId + static_cast<int>(i);
    }
    return -1;
}

UINT CommandOfWxId(int nWxId) {
    if (nWxId >= static_cast<int>(kFirstControl) && nWxId <= static_cast<int>(kLastControl)) {
        return static_cast<UINT>(nWxId);
    }
    const int nIndex = nWxId - kFirstWxId;
    // Ids that are not controls and fall below 0x6000 or past the table's 39 entries give 0.
    if (nIndex < 0 || nIndex >= static_cast<int>(std::size(kCommands))) return 0;
    return kCommands[nIndex];
}
