// Plain white interface panel textures for the race display pictures.
#pragma once

bool MakeHudPanelTextures();
void ForgetHudPanelTextures();
