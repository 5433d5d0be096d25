// The system's event sounds: the sound file of every event of the scheme
// (AppEvents\Schemes\Apps\<application>\<event>\.Current, unnamed value),
// and where the desktop keeps one, its own event-sound switch. Switching
// off saves each event's value in SavedSysSounds ("S<n>K" its key path,
// "S<n>V" the value with its kind) before emptying it, and the desktop
// switch's state in SavedDesktop ("EventSounds"), so that a crash loses
// nothing; restoring puts back what is saved, from this run or an earlier
// one. Main thread only.
#pragma once

#include <string>

#include "app/SoundDevices.h"

inline constexpr const char* kEventSchemeKey = "AppEvents\\Schemes\\Apps";
inline constexpr const char* kSavedSoundsKey = "Software\\Zarvelle\\Vocaryx\\SavedSysSounds";
inline constexpr const char* kDesktopSoundSchema = "org.gnome.desktop.sound";
inline constexpr const char* kDesktopSoundKey = "event-sounds";

class CEventSounds final : public IEventSounds {
public:
    void SwitchOff() override;
    void Restore() override;

private:
    void SilenceScheme();
    void RestoreScheme();
    void SwitchDesktopOff();
    void RestoreDesktop();
};

// "S%010iK" and "S%010iV" for the n-th saved event.
std::string SavedSoundName(unsigned nEvent, char chPart);
