#pragma once

namespace kestrum::render
{

// Makes a bare X server (no window manager, no other client yet) usable for JUCE windows.
void prepareBareWindowSystem();

} // namespace kestrum::render
