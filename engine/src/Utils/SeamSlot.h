#pragma once

// Where a platform seam lives: the real calls unless a test installed its own
// (a null pointer puts the real ones back).
template <class TSystem>
class CSeamSlot
{
public:
    static TSystem& Current()
    {
        static TSystem real;
        return s_installed ? *s_installed : real;
    }

    static void Install(TSystem* system)
    {
        s_installed = system;
    }

private:
    static inline TSystem* s_installed = nullptr;
};
