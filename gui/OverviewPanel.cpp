/*
 * Draws the waveform overview held by the view's COverview, mapping one column to one device
 * pixel. Resizing sets the overview's width in columns and repaints everything. Wake and the timer
 * limit repaints to about one every 66 ms, and each repaint covers only the column ranges the
 * overview reports as dirty. Mouse presses, drags and releases go to the overview controller, and
 * any command it returns on release goes to the view. While the mouse is held the panel captures
 * it, and a lost capture cancels the drag.
 */
#include "gui/OverviewPanel.h"

#include "app/VocaryxView.h"
#include "platform/base/Clock.h"
#include "platform/wx/Toolkit.h"

#include <algorithm>
#include <cmath>

#include <wx/dcbuffer.h>

namespace {

// About 15 repaints a second at most, whatever the blocks' rate.
constexpr int kTickMs = 66;

const wxColour kBackground(250, 250, 250);
const wxColour kPastSound(232, 232, 232);
const wxColour kSelection(220, 232, 250);
const wxColour kWave(60, 90, 140);
const wxColour kCentre(170, 170, 170);
const wxColour kPosition(20, 20, 20);

}  // namespace

COverviewPanel::COverviewPanel(wxWindow* pParent, CVocaryxView& view)
    : wxPanel(pParent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxFULL_REPAINT_ON_RESIZE),
      m_view(view),
      m_overview(view.Overview()) {
    // Paint-style background, as the buffered paint DC needs. OnPaint fills every column itself.
    SetMinSize(FromDIP(wxSize(-1, 56)));
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    platform::SetAccessibleName(this, "Waveform overview");
    SetToolTip("Click to go there; drag with the left button to set the left marker, with the right button the "
               "right marker");
    Bind(wxEVT_PAINT, &COverviewPanel::OnPaint, this);
    Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        // Width is given in device pixels. On a 1.5 scale, a 200-pixel panel gets 300 columns.
        m_overview.SetWidth(static_cast<int>(std::lround(GetClientSize().GetWidth() * Scale())),
                            static_cast<int>(std::lround(6 * Scale())));
        // The dirty ranges are dropped, because the full refresh below repaints everything.
        m_overview.TakeDirty();
        Refresh(false);
        event.Skip();
    });
    for (const auto type : {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP, wxEVT_RIGHT_DOWN, wxEVT_RIGHT_UP, wxEVT_MOTION}) {
        Bind(type, &COverviewPanel::OnMouse, this);
    }
    Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) { m_overview.OnCancel(); });
    m_timer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { OnTick(); });
}

void COverviewPanel::Wake() {
    // Most repaints ride on the wake-up that brought the refresh; a timer
    // of its own only for the last change of a burst.
    const DWORD dwSince = GetTickCount() - m_dwLastTick;
    // The subtraction is unsigned, so it stays right across the tick counter's wrap. Last tick 40
    // ms ago: the timer is set for 26 ms. Last tick 70 ms ago: repaints now. A timer already
    // pending covers the new change.
    if (dwSince >= static_cast<DWORD>(kTickMs)) {
        OnTick();
    } else if (!m_timer.IsRunning()) {
        m_timer.StartOnce(kTickMs - static_cast<int>(dwSince));
    }
}

// Never below 1, so a column is never narrower than a logical pixel.
double COverviewPanel::Scale() const { return std::max(GetContentScaleFactor(), 1.0); }

// Logical x to column: x = 10 on a 1.5 scale is column 15.
int COverviewPanel::ColumnAt(int x) const { return static_cast<int>(std::floor(x * Scale())); }

void COverviewPanel::OnTick() {
    m_dwLastTick = GetTickCount();
    // An opened file's levels arrive without refreshes: polled while its
    // scan runs.
    if (m_view.SoundLevelsGrowing() && !m_timer.IsRunning()) m_timer.StartOnce(kTickMs);
    if (!IsShownOnScreen()) return;
    m_overview.TakeLevels(m_view.SoundLevels());
    const double dScale = Scale();
    const int nHeight = GetClientSize().GetHeight();
    // Dirty column ranges are turned back into logical pixels, rounded outward and at least one
    // pixel wide. On a scale of 2, columns 10 to 15 become x = 5 with width 3.
    for (const auto& [nFirst, nEnd] : m_overview.TakeDirty()) {
        const int x0 = static_cast<int>(std::floor(nFirst / dScale));
        const int x1 = static_cast<int>(std::ceil(nEnd / dScale));
        RefreshRect(wxRect(x0, 0, std::max(x1 - x0, 1), nHeight), false);
    }
}

void COverviewPanel::OnMouse(wxMouseEvent& event) {
    const int nColumn = ColumnAt(event.GetX());
    const wxEventType type = event.GetEventType();
    if (type == wxEVT_LEFT_DOWN || type == wxEVT_RIGHT_DOWN) {
        m_overview.OnPress(type == wxEVT_LEFT_DOWN ? COverview::Button::Left : COverview::Button::Right, nColumn);
        // Captured, so a drag that leaves the panel still reports its moves and its release.
        if (!HasCapture()) CaptureMouse();
    } else if (type == wxEVT_MOTION) {
        m_overview.OnMove(nColumn);
    } else {
        if (HasCapture()) ReleaseMouse();
        const COverview::Command command = m_overview.OnRelease(nColumn);
        if (command.kind != COverview::Command::None) m_view.OnOverviewCommand(command);
    }
    // Runs after every mouse event, so drag feedback shows without waiting for a refresh.
    OnTick();
    event.Skip();
}

void COverviewPanel::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    // Drawn in device pixels: one column per pixel of the screen.
    const double dScale = Scale();
    dc.SetUserScale(1 / dScale, 1 / dScale);
    const int nWidth = m_overview.Width();
    const int nHeight = static_cast<int>(std::lround(GetClientSize().GetHeight() * dScale));
    const wxRect box = GetUpdateRegion().GetBox();
    // The update box is widened by one column on each side and clamped to the overview's width, so
    // edge columns that are partly covered are redrawn whole.
    const int nFirst = std::clamp(static_cast<int>(std::floor(box.GetLeft() * dScale)) - 1, 0, nWidth);
    const int nEnd = std::clamp(static_cast<int>(std::ceil((box.GetRight() + 1) * dScale)) + 1, nFirst, nWidth);
    const int nSound = m_overview.SoundColumns();
    const int nLeft = m_overview.MarkerColumn(CMarkers::LEFT);
    const int nRight = m_overview.MarkerColumn(CMarkers::RIGHT);
    const int nMiddle = nHeight / 2;
    const auto& columns = m_overview.Columns();

    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(kBackground));
    dc.DrawRectangle(nFirst, 0, nEnd - nFirst, nHeight);
    // Columns from nSound on, beyond the sound's end, get their own shade.
    if (nSound < nEnd) {
        dc.SetBrush(wxBrush(kPastSound));
        const int x = std::max(nFirst, nSound);
        dc.DrawRectangle(x, 0, nEnd - x, nHeight);
    }
    if (nLeft >= 0 && nRight > nLeft) {
        const int x0 = std::max(nFirst, nLeft);
        const int x1 = std::min(nEnd, nRight);
        dc.SetBrush(wxBrush(kSelection));
        if (x1 > x0) dc.DrawRectangle(x0, 0, x1 - x0, nHeight);
    }
    dc.SetPen(wxPen(kCentre));
    dc.DrawLine(nFirst, nMiddle, std::min(nEnd, nSound), nMiddle);
    dc.SetPen(wxPen(kWave));
    for (int c = nFirst; c < std::min(nEnd, nSound); ++c) {
        // The peak-to-peak swing as a share of the height, at least a pixel.
        const int nHalf = static_cast<int>(columns[static_cast<std::size_t>(c)] * (nHeight - 2) / 65535 / 2);
        if (nHalf > 0) dc.DrawLine(c, nMiddle - nHalf, c, nMiddle + nHalf + 1);
    }
    const int nMark = std::max(1, static_cast<int>(std::lround(dScale)));
    const int nTip = std::max(3, static_cast<int>(std::lround(4 * dScale)));
    const auto marker = [&](int c, const wxColour& colour) {
        // A marker just outside the redrawn range is still drawn, because its tip can reach into
        // it.
        if (c < nFirst - nTip || c >= nEnd + nTip) return;
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.SetBrush(wxBrush(colour));
        dc.DrawRectangle(c, 0, nMark, nHeight);
        wxPoint tip[3] = {{c - nTip, 0}, {c + nTip + nMark, 0}, {c + nMark / 2, nTip}};
        dc.DrawPolygon(3, tip);
    };
    if (nLeft >= 0) marker(nLeft, *wxBLUE);
    if (nRight >= 0) marker(nRight, *wxRED);
    // Drawn last, so the position line sits over the markers and the wave.
    const int nPosition = m_overview.PositionColumn();
    if (nPosition >= nFirst - nMark && nPosition < nEnd) {
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.SetBrush(wxBrush(kPosition));
        dc.DrawRectangle(nPosition, 0, nMark, nHeight);
    }
}
