#pragma once

// Stand-in for the desktop renderer of wallpaper mode until the screensaver
// shell exists. The frame only owns it; drawing to the desktop is not
// available, so wallpaper mode without desktop attachment fails its set-up.
class CDesktopRenderer
{
public:
    virtual ~CDesktopRenderer() = default;
};
