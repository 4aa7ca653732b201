#pragma once

// Identifiers of the program's windows, controls, commands and resources.
namespace kelo {

inline constexpr int IDOK = 1;
inline constexpr int IDC_INIT = 1000;
inline constexpr int IDC_ADD = 1014;
inline constexpr int IDC_ALL_ON = 1015;
inline constexpr int IDC_ALL_OFF = 1016;
inline constexpr int IDC_TIMER = 1017;
inline constexpr int IDC_TIME_LABEL = 1018;

// Command of the About entry of the main window's menu.
inline constexpr unsigned IDM_ABOUTBOX = 0x0010;
// Text of the About entry of the main window's context menu (IDS_ABOUTBOX).
inline constexpr const char* kAboutEntryText = "关于 Kelo(&A)...";

}  // namespace kelo
