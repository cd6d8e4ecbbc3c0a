// Loading the clock's scene pack and binding the clock to it by node names:
// the camera, the hands, the numerals and their glowing copies, the wheels,
// the occluder meshes that are not drawn, the shadows drawn through their own
// render-queue objects and the escapement.
//
// The binding rests on the names the shipped pack holds. A pack that lacks a
// named node is still drawn: the missing node is logged and the clock runs
// without it.
#include "ClockApp.h"

#include "ClockRules.h"
#include "Effects/Materials/Material.h"
#include "Effects/Materials/MaterialEffect.h"
#include "ShadowObject.h"
#include "Scene/Objects/Camera.h"
#include "Scene/Objects/GeomObject.h"
#include "Scene/Objects/Mesh.h"
#include "Utils/Clock.h"
#include "Utils/Log.h"
#include "Utils/TuningControl/TuningControl.h"

#include <cstdio>
#include <regex>

namespace
{
const char* const kScenePack = "Clock.SSS";
const char* const kHandPattern = ".*(hour|min|sec).*";
const char* const kWheelPattern = "(Wheel|Globedisk).*";
const char* const kNumberedWheelPattern = "(Wheel|Globedisk).*(\\d\\d)";
const char* const kSmallWheel = "Wheel_small01";
const char* const kSmallWheelPrefix = "WheelSmall01";
const char* const kOccluderPattern = ".*occ.*";
const char* const kShadowPattern = "(.*[sS]had.*)|(Wheel_center02)";
const char* const kHandKinds[] = {"hour", "min", "sec"};
// The nodes the escapement's tick restarts, in this order.
const char* const kEscapementNode = "Dummy_wheel_center01";
const char* const kTickAnimated[] = {"Dummy01", "Wheel_center_g01", "Wheel_center_g02"};
// The sound loading that follows the pack reports this many steps.
constexpr unsigned kSoundLoadingSteps = 13;

bool Contains(const std::string& text, const char* word)
{
    return text.find(word) != std::string::npos;
}

std::string NumberedName(const char* format, unsigned number)
{
    char name[32];
    std::snprintf(name, sizeof(name), format, number);
    return name;
}

// The map the numerals' texture animations and glow alpha go to: the first
// texture-map slot of the node's first mesh's material.
DiffuseMap* FirstMap(GeomObject* node)
{
    Mesh* mesh = node ? node->GetMesh(0) : nullptr;
    Material* material = mesh ? mesh->GetMaterial() : nullptr;
    return material ? &material->GetEffectBinding().GetDiffuseMap() : nullptr;
}

void LogMissing(const char* what, const std::string& name)
{
    LogPrintf(GetMainLog(), "Clock scene: no %s \"%s\"; the clock runs without it\n", what, name.c_str());
}
}  // namespace

HRESULT CClockApp::LoadScene()
{
    const D3DFORMAT format = m_d3dpp.BackBufferFormat;
    const bool sixteenBit = format == D3DFMT_R5G6B5 || format == D3DFMT_X1R5G5B5 || format == D3DFMT_A1R5G5B5;
    Map::SetColorKeyThreshold(TuningValue(sixteenBit ? "ColorKeyRange16" : "ColorKeyRange32"));

    m_pMainScene = new Scene(m_pd3dDevice);
    m_iHighQualityTextures = IntegerSetting("HighQualityTextures");
    LogPrintf(GetMainLog(), "Loading scene...\n");
    // One texture stage cannot blend a light map over the diffuse map.
    if (m_d3dCaps.MaxSimultaneousTextures == 1)
        LightMapsEnabled = false;
    m_uLoadingTotal = m_pMainScene->ParseSceneFile(kScenePack);
    if (DeriveDisableSound())
        m_uLoadingTotal += kSoundLoadingSteps;
    m_pMainScene->Load(kScenePack, this);
    BindScene();
    return S_OK;
}

void CClockApp::BindScene()
{
    m_pMainScene->GetRoot()->UpdateHierarchy();
    ChooseCamera();
    m_pMainScene->ForEachObject(".*", [](Object* node) { ClearAmbientOverrideVisitor(node); });
    LogPrintf(GetMainLog(), "Loading scene completed\n");
    FindHands();
    SetupDigitTextures();
    FindWheels();
    InitSounds();
    RemoveOccluderMeshes();
    CreateShadowObjects();
    FindEscapementNodes();
}

void CClockApp::ChooseCamera()
{
    const char* name = m_bWallpaperMode ? "Camera02" : "Camera01";
    if (Camera* camera = m_pMainScene->FindCamera(name))
        m_pMainScene->SetCurrentCamera(camera);
    else
        LogMissing("camera", name);
    // The pack's first camera stands in for a missing one, at the same aspect.
    if (Camera* current = m_pMainScene->GetCurrentCamera())
        current->SetAspectRatio(m_fMonitorAspect);
}

void CClockApp::FindHands()
{
    bool found[3] = {false, false, false};
    for (GeomObject* node : m_pMainScene->FindNodes(kHandPattern))
    {
        const std::string& name = node->GetName();
        ClockHand hand;
        hand.kind = Contains(name, "hour") ? 0 : Contains(name, "min") ? 1 : 2;
        hand.node = node;
        hand.restMatrix = node->GetLocalMatrix();
        m_Hands.push_back(hand);
        found[hand.kind] = true;
    }
    for (int kind = 0; kind < 3; ++kind)
        if (!found[kind])
            LogMissing("hand with", kHandKinds[kind]);

    // The first frame starts a step from the second before to the current one.
    m_fStepStartAngle = ClockRules::SecondStepStart(m_PreviousTime.tm_sec);
    m_fStepEndAngle = m_fStepStartAngle + ClockRules::kSecondStep;
    m_dStepStartTime = m_AppTimer.GetTime();
    const int64_t now = ClockTime();
    m_CurrentTime = ClockRules::LocalCalendarTime(now);
    m_PreviousTime = ClockRules::LocalCalendarTime(now - 1);
}

void CClockApp::SetupDigitTextures()
{
    const float speedX = TuningValue("TextureCifraSpeedX");
    const float speedY = TuningValue("TextureCifraSpeedY");
    const float glowSpeedX = TuningValue("TextureCifraGlowSpeedX");
    const float glowSpeedY = TuningValue("TextureCifraGlowSpeedY");
    const auto prepare = [this](const std::string& name, float scrollU, float scrollV) -> GeomObject* {
        GeomObject* node = m_pMainScene->FindGeomObject(name);
        if (!node)
        {
            LogMissing("numeral", name);
            return nullptr;
        }
        node->SetSrcBlend(D3DBLEND_SRCALPHA);
        node->SetDestBlend(D3DBLEND_ONE);
        TransformAnimation animation;
        animation.scrollU = scrollU;
        animation.scrollV = scrollV;
        if (DiffuseMap* map = FirstMap(node))
            map->StartTransformAnimation(animation, 0.0f);
        return node;
    };
    m_GlowDigits.clear();
    for (unsigned i = 1; i <= 12; ++i)
    {
        GeomObject* glow = prepare(NumberedName("Cifra_glow%02u", i), glowSpeedX, glowSpeedY);
        // A glow is drawn from its first mesh's material.
        if (FirstMap(glow))
            m_GlowDigits.push_back(glow);
        prepare(NumberedName("Cifra%02u", i), speedX, speedY);
    }
}

void CClockApp::FindWheels()
{
    const std::regex numbered(kNumberedWheelPattern, std::regex::ECMAScript);
    const auto add = [this](Object* node, const std::string& prefix) {
        ClockWheel wheel;
        wheel.node = node;
        wheel.restMatrix = node->GetLocalMatrix();
        wheel.tuningPrefix = prefix;
        wheel.rotStep = m_Tuning.GetValuePtr(prefix + "RotStep");
        wheel.rotSpeed = m_Tuning.GetValuePtr(prefix + "RotSpeed");
        wheel.rotSmooth = m_Tuning.GetValuePtr(prefix + "RotSmooth");
        m_Wheels.push_back(wheel);
    };
    for (GeomObject* node : m_pMainScene->FindNodes(kWheelPattern))
    {
        const std::string& name = node->GetName();
        std::smatch match;
        if (!std::regex_match(name, match, numbered))
            continue;
        if (Contains(name, "hour") || Contains(name, "min") || Contains(name, "sec") || Contains(name, "center"))
            continue;
        add(node, match[1].str() + match[2].str());
    }
    if (Object* small = m_pMainScene->FindObject(kSmallWheel, ObjectTypePlain))
        add(small, kSmallWheelPrefix);
    else
        LogMissing("wheel", kSmallWheel);
}

void CClockApp::FindEscapementNodes()
{
    m_EscapementAnimated.clear();
    m_pEscapement = m_pMainScene->FindObject(kEscapementNode, ObjectTypePlain);
    if (m_pEscapement)
        m_EscapementRest = m_pEscapement->GetLocalMatrix();
    else
        LogPrintf(GetMainLog(), "Clock scene: no escapement \"%s\"; the clock runs without it\n", kEscapementNode);
    for (const char* name : kTickAnimated)
    {
        if (Object* node = m_pMainScene->FindObject(name, ObjectTypePlain))
            m_EscapementAnimated.push_back(node);
        else
            LogPrintf(GetMainLog(), "Clock scene: no escapement part \"%s\"; the clock runs without it\n", name);
    }
}

void CClockApp::RemoveOccluderMeshes()
{
    // Collected first: taking them out changes the map being walked.
    std::vector<GeomObject*> occluders;
    for (GeomObject* node : m_pMainScene->FindNodes(kOccluderPattern))
        occluders.push_back(node);
    for (GeomObject* node : occluders)
    {
        m_pMainScene->RemoveObject(node);
        m_RemovedObjects.push_back(node);
    }
}

void CClockApp::CreateShadowObjects()
{
    RenderQueue& queue = m_pMainScene->GetRenderQueue();
    for (GeomObject* node : m_pMainScene->FindNodes(kShadowPattern))
    {
        // The shadow's texture multiplies the picture behind it twice over.
        node->SetSrcBlend(D3DBLEND_DESTCOLOR);
        node->SetDestBlend(D3DBLEND_SRCCOLOR);
        node->SetAmbient(0xFFFFFFFF);
        node->SetZWriteEnable(FALSE);
        auto shadow = std::make_shared<CShadowObject>(node);
        m_ShadowObjects.push_back(shadow);
        queue.Remove(node);
        queue.Add(shadow.get());
    }
}
