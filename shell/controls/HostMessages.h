#pragma once
// The main frame's event numbers, for the window shell only.
//
// The emulator's main frame and debugger panes number their private events
// from 1124 up; the window shell registers its event types with these
// numbers. The machine never sees them: it speaks to its host through the
// named notifications of CHost (base/Host.h), and the shell turns each into
// its event. No headless library includes this header (a test keeps it so).
//
// Notification of CHost      -> event
//   OnBreakpointRefresh()    -> WM_BPT_REFRESH
//   OnStartTimers()          -> WM_START_TIMERS
//   OnStopTimers()           -> WM_STOP_TIMERS
//   OnResetKeyboard(w)       -> WM_RESET_KEYBOARD, with w as its first value
//   OnDebugBreak()           -> WM_DEBUG_BREAK
//   OnDebugRun()             -> WM_DEBUG_RUN
//   OnOscilloscopeBlock()    -> WM_OSC_SAMPLES, then WM_OSC_REDRAW
//   OnSampleRateChanged(n)   -> WM_OSC_SAMPLE_RATE, with n as its first value
//   OnDebugStopped()         -> WM_DEBUG_STOPPED
// The other numbers are events between the shell's own windows.

enum HostMessage : unsigned {
    WM_BPT_REFRESH = 1124,
    WM_SHOW_ADDRESS = 1125,
    WM_ADDRESS_ENTERED = 1126,
    WM_DISASM_SCROLLED = 1127,
    WM_DISASM_REDRAW = 1128,
    WM_START_PLATFORM = 1130,
    WM_CPU_FREQ_CHANGED = 1131,
    WM_START_TIMERS = 1132,
    WM_STOP_TIMERS = 1133,
    WM_RESET_KEYBOARD = 1135,
    WM_DEBUG_BREAK = 1136,
    WM_DEBUG_RUN = 1137,
    WM_REFRESH_DUMPS = 1138,
    WM_MEMMAP_CLOSED = 1139,
    WM_OPEN_DROPPED_FILE = 1140,
    WM_TAPE_WAVE_DATA = 1141,
    WM_TAPE_DECODED = 1142,
    WM_VKBD_KEYDOWN = 1143,
    WM_VKBD_KEYUP = 1144,
    WM_SET_INDICATOR = 1147,
    WM_VIEW_RESIZED = 1148,
    WM_OSC_REDRAW = 1149,
    WM_OSC_SAMPLE_RATE = 1150,
    WM_OSC_SAMPLES = 1151,
    WM_SCREEN_INVALIDATE = 1152,
    WM_DEBUG_STOPPED = 1153,
    WM_SETTINGS_APPLY = 1154,
};
