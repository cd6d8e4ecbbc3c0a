#pragma once

// The user-steered camera: a camera with its own position (y up) and
// orientation that a 20 ms thread timer steers from the keyboard and the
// relative motion of the DirectInput mouse. There is at most one in the
// process (this free camera or the orbiting one, RoundControlledCamera.h);
// it starts from a saved state, from the camera that was current, or from
// fixed defaults, and keeps ten states (one per digit key) in
// "ControlledCameraStates.bin" in the working directory, written when it is
// destroyed.
//
// Keys (arrows, End and Insert; W/A/S/D/R/F with the letter layout): strafe,
// forward and back, rise and sink; Caps Lock slows to a fifth. Mouse: left
// button looks around, middle button looks and orbits the object selected
// in the object-information overlay, right button pans, the wheel moves
// forward and back. Ctrl+digit saves a state, Shift+digit clears it, a digit
// restores it.
//
// Main thread only.
#include "Scene/Objects/Camera.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

// One record of the states file (128 bytes, little-endian).
struct ControlledCameraState
{
    D3DXVECTOR3 position{0.0f, 0.0f, 0.0f};
    D3DXVECTOR3 orbitCentre{0.0f, 0.0f, 0.0f};  // the orbiting camera's
    D3DXVECTOR3 look{0.0f, 0.0f, 0.0f};         // the orbiting camera's
    D3DMATRIX orientation{};                    // the free camera's, row by row
    uint32_t reserved[2] = {0, 0};
    uint8_t valid = 0;
    uint8_t padding[3] = {0, 0, 0};
    float farPlane = 0.0f;
    float nearPlane = 0.0f;
    float fieldOfView = 0.0f;
    float roll = 0.0f;  // the orbiting camera's
};
static_assert(sizeof(ControlledCameraState) == 128);
static_assert(offsetof(ControlledCameraState, orientation) == 0x24);
static_assert(offsetof(ControlledCameraState, valid) == 0x6C);
static_assert(offsetof(ControlledCameraState, farPlane) == 0x70);

class CControlledCamera : public Camera
{
public:
    static constexpr const char* kName = "ControlledCamera";
    static constexpr const char* kStatesFile = "ControlledCameraStates.bin";
    static constexpr int kStateCount = 10;
    static constexpr UINT kTickMilliseconds = 20;

    CControlledCamera();
    // Writes the states file when save on exit is set.
    ~CControlledCamera() override;

    // The process's controlled camera, made on first call: from state 1 of
    // the states file when it is valid, else from the source camera (its
    // position and projection), else with the default planes. Starts the
    // steering timer. A camera that exists already is returned unchanged.
    static CControlledCamera* Create(Camera* source);
    static CControlledCamera* GetInstance();
    // Takes ownership; the camera it replaces is deleted. Null also stops the
    // steering timer.
    static void SetInstance(CControlledCamera* camera);
    // Stores the camera and hands the previous one (or null) to the caller.
    static CControlledCamera* ExchangeInstance(CControlledCamera* camera);

    // The camera's own position (y up); with swap y/z its y and z exchanged.
    const D3DXVECTOR3* GetPosition() override;
    // Stores the position as given (y up).
    void SetPosition(const D3DXVECTOR3& position) override;
    void UpdateView() override;
    // One timer tick of steering; the view follows at the next Apply.
    virtual void HandleInput();
    // Whether the camera reads this virtual key (the shell leaves it alone).
    virtual bool IsControlKey(WPARAM key) const;
    virtual void GetAngles(float* yaw, float* pitch) const;

    void SetAngles(float yaw, float pitch);
    void SetOrientation(const D3DXMATRIX& orientation);
    const D3DXMATRIX& GetOrientation() const { return m_orientation; }
    const D3DXVECTOR3& GetOwnPosition() const { return m_position; }
    // World units per tick.
    void SetSpeeds(float speed) { m_speed = speed; }
    float GetSpeed() const { return m_speed; }

    // State index from this camera (the digit keys' Ctrl and plain presses);
    // a restore does nothing unless the record is valid.
    virtual void SaveState(int index);
    virtual void RestoreState(int index);
    void ClearState(int index);
    // Null for an index outside 0 to 9.
    const ControlledCameraState* GetState(int index) const;
    // All ten records; false when the file cannot be written.
    bool SaveStatesFile(const std::string& path) const;
    // The whole records the file holds (up to ten); the others stay as they
    // are. False when the file cannot be opened.
    bool LoadStatesFile(const std::string& path);

    void SetInputDisabled(bool disabled);
    // HandleInput acts only while the cursor is over this window; without
    // one, over the desktop.
    void SetWindow(HWND window) { m_window = window; }
    void SetSaveOnExit(bool save) { m_saveOnExit = save; }
    void SetLetterLayout(bool letters) { m_letterLayout = letters; }

    // The view whose first three columns are the axes and whose fourth row
    // moves the eye to the origin.
    static D3DXMATRIX MakeViewMatrix(const D3DXVECTOR3& right, const D3DXVECTOR3& up, const D3DXVECTOR3& forward,
                                     const D3DXVECTOR3& eye);

protected:
    enum Action
    {
        StrafeLeft,
        StrafeRight,
        Forward,
        Back,
        Rise,
        Sink,
    };

    // Starts the process's steering timer unless it runs.
    static void StartSteeringTimer();
    bool IsKeyDown(int virtualKey) const;
    bool IsActionDown(Action action) const;
    // The cursor and the rectangle the camera acts in; false when the
    // cursor is outside it (edges count as inside).
    bool IsCursorInside(POINT* cursor) const;
    // Ctrl+digit saves, Shift+digit clears, a plain digit restores; a held
    // key repeats every tick.
    void HandleDigits();
    // Null unless the index is in range and its record holds a saved state.
    const ControlledCameraState* GetValidState(int index) const;
    // Stores what both kinds of camera keep (position, planes, field of
    // view) and marks the record valid; the caller adds its own fields.
    // Null for an index outside 0 to 9.
    ControlledCameraState* SaveSharedState(int index);

    bool m_saveOnExit = true;
    D3DXVECTOR3 m_position{0.0f, 0.0f, 0.0f};
    D3DXMATRIX m_orientation;
    float m_yaw = 0.0f;
    float m_pitch = 0.0f;
    float m_speed = 40.0f;
    std::array<ControlledCameraState, kStateCount> m_states{};
    bool m_letterLayout = false;
    std::array<int32_t, 4> m_lastMouse{0, 0, 0, 0};
    bool m_inputDisabled = false;
    HWND m_window = nullptr;

private:
    void StartFrom(Camera* source);
};

// The steering timer's callback: one HandleInput of the controlled camera.
void CALLBACK ControlledCameraTimerProc(HWND window, UINT message, UINT_PTR timer, DWORD time);
