#pragma once

#include <d3dx9.h>

#include <memory>
#include <string>
#include <vector>

#include "Utils/Timer.h"

class IOverlayText;

// A timed text on the screen: it starts after its delay, fades in, stays and
// fades out.
struct ScreenMessage
{
    std::string text;
    float startTime = 0.0f;
    float duration = 0.0f;
    float x = 0.0f;
    float y = 0.0f;
    D3DXCOLOR colour{1.0f, 1.0f, 1.0f, 1.0f};
    float scale = 1.0f;
    int currentAlpha = 0;
};

// The process-wide list of timed on-screen messages, drawn by the frame
// overlay every frame with a black shadow under each text. Main thread only.
class OnScreenMessages
{
public:
    // Created on first use over the global timer.
    static OnScreenMessages& Instance();
    // Replaces the instance (freeing the older one); null frees it.
    static void SetInstance(std::unique_ptr<OnScreenMessages> instance);

    explicit OnScreenMessages(CTimer* source);

    // Starts at the timer's now plus the delay.
    void Add(const std::string& text, float x, float y, const D3DXCOLOR& colour, float scale, float delay,
             float duration);
    // Removes expired messages and adds the visible ones to the batch.
    void Draw(IOverlayText& text);

    void SetShadowOffset(float x, float y)
    {
        m_shadowX = x;
        m_shadowY = y;
    }
    float GetFadeIn() const { return m_fadeIn; }
    float GetFadeOut() const { return m_fadeOut; }
    float Now() { return static_cast<float>(m_timer.GetTime()); }
    std::vector<ScreenMessage>& Messages() { return m_messages; }

private:
    float m_fadeIn = 0.25f;
    float m_fadeOut = 0.25f;
    float m_shadowX = 0.8f;
    float m_shadowY = 0.9f;
    CLocalTimer m_timer;
    std::vector<ScreenMessage> m_messages;
};
