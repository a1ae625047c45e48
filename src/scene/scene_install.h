// The scene subsystem's services as start-up and shut-down reach them: for now the view files.
#pragma once

void InstallScene();
