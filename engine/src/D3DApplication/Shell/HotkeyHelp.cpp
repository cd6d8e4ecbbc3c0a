// The hotkey list: drawn as fixed text on the loading screen, and on F1 as
// fading lines that appear one after another.
#include "D3DApplication/Shell/ScreensaverApp.h"

#include "D3DApplication/Shell/OnScreenMessages.h"

namespace
{
// Serves both as the first line's duration and as the age after which another press builds the
// list anew.
constexpr float kHelpSeconds = 7.0f;

// Unpacks alpha, red, green and blue from the highest byte down: 0x80FF0000 becomes full red with
// an alpha of about 0.5.
D3DXCOLOR ColourOf(D3DCOLOR colour)
{
    return D3DXCOLOR(static_cast<float>((colour >> 16) & 0xFF) / 255.0f,
                     static_cast<float>((colour >> 8) & 0xFF) / 255.0f, static_cast<float>(colour & 0xFF) / 255.0f,
                     static_cast<float>((colour >> 24) & 0xFF) / 255.0f);
}

// Both texts are required; an entry lacking either is skipped and leaves no gap, since the row
// advances only for listed ones.
bool IsListed(const Hotkey& hotkey)
{
    return !hotkey.keyText.empty() && !hotkey.description.empty();
}
}  // namespace

// Position and line step are given before screen scaling and cut to whole pixels after it. With x
// = 10 and a width scale of 1.5, keys start at 15 and descriptions at 45.
void CScreensaverApp::DrawHotkeyList(D3DCOLOR colour, int x, int y, int lineStep)
{
    if (!m_pText)
        return;
    const float factor = TextWidthFactor(m_d3dpp.BackBufferWidth, m_TextFactors);
    const int x1 = static_cast<int>(static_cast<float>(x) * m_fWidthScale);
    const int x2 = static_cast<int>(20.0f * m_fWidthScale + static_cast<float>(x1));
    int row = static_cast<int>(static_cast<float>(y) * m_fHeightScale);
    const int dy = static_cast<int>(static_cast<float>(lineStep) * m_fHeightScale + 2.0f * factor);
    const D3DXCOLOR textColour = ColourOf(colour);
    const D3DXVECTOR2 align(0.0f, 1.0f);
    for (const Hotkey& hotkey : m_Hotkeys)
    {
        if (!IsListed(hotkey))
            continue;
        m_pText->AddTextAligned(hotkey.keyText.c_str(), D3DXVECTOR2(static_cast<float>(x1), static_cast<float>(row)),
                                align, textColour, m_fTextScale);
        m_pText->AddTextAligned(hotkey.description.c_str(),
                                D3DXVECTOR2(static_cast<float>(x2), static_cast<float>(row)), align, textColour,
                                m_fTextScale);
        row += dy;
    }
}

int CScreensaverApp::GetFirstMessageAlpha()
{
    std::vector<ScreenMessage>& messages = OnScreenMessages::Instance().Messages();
    // Calling front on an empty vector is undefined, so an empty list answers 0.
    return messages.empty() ? 0 : messages.front().currentAlpha;
}

// The help timer decides what a press does: build the list, hurry it to its end, or nothing while
// lines are still fading in or already on their way out.
void CScreensaverApp::ShowHotkeyHelp()
{
    ReadOverlayValuesOnce();
    if (!m_pHelpTimer)
        m_pHelpTimer = std::make_unique<CLocalTimer>(1.0f, 0.0f, m_pGlobalTimer);
    OnScreenMessages& messages = OnScreenMessages::Instance();
    const float t = static_cast<float>(m_pHelpTimer->GetTime());

    if (m_bHelpFirstCall || t > kHelpSeconds)
    {
        m_bHelpFirstCall = false;
        const float factor = TextWidthFactor(m_d3dpp.BackBufferWidth, m_TextFactors);
        const float x1 = static_cast<float>(static_cast<int>(m_fWidthScale * 37.0f));
        const float x2 = static_cast<float>(static_cast<int>(m_fWidthScale * 20.0f + x1));
        float row = static_cast<float>(static_cast<int>(100.0f * m_fHeightScale));
        const float dy = static_cast<float>(static_cast<int>(m_fHeightScale * 15.0f + 2.0f * factor));
        const D3DXCOLOR colour = m_LogoColour;
        float delay = 0.0f;
        float duration = kHelpSeconds;
        for (const Hotkey& hotkey : m_Hotkeys)
        {
            if (!IsListed(hotkey))
                continue;
            messages.Add(hotkey.keyText, x1, row, colour, m_fTextScale, delay, duration);
            messages.Add(hotkey.description, x2, row, colour, m_fTextScale, delay, duration);
            row += dy;
            // Each line starts 0.1 s later but lasts 0.25 s less, so delay plus duration falls
            // from 7.0 to 6.85 to 6.7 and the bottom line ends first.
            delay += 0.1f;
            duration -= 0.25f;
        }
        // Both values are one step past the last line: ten listed hotkeys leave a delay of 1.0 and
        // a duration of 4.5.
        m_fHelpLastDelay = delay;
        m_fHelpLastDuration = duration;
        m_pHelpTimer->SetTime(0.0f);
        return;
    }

    // Pressed again while the list shows: every line moves on to its fade
    // out, the bottom line first.
    const float fadeIn = messages.GetFadeIn();
    const float fadeOut = messages.GetFadeOut();
    if (t > fadeIn + m_fHelpLastDelay && m_fHelpLastDuration + m_fHelpLastDelay - fadeOut > t)
    {
        // With those values, a fade-in of 0.5, a fade-out of 1.0 and a press at t = 3, the shift
        // is 4.5 - 1.5 - 1.0 = 2.0.
        const float shift = m_fHelpLastDuration - (t - (fadeIn + m_fHelpLastDelay)) - fadeOut;
        for (ScreenMessage& message : messages.Messages())
            message.startTime -= shift;
        // Moving the timer by the same shift keeps it in step with the messages. In that example
        // it reads 5.0, past the 4.5 limit tested above, so another press cannot shift the lines
        // twice.
        m_pHelpTimer->SetTime(t + shift);
    }
}
