/*
 * Keeps timed texts in one process-wide list and fades them in and out. Add stamps a message with
 * the local timer's time plus its delay, and Draw reads the same timer to drop expired messages
 * and pass visible ones to the text batch.
 */
#include "D3DApplication/Shell/OnScreenMessages.h"

#include "Graphics/Text/OverlayText.h"

namespace
{
std::unique_ptr<OnScreenMessages>& InstanceSlot()
{
    static std::unique_ptr<OnScreenMessages> instance;
    return instance;
}
}  // namespace

OnScreenMessages& OnScreenMessages::Instance()
{
    std::unique_ptr<OnScreenMessages>& slot = InstanceSlot();
    if (!slot)
        slot = std::make_unique<OnScreenMessages>(GetGlobalTimer());
    return *slot;
}

void OnScreenMessages::SetInstance(std::unique_ptr<OnScreenMessages> instance)
{
    InstanceSlot() = std::move(instance);
}

OnScreenMessages::OnScreenMessages(CTimer* source) : m_timer(1.0f, 0.0f, source) {}

void OnScreenMessages::Add(const std::string& text, float x, float y, const D3DXCOLOR& colour, float scale,
                           float delay, float duration)
{
    ScreenMessage message;
    message.text = text;
    message.startTime = Now() + delay;
    message.duration = duration;
    message.x = x;
    message.y = y;
    message.colour = colour;
    message.scale = scale;
    m_messages.push_back(message);
}

void OnScreenMessages::Draw(IOverlayText& text)
{
    const float now = Now();
    // A message that moves up into a freed place is looked at in the next
    // frame.
    for (std::size_t i = 0; i < m_messages.size(); ++i)
    {
        if (now - m_messages[i].startTime > m_messages[i].duration)
            m_messages.erase(m_messages.begin() + static_cast<std::ptrdiff_t>(i));
    }
    for (ScreenMessage& message : m_messages)
    {
        const float t = now - message.startTime;
        // A message still in its delay has a negative t: it is skipped but stays in the list.
        if (t <= 0.0f || t >= message.duration)
            continue;
        float alpha = message.colour.a;
        // With a fade of 0.25 s, t = 0.1 gives 40 % of the colour's alpha. In a message shorter
        // than both fades together the two factors multiply.
        if (t < m_fadeIn)
            alpha = t / m_fadeIn * alpha;
        if (t > message.duration - m_fadeOut)
            alpha = alpha * (message.duration - t) / m_fadeOut;
        message.currentAlpha = static_cast<int>(alpha * 255.0f);
        // The black copy goes first, so the coloured one, shifted up and left, covers it and
        // leaves a shadow below right.
        text.AddText(message.text, D3DXVECTOR2(message.x, message.y), D3DXCOLOR(0.0f, 0.0f, 0.0f, alpha),
                     message.scale);
        text.AddText(message.text, D3DXVECTOR2(message.x - m_shadowX, message.y - m_shadowY),
                     D3DXCOLOR(message.colour.r, message.colour.g, message.colour.b, alpha), message.scale);
    }
}
