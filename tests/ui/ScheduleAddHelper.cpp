// vx_schedule_add_helper COUNT FIRST: adds COUNT daily play jobs through the
// schedule window's controller, one window and one OK each, starting at
// second FIRST of the day, as a user of another instance would. Exit
// status 1 when an OK failed.
#include <cstdlib>
#include <string>

#include "settings/RegCache.h"
#include "settings/Settings.h"
#include "ui/ScheduleDlg.h"

namespace {

class NoObserver final : public IScheduleObserver {
public:
    void OnScheduleWritten() override {}
};

}  // namespace

int main(int argc, char** argv) {
    const int nCount = argc > 1 ? std::atoi(argv[1]) : 0;
    const int nFirst = argc > 2 ? std::atoi(argv[2]) : 0;
    CRegCache settingsKey;
    settingsKey.Open(HKEY_CURRENT_USER, kProductKey, FALSE, FALSE);
    NoObserver observer;
    for (int i = 0; i < nCount; ++i) {
        CScheduleDlg dlg(settingsKey, observer, "");
        dlg.Open();
        std::unique_ptr<CScheduleItemDlg> item = dlg.BeginEdit(CScheduleDlg::Command::New);
        if (!item) return 1;
        const int nSecond = nFirst + i;
        item->OnClick(IDC_ITEM_DAILY);
        item->OnEditChange(IDC_ITEM_START_HOUR, std::to_string(nSecond / 3600));
        item->OnEditChange(IDC_ITEM_START_MINUTE, std::to_string(nSecond / 60 % 60));
        item->OnEditChange(IDC_ITEM_START_SECOND, std::to_string(nSecond % 60));
        item->OnEditChange(IDC_ITEM_FILE, "job" + std::to_string(nSecond) + ".wav");
        if (!item->OnOk()) return 1;
        dlg.EndEdit(true);
        if (!dlg.OnOk()) return 1;
    }
    return 0;
}
