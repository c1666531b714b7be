// FindForm's layout: the window and its controls as data, in creation order. Every machine
// builds its real window from these tables; positions and sizes are twips relative to the
// client area.
#pragma once

#include <array>
#include <cstdint>

namespace kestrune {

enum class ControlId {
    DirectoryFindBox,
    DirectoryBox,
    ExpertButton,
    AbortButton,
    DriveBox,
    LocationList,
    SearchLabel,
    StatusLabel,
};

enum class ControlKind { FolderList, PushButton, DriveList, ListBox, Label };

struct FontSpec {
    const char* Face = nullptr;  // nullptr: the machine's default font for the control
    double Points = 0;
    bool Bold = false;
};

/// 0xRRGGBB, or DefaultColour for the machine's own.
inline constexpr std::int32_t DefaultColour = -1;

struct ControlSpec {
    ControlId Id;
    const char* Name;
    ControlKind Kind;
    int Left, Top, Width, Height;
    int TabIndex;            // place in the keyboard order
    bool Visible;
    bool Enabled;
    const char* Caption;     // buttons only; empty otherwise
    FontSpec Font;
    std::int32_t TextColour;
    bool Cancel;             // the Esc key presses this button
};

struct WindowSpec {
    int ClientWidth;
    int ClientHeight;
    int Left;
    int Top;
    // The title bar offers no control menu, no minimise, no maximise and so no close button.
    bool ControlBox;
};

inline constexpr WindowSpec FindFormWindow{6720, 2775, 1800, 1545, false};

inline constexpr FontSpec BoldSansSerif(double Points) { return {"MS Sans Serif", Points, true}; }

// DirectoryFindBox lies almost wholly below the client area and is never shown.
inline constexpr std::array<ControlSpec, 8> FindFormLayout{{
    {ControlId::DirectoryFindBox, "DirectoryFindBox", ControlKind::FolderList, 120, 2760, 6495, 1830, 7, false, false, "", {}, DefaultColour, false},
    {ControlId::DirectoryBox, "DirectoryBox", ControlKind::FolderList, 2640, 840, 3975, 1830, 6, false, true, "", {}, DefaultColour, false},
    {ControlId::ExpertButton, "ExpertButton", ControlKind::PushButton, 5160, 520, 1455, 255, 5, true, true, "Expert Mode", {}, DefaultColour, false},
    {ControlId::AbortButton, "AbortButton", ControlKind::PushButton, 5160, 80, 1455, 375, 1, true, true, "Stop Search", BoldSansSerif(9.75), DefaultColour, true},
    {ControlId::DriveBox, "DriveBox", ControlKind::DriveList, 120, 840, 2415, 315, 0, false, true, "", {}, DefaultColour, false},
    {ControlId::LocationList, "LocationList", ControlKind::ListBox, 120, 840, 6495, 1815, 4, false, true, "", {}, DefaultColour, false},
    {ControlId::SearchLabel, "SearchLabel", ControlKind::Label, 120, 600, 4935, 225, 3, true, true, "", {}, DefaultColour, false},
    {ControlId::StatusLabel, "StatusLabel", ControlKind::Label, 120, 120, 4935, 495, 2, true, true, "", BoldSansSerif(8.25), 0x0000FF, false},
}};

/// The texts of the two push buttons, as the logic sets and tests them.
namespace Caption {
inline constexpr const char* StopSearch = "Stop Search";
inline constexpr const char* Close = "Close";
inline constexpr const char* ExpertMode = "Expert Mode";
inline constexpr const char* AutoMode = "Auto Mode";
}  // namespace Caption

}  // namespace kestrune
