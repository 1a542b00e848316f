// What the Win32 window layer has beyond app/window.h: its window procedure and the
// multisampling probe.
#pragma once

#include <windows.h>

#include <cstdint>

// wglChoosePixelFormatARB as probe_multisample found it, or null: the way to a multisampled
// pixel format, which the demo never asks for, so nothing calls it.
extern PROC choose_pixel_format_arb;

// The class's window procedure: Escape and the window's destruction post the quit message;
// key messages keep key_down up to date.
LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM w_param, LPARAM l_param);

// 1 when the current context's extensions offer multisampling and wglChoosePixelFormatARB is
// there; needs a current context. It sets multisample_supported at context creation, which
// nothing in the product reads.
int32_t probe_multisample();
