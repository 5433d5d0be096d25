// The host without a display: boxes go to standard error and take their
// default answer, the system's clock runs, and the wait cursor is only
// counted. Main thread only.
#pragma once

#include "app/HostServices.h"

class CHeadlessHost final : public CHostServices {
public:
    IMessageBoxHost& MessageBoxes() override { return m_boxes; }
    IClock* Clock() override { return nullptr; }

    // Times the wait cursor is on (nested shows count).
    int WaitCursorDepth() const { return m_nWaitCursor; }

private:
    void ShowHostWaitCursor(BOOL bShow) override { m_nWaitCursor += bShow ? 1 : -1; }

    HeadlessMessageBoxHost m_boxes;
    int m_nWaitCursor = 0;
};
