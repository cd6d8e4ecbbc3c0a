#pragma once

// The device watch's answer hook as the tests read it: a test runs its own
// steps before the hook the music player set (a try's worker late to it).
#include <functional>

#include "Sound/Device/SoundDeviceWatch.h"

class CSoundDeviceWatchTestAccess
{
public:
    static std::function<void()> AnswerHook() { return CSoundDeviceWatch::Instance().m_answerHook; }
};
