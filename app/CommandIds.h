// Command identifiers of the menus and the controls of the main view's form.
#pragma once

#include "audio/DriverChannel.h"
#include "platform/base/WinTypes.h"

// The program's own commands use a range starting at 32771, with gaps. The standard File, App and
// Help commands use a second range starting at 57600. Each value must stay unique across both
// ranges, because the menus and the form dispatch on the id alone.
enum : UINT {
    ID_SETTINGS = 32771,
    ID_TO_START = 32772,
    ID_PLAY = 32775,
    ID_STOP = 32776,
    ID_PAUSE = 32777,
    ID_RECORD = 32778,
    ID_RCD_SRC_PARAMS = 32782,
    ID_SCHEDULER = 32783,
    ID_VIEW_LOG = 32784,
    ID_INTERRUPT = 32785,
    ID_SAVE_SELECTION = 32791,
    ID_SHOW_SELECTION = 32792,
    ID_SYSTEM_SETTINGS = 32793,
    ID_LEFT = 32794,
    ID_RIGHT = 32795,
    ID_GO_LEFT_MARK = 32796,
    ID_SET_LEFT_MARK = 32797,
    ID_GO_RIGHT_MARK = 32798,
    ID_SET_RIGHT_MARK = 32799,
    ID_UNDO_MARKS = 32800,
    ID_REDO_MARKS = 32801,
    ID_LEFT_MARK_EARLIER = 32802,
    ID_LEFT_MARK_LATER = 32803,
    ID_RIGHT_MARK_EARLIER = 32804,
    ID_RIGHT_MARK_LATER = 32805,
    ID_AUTO_STOP = 32806,
    ID_NORMALIZE = 32807,
    ID_FILE_NEW = 57600,
    ID_FILE_OPEN = 57601,
    ID_FILE_SAVE = 57603,
    ID_FILE_SAVE_AS = 57604,
    // The recent-file range is inclusive and holds 16 ids, so no other command may take a value
    // from 57616 to 57631.
    ID_FILE_MRU_FIRST = 57616,  // the recent-file list, 57616 to 57631
    ID_FILE_MRU_LAST = 57631,
    ID_APP_ABOUT = 57664,
    ID_APP_EXIT = 57665,
    ID_HELP_FINDER = 57667,
};

// Controls of the form.
enum : UINT {
    // Control ids only need to be unique within the form, not contiguous. IDC_JOB_LIGHT at 1099 is
    // out of numeric order beside its neighbours, and the gaps leave room for new controls.
    IDC_STATUS = 1000,
    IDC_FORMAT = 1001,
    IDC_FULL_SIZE = 1002,
    IDC_LENGTH = 1003,
    IDC_DATA_SIZE = 1004,
    IDC_SLIDER = 1005,
    IDC_POSITION = 1006,
    IDC_TO_START = 1007,
    IDC_LOST_TIME = 1008,
    IDC_PLAY = 1010,
    IDC_STOP = 1011,
    IDC_PAUSE = 1012,
    IDC_RECORD = 1013,
    IDC_LOST_MESSAGES = 1014,
    IDC_LEFT = 1017,
    IDC_RIGHT = 1018,
    IDC_JOB_LIGHT = 1099,
    IDC_PLAYING_LIGHT = 1022,
    IDC_RECORDING_LIGHT = 1023,
    IDC_PAUSED_LIGHT = 1024,
    IDC_UNSAVED = 1033,
    IDC_SHARES = 1036,
    IDC_SPARE_D1 = 1040,
    IDC_INTERRUPT = 1041,
    IDC_RCD_SRC_PARAMS = 1042,
    IDC_METER = 1125,
    IDC_LEFT_POINTER = 1126,
    IDC_RIGHT_POINTER = 1127,
    IDC_REDO_MARKS = 1128,
    IDC_UNDO_MARKS = 1129,
    IDC_GO_LEFT_MARK = 1130,
    IDC_SET_LEFT_MARK = 1131,
    IDC_GO_RIGHT_MARK = 1132,
    IDC_SET_RIGHT_MARK = 1133,
    IDC_SAVE_SELECTION = 1134,
    IDC_STEP_LIST = 1136,
    IDC_MARKERS_GROUP = 1137,
    IDC_LEFT_MARK_TIME = 1138,
    IDC_RIGHT_MARK_TIME = 1139,
    IDC_LEFT_MARK_SPIN = 1141,
    IDC_RIGHT_MARK_SPIN = 1142,
    IDC_AUTO_STOP = 1143,
};

// The view's timers.
enum : UINT {
    // All three timers run on the view's window, so their ids must differ from one another. Two of
    // them take their values from CDriverChannel so that the channel and the view agree on them,
    // which leaves kJobTimer free to change only as long as it clashes with neither.
    kJobTimer = 1,  // end of a timed job
    kAckTimer = CDriverChannel::kAckTimerId,  // acknowledgement of taken blocks to the driver
    kDriverWatchTimer = CDriverChannel::kWatchTimerId,  // a driver recording's check that the driver is still there
};
